/*
 * Runs the reference OCR script once under node and turns its output into a ReferenceReport.
 * runReference passes the script, install folder, models folder, run count and two thread counts,
 * then every image path, and reads standard output as one JSON object per line. readLine treats a
 * line with load_ms as the load figures and any other object as one image's reading, keyed by its
 * "file" value. The report is ok only when an answer came back for as many paths as were sent.
 */
#include "referencerun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Generous: the reference reads a few dozen images a few times each.
constexpr int kTimeoutMs = 30 * 60 * 1000;

// Sizes arrive in kB and are kept in MB, so rss_before_kb 204800 becomes 200. A load line returns
// early and is never also read as an image.
void readLine(const QJsonObject &object, ReferenceReport *report)
{
    if (object.contains(QStringLiteral("load_ms"))) {
        report->loadMs = object.value(QStringLiteral("load_ms")).toDouble();
        report->rssBeforeMb = object.value(QStringLiteral("rss_before_kb")).toDouble() / 1024;
        report->rssAfterMb = object.value(QStringLiteral("rss_after_kb")).toDouble() / 1024;
        return;
    }
    ImageReading reading;
    reading.text = object.value(QStringLiteral("text")).toString();
    for (const QJsonValue &value : object.value(QStringLiteral("ms")).toArray())
        reading.ms.append(value.toDouble());
    // The key is the path as the script echoes it, so it must match the paths in files for the
    // caller's lookups; a repeated file overwrites its earlier reading.
    report->readings.insert(object.value(QStringLiteral("file")).toString(), reading);
}

} // namespace

ReferenceReport runReference(const ReferenceOptions &options, const QStringList &files)
{
    ReferenceReport report;
    QStringList arguments = {options.script,
                             options.installDir,
                             options.modelsDir,
                             QString::number(options.runs),
                             QString::number(options.intraOpThreads),
                             QString::number(options.interOpThreads)};
    arguments += files;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(options.node, arguments);
    if (!process.waitForStarted()) {
        report.error = QStringLiteral("cannot start %1: %2").arg(options.node, process.errorString());
        return report;
    }
    // After a timeout the process is killed and waited on again so it is reaped before the report
    // returns.
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        report.error = QStringLiteral("the reference did not finish in time");
        return report;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        report.error = QStringLiteral("the reference failed with exit code %1").arg(process.exitCode());
        return report;
    }
    // Splitting on newlines leaves an empty piece after the last line; it does not parse as an
    // object and is skipped, like any other non-JSON output.
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            readLine(document.object(), &report);
    }
    // Readings are a hash, so this counts distinct files.
    report.ok = report.readings.size() == files.size();
    if (!report.ok)
        report.error = QStringLiteral("the reference answered for %1 of %2 images")
                           .arg(report.readings.size())
                           .arg(files.size());
    return report;
}
