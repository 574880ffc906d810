#include "store/export/wordbookexport.h"

#include "store/export/ankipackage.h"
#include "store/export/textfiles.h"
#include "store/export/wordnote.h"
#include "store/wordbook.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <climits>

namespace pelorin {

namespace {

WordBookExportResult failed(const QString &error)
{
    WordBookExportResult result;
    result.error = error;
    return result;
}

QString cannotWrite(const QString &path, const QString &reason)
{
    return QStringLiteral("无法写入 %1：%2").arg(QDir::toNativeSeparators(path), reason);
}

QList<WordRecord> chosenWords(const WordBook &book, ExportWords words)
{
    QList<WordRecord> records;
    switch (words) {
    case ExportWords::All:
        records = book.allWords();
        break;
    case ExportWords::Due:
        records = book.dueWords(INT_MAX);
        break;
    case ExportWords::SinceLastExport:
        records = book.addedSince(book.lastExportTime());
        break;
    }
    // In the order they were learnt, which becomes the order Anki introduces them.
    std::stable_sort(records.begin(), records.end(), [](const WordRecord &a, const WordRecord &b) {
        return a.created_at < b.created_at;
    });
    return records;
}

} // namespace

QString nothingToExportMessage(ExportWords words)
{
    switch (words) {
    case ExportWords::Due:
        return QStringLiteral("没有可导出的生词：现在没有待复习的生词");
    case ExportWords::SinceLastExport:
        return QStringLiteral("没有可导出的生词：上次导出后没有新加入的生词");
    case ExportWords::All:
        break;
    }
    return QStringLiteral("没有可导出的生词：生词本是空的");
}

namespace {

bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = cannotWrite(path, file.errorString());
        return false;
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        *error = cannotWrite(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

std::optional<ExportFormat> exportFormatFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("apkg"))
        return ExportFormat::AnkiPackage;
    if (suffix == QLatin1String("txt"))
        return ExportFormat::AnkiText;
    if (suffix == QLatin1String("csv"))
        return ExportFormat::Csv;
    return std::nullopt;
}

QString audioFileName(const QString &word, const QString &voice)
{
    const QByteArray hash = QCryptographicHash::hash((voice + QLatin1Char('\n') + word).toUtf8(),
                                                     QCryptographicHash::Sha1);
    return QStringLiteral("pelorin-%1.wav").arg(QString::fromLatin1(hash.toHex().left(16)));
}

QString exportDeckName(const QString &requested)
{
    QString name = requested;
    for (QChar &c : name) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    name = name.simplified();
    return name.isEmpty() ? QString::fromUtf8(AnkiDeck::DefaultDeckName) : name;
}

WordBookExportResult exportWordBook(WordBook &book, const WordBookExportOptions &options,
                                    const WordAudioMaker &makeAudio, const ExportProgress &progress)
{
    const std::optional<ExportFormat> format = exportFormatFor(options.path);
    if (!format)
        return failed(QStringLiteral("不支持的导出格式：%1（可用 .apkg、.txt 或 .csv）")
                          .arg(QFileInfo(options.path).fileName()));
    if (options.withAudio && !makeAudio)
        return failed(QStringLiteral("没有可用的语音引擎，无法附带发音"));

    // Words stored from now on count as new for the next export.
    const qint64 startedAt = QDateTime::currentSecsSinceEpoch();
    const QList<WordRecord> records = chosenWords(book, options.words);
    if (records.isEmpty())
        return failed(nothingToExportMessage(options.words));

    const QHash<QString, QString> contexts = book.contexts();
    QList<WordNote> notes;
    notes.reserve(records.size());
    for (const WordRecord &record : records)
        notes.append(wordNote(record, contexts.value(WordBook::wordKey(record.word))));

    // The audio is made first, into a folder of its own, so nothing is written before it is all there.
    QTemporaryDir audioDir;
    QList<MediaFile> media;
    if (options.withAudio) {
        if (!audioDir.isValid())
            return failed(QStringLiteral("无法创建临时文件夹：%1").arg(audioDir.errorString()));
        for (int i = 0; i < notes.size(); ++i) {
            WordNote &note = notes[i];
            const WordAudio audio = makeAudio(note.word);
            if (!audio.ok)
                return failed(QStringLiteral("「%1」的发音生成失败：%2").arg(note.word, audio.error));
            note.audioFile = audioFileName(note.word, audio.voice);
            const QString path = audioDir.filePath(note.audioFile);
            QString error;
            if (!writeWhole(path, audio.wav, &error))
                return failed(error);
            media.append(MediaFile{note.audioFile, path});
            if (progress && !progress(i + 1, int(notes.size())))
                return failed(QStringLiteral("已取消导出"));
        }
    }

    const QString deckName = exportDeckName(options.deckName);
    QString error;
    WordBookExportResult result;
    switch (*format) {
    case ExportFormat::AnkiPackage: {
        QSaveFile file(options.path);
        if (!file.open(QIODevice::WriteOnly))
            return failed(cannotWrite(options.path, file.errorString()));
        if (!writeAnkiPackage(&file, deckName, notes, media, &error))
            return failed(QStringLiteral("生词本导出失败：%1").arg(error));
        if (!file.commit())
            return failed(cannotWrite(options.path, file.errorString()));
        break;
    }
    case ExportFormat::AnkiText:
    case ExportFormat::Csv: {
        // The audio files first: a failure among them leaves no notes that point at nothing.
        if (!media.isEmpty()) {
            const QFileInfo target(options.path);
            result.mediaFolder = target.dir().filePath(target.fileName() + QStringLiteral(".media"));
            if (!QDir().mkpath(result.mediaFolder))
                return failed(cannotWrite(result.mediaFolder, QStringLiteral("无法创建文件夹")));
            for (const MediaFile &file : media) {
                const QString to = QDir(result.mediaFolder).filePath(file.name);
                QFile::remove(to);
                QFile source(file.path);
                if (!source.copy(to))
                    return failed(cannotWrite(to, source.errorString()));
            }
        }
        const QByteArray bytes = *format == ExportFormat::Csv ? csvFile(notes) : ankiTextFile(deckName, notes);
        if (!writeWhole(options.path, bytes, &error))
            return failed(error);
        break;
    }
    }

    book.setLastExportTime(startedAt);
    result.ok = true;
    result.notes = int(notes.size());
    result.audioFiles = int(media.size());
    return result;
}

} // namespace pelorin
