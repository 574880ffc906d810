#include "documents/archivetool.h"
#include "documents/documentextract.h"
#include "documents/docxtext.h"
#include "documents/textcap.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

namespace pelorin {

namespace {

constexpr int kStartLimitMs = 5000;
constexpr int kRunLimitMs = 60000;
// Markup outweighs text several times over; beyond this the body cannot hold a text under the
// cap worth reading, and a ZIP bomb is stopped here instead of filling memory.
constexpr qint64 kMaxDocumentXmlBytes = 8 * kMaxDocumentTextBytes;
// More than one read from the pipe brings.
constexpr qint64 kReadSlackBytes = 1024 * 1024;

enum class ReadOutcome { Finished, TimedOut, TooLarge };

// Collects the child's standard output as it comes, so that an oversized member is noticed
// while it is being inflated rather than after.
ReadOutcome readAllOutput(QProcess &process, QByteArray *out)
{
    QElapsedTimer clock;
    clock.start();
    // Address space only: pages are touched as the output arrives, and the buffer never has to
    // be copied into a larger one while a bomb inflates towards the bound.
    out->reserve(kMaxDocumentXmlBytes + kReadSlackBytes);
    for (;;) {
        out->append(process.readAllStandardOutput());
        if (out->size() > kMaxDocumentXmlBytes)
            return ReadOutcome::TooLarge;
        if (process.state() == QProcess::NotRunning)
            return ReadOutcome::Finished;
        const qint64 left = kRunLimitMs - clock.elapsed();
        if (left <= 0)
            return ReadOutcome::TimedOut;
        // False means no more output will come (the output closed or the child ended) or the
        // time ran out; either way only the exit is left to wait for.
        if (!process.waitForReadyRead(int(left)) && process.state() != QProcess::NotRunning)
            process.waitForFinished(int(qMax<qint64>(1, kRunLimitMs - clock.elapsed())));
    }
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished(kStartLimitMs);
}

} // namespace

bool extractDocxText(const QString &path, QString *text, QString *error)
{
    text->clear();
    const QFileInfo info(path);
    if (!info.exists())
        return fail(error, QStringLiteral("文件不存在"));

    QProcess process;
    // Standard error is never read; sending it nowhere keeps a chatty archive from filling memory.
    process.setStandardErrorFile(QProcess::nullDevice());
    // An absolute path never begins with "-", so tar cannot take the file for an option.
    process.start(archiveProgram(),
                  {QStringLiteral("-xOf"), info.absoluteFilePath(), QStringLiteral("word/document.xml")},
                  QIODevice::ReadWrite);
    if (!process.waitForStarted(kStartLimitMs))
        return fail(error, archiveProgramMissingText());
    process.closeWriteChannel();

    QByteArray xml;
    switch (readAllOutput(process, &xml)) {
    case ReadOutcome::TooLarge:
        stop(process);
        return fail(error, QStringLiteral("文件过大：document.xml 超过 %1 MB")
                               .arg(kMaxDocumentXmlBytes / (1024 * 1024)));
    case ReadOutcome::TimedOut:
        stop(process);
        return fail(error, QStringLiteral("读取 docx 超时"));
    case ReadOutcome::Finished:
        break;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return fail(error, QStringLiteral("不是有效的 docx，或缺少 word/document.xml"));

    const QString decoded = QString::fromUtf8(xml);
    xml = QByteArray();
    if (decoded.isEmpty())
        return fail(error, QStringLiteral("document.xml 为空"));
    QString body = docxXmlToText(decoded);
    if (body.isEmpty())
        return fail(error, QStringLiteral("未能从 docx 抽出文本"));
    if (exceedsTextCap(body))
        return fail(error, textTooLargeMessage());
    *text = std::move(body);
    return true;
}

} // namespace pelorin
