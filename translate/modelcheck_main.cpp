// pelorin-modelcheck MODEL: tries a GGUF model file the way Pelorin will use it (load, context,
// one decoded token) in a process of its own, so that a file which makes llama.cpp abort only
// ends this process. Exit 0: usable; 3: refused cleanly; a signal: it would have aborted Pelorin.
#include "app/core/programentry.h"
#include "translate/llamaruntime.h"
#include "translate/modelfilecheck.h"

#include <QCoreApplication>
#include <QString>

using namespace pelorin;

int main(int argc, char **argv)
{
    if (argc != 2)
        return ModelCheckExit::Usage;
    const QString path = programArguments(argc, argv).value(1);
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);   // the folder of the backends is the program's own

    LlamaRuntime runtime;
    if (!runtime.load(path, 0))
        return ModelCheckExit::LoadFailed;
    QString error;
    GenerationOptions oneToken;
    oneToken.maxTokens = 1;
    runtime.generate(QStringLiteral("Hello, world. 你好，世界。"), &error, oneToken);
    return ModelCheckExit::Loaded;
}
