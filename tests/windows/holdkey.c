/* pelorin-test-holdkey MODIFIERS VK: another program that holds a hot key. Registers it, says
   "held" or "refused" on standard output, and keeps it until its standard input closes. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const BOOL held = RegisterHotKey(NULL, 1, (UINT)strtoul(argv[1], NULL, 0), (UINT)strtoul(argv[2], NULL, 0));
    printf("%s\n", held ? "held" : "refused");
    fflush(stdout);
    char buffer[64];
    while (fgets(buffer, sizeof buffer, stdin))
        ;
    return 0;
}
