// pelorin-enginespeed MODEL RUNS: the engine's prompt and generation speed on the bench model,
// one JSON line per run after a warm-up, built for Linux and for Windows from this one source so
// that bench_windows can set the two side by side.
#include "bench/engine/enginespeed.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

using namespace pelorin;
using namespace pelorin::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString model = args.at(1);
    const int runs = args.at(2).toInt();
    QTextStream out(stdout);
    QTextStream err(stderr);

    const Prompts texts = prompts(model);
    HyMtEngine engine;
    if (texts.longText.isEmpty() || !engine.loadModel(model)) {
        err << "cannot load " << model << ": " << engine.status() << '\n';
        return 1;
    }
    Speeds warmUp;
    QString error;
    if (!measureEngine(engine, texts.longText, warmUp, &error)) {
        err << error << '\n';
        return 1;
    }
    for (int i = 0; i < runs; ++i) {
        Speeds run;
        if (!measureEngine(engine, texts.longText, run, &error)) {
            err << error << '\n';
            return 1;
        }
        out << QJsonDocument(QJsonObject{{"pp", run.pp.front()}, {"tg", run.tg.front()}}).toJson(QJsonDocument::Compact)
            << '\n';
        out.flush();
    }
    return 0;
}
