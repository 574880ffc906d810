// Writes the tiny GGUF models the tests load: make_test_gguf FOLDER
#include "tests/support/gguf/testmodels.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!pelorin::gguf::writeTestModels(argv[1], &error)) {
        std::fprintf(stderr, "make_test_gguf: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
