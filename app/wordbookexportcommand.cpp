#include "app/wordbookexportcommand.h"

#include "app/core/datalocations.h"
#include "capture/speech.h"
#include "store/wordbook.h"

#include <QDir>
#include <QTextStream>

namespace pelorin {

WordAudio speechAudioOf(const QString &word)
{
    WordAudio audio;
    audio.ok = recordSpeech(word, &audio.wav, &audio.voice, &audio.error);
    return audio;
}

QString exportSummary(const WordBookExportOptions &options, const WordBookExportResult &result)
{
    QString text = QStringLiteral("已导出 %1 个生词：%2").arg(result.notes).arg(QDir::toNativeSeparators(options.path));
    if (!result.mediaFolder.isEmpty())
        text += QStringLiteral("（发音文件在 %1，请放进 Anki 的 collection.media 文件夹）")
                    .arg(QDir::toNativeSeparators(result.mediaFolder));
    else if (result.audioFiles > 0)
        text += QStringLiteral("（含 %1 个发音文件）").arg(result.audioFiles);
    return text;
}

int runWordBookExportCommand(const WordBookExportOptions &options)
{
    WordBook book;
    if (!book.open(QDir(userDataDir()).filePath(QStringLiteral("wordbook.db")))) {
        QTextStream(stderr) << book.statusText() << '\n';
        return 1;
    }
    const WordBookExportResult result = exportWordBook(book, options, speechAudioOf);
    if (!result.ok) {
        QTextStream(stderr) << result.error << '\n';
        return 1;
    }
    QTextStream(stdout) << exportSummary(options, result) << '\n';
    return 0;
}

} // namespace pelorin
