#include "dict/ecdictimporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <cstring>

namespace pelorin {

namespace {

const QString importConnection = QStringLiteral("pelorin_ecdict_import");
const QString sourceConnection = QStringLiteral("pelorin_ecdict_src");
const QString copyConnection = QStringLiteral("pelorin_ecdict_dst");

constexpr qint64 progressStep = 10000;
// Lines between two looks at whether the owner wants the import stopped.
constexpr qint64 interruptionCheckLines = 4096;
constexpr qsizetype readBlockSize = 1 << 20;

bool isSqliteSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("db") || suffix == QLatin1String("sqlite")
        || suffix == QLatin1String("sqlite3");
}

void removeConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    } // the handle goes before the registration
    QSqlDatabase::removeDatabase(name);
}

// The CSV rules over any character type: writes the unquoted contents of every field of
// [p, end) back to back into out (which needs room for end - p characters) and records where
// each field ends.
template <typename Char>
void splitFields(const Char *p, const Char *end, Char *out, QList<qsizetype> &ends)
{
    const Char *const base = out;
    bool quoted = false;
    ends.clear();
    for (; p < end; ++p) {
        const Char c = *p;
        if (quoted) {
            if (c != Char('"'))
                *out++ = c;
            else if (p + 1 < end && p[1] == Char('"'))
                *out++ = *++p;
            else
                quoted = false;
        } else if (c == Char('"')) {
            quoted = true;
        } else if (c == Char(',')) {
            ends.append(out - base);
        } else {
            *out++ = c;
        }
    }
    ends.append(out - base);
}

// The fields of one line of UTF-8 bytes. Splitting the bytes is safe: quote and comma never
// occur inside a multi-byte sequence. The buffers are reused from line to line.
class CsvFields
{
public:
    void split(QByteArrayView line)
    {
        if (text.size() < line.size())
            text.resize(line.size());
        splitFields(line.data(), line.data() + line.size(), text.data(), ends);
    }

    // The field at index as text; empty when the column is absent or the line is too short.
    QString at(int index) const
    {
        if (index < 0 || index >= ends.size())
            return emptyText();
        const qsizetype begin = index == 0 ? 0 : ends.at(index - 1);
        const qsizetype length = ends.at(index) - begin;
        return length == 0 ? emptyText() : QString::fromUtf8(text.constData() + begin, length);
    }

private:
    // Bound as '' rather than NULL, the same for every missing value.
    static QString emptyText() { return QStringLiteral(""); }

    QByteArray text;
    QList<qsizetype> ends;
};

// Hands out a file's lines one at a time, reading it in large blocks: memory stays bounded by
// the block size and the longest line, whatever the size of the file. A line ends at "\n" or
// "\r\n"; the last one needs no line end.
class LineReader
{
public:
    explicit LineReader(QFile *file) : file(file) {}

    // Drops a UTF-8 byte-order mark at the very start of the file.
    void skipByteOrderMark()
    {
        while (filled < 3 && !atEnd)
            fill();
        if (filled >= 3 && std::memcmp(buffer.constData(), "\xEF\xBB\xBF", 3) == 0)
            start = scanned = 3;
    }

    // The next line without its line end, valid until the next call; false after the last.
    bool next(QByteArrayView *line)
    {
        for (;;) {
            const char *base = buffer.constData();
            if (scanned < filled) {
                const void *lf = std::memchr(base + scanned, '\n', size_t(filled - scanned));
                if (lf) {
                    const qsizetype end = static_cast<const char *>(lf) - base;
                    *line = lineView(start, end);
                    start = scanned = end + 1;
                    return true;
                }
                scanned = filled;
            }
            if (atEnd) {
                if (start == filled)
                    return false;
                *line = lineView(start, filled);
                start = scanned = filled;
                return true;
            }
            fill();
        }
    }

private:
    QByteArrayView lineView(qsizetype from, qsizetype to) const
    {
        if (to > from && buffer.at(to - 1) == '\r')
            --to;
        return QByteArrayView(buffer.constData() + from, to - from);
    }

    void fill()
    {
        // Keep the unread part at the front; grow only when one line fills the whole buffer.
        if (start > 0) {
            std::memmove(buffer.data(), buffer.constData() + start, size_t(filled - start));
            filled -= start;
            scanned -= start;
            start = 0;
        }
        if (filled == buffer.size())
            buffer.resize(qMax(readBlockSize, buffer.size() * 2));
        const qint64 n = file->read(buffer.data() + filled, buffer.size() - filled);
        if (n <= 0)
            atEnd = true;
        else
            filled += n;
    }

    QFile *file;
    QByteArray buffer;
    qsizetype start = 0;    // first byte of the next line
    qsizetype scanned = 0;  // bytes from start on already known to hold no line feed
    qsizetype filled = 0;
    bool atEnd = false;
};

QString headerHint(const QString &header)
{
    return QStringLiteral("不是 ECDICT CSV（首行需含 word 列）。\n当前首行：%1\n请从").arg(header.left(120))
        + QLatin1Char(' ') + ecdictDownloadAddress + QLatin1Char(' ') + QStringLiteral("获取 ecdict.csv");
}

bool interruptionRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

} // namespace

QStringList splitCsvLine(const QString &line)
{
    QString text(line.size(), Qt::Uninitialized);
    QList<qsizetype> ends;
    splitFields(line.constData(), line.constData() + line.size(), text.data(), ends);

    QStringList fields;
    fields.reserve(ends.size());
    qsizetype begin = 0;
    for (const qsizetype end : ends) {
        fields << text.mid(begin, end - begin);
        begin = end;
    }
    return fields;
}

int columnIndex(QStringList header, const QString &name)
{
    if (!header.isEmpty())
        header.first().remove(QChar(0xFEFF));
    for (int i = 0; i < header.size(); ++i) {
        if (header.at(i).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString decodeCsvEscapes(const QString &field)
{
    qsizetype i = field.indexOf(QLatin1Char('\\'));
    if (i < 0)
        return field;

    QString out;
    out.reserve(field.size());
    out.append(field.constData(), i);
    for (; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c == QLatin1Char('\\') && i + 1 < field.size()) {
            const QChar next = field.at(i + 1);
            if (next == QLatin1Char('n') || next == QLatin1Char('r') || next == QLatin1Char('\\')) {
                out += next == QLatin1Char('n') ? QLatin1Char('\n')
                     : next == QLatin1Char('r') ? QLatin1Char('\r')
                                                : QLatin1Char('\\');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool prepareImportDatabase(QSqlDatabase &db, QString *error)
{
    QSqlQuery q(db);
    // A new file that nobody reads before it is complete: no journal, no waiting for the disk.
    q.exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    if (q.exec(QStringLiteral("CREATE TABLE entries (  word TEXT NOT NULL COLLATE NOCASE,  phonetic TEXT,  "
                              "translation TEXT,  definition TEXT,  pos TEXT,  exchange TEXT,  "
                              "examples TEXT,  PRIMARY KEY (word))")))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

void closeImportConnections(const QString &sourceConnection, const QString &copyConnection)
{
    removeConnection(sourceConnection);
    removeConnection(copyConnection);
}

void EcdictImporter::importFile(const QString &sourcePath, const QString &outDbPath)
{
    const QFileInfo source(sourcePath);
    if (!source.exists() || !source.isFile()) {
        emit finished(false, QStringLiteral("找不到源文件：%1").arg(sourcePath));
        return;
    }

    const QString folder = QFileInfo(outDbPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        emit finished(false, QStringLiteral("无法创建目录：%1").arg(folder));
        return;
    }

    if (QFileInfo::exists(outDbPath))
        QFile::remove(outDbPath);

    if (isSqliteSuffix(sourcePath))
        copySqlite(sourcePath, outDbPath);
    else
        convertCsv(sourcePath, outDbPath);
}

void EcdictImporter::copySqlite(const QString &sourcePath, const QString &outDbPath)
{
    QString openError;
    bool hasEntries = false;
    {
        QSqlDatabase src = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sourceConnection);
        src.setDatabaseName(sourcePath);
        src.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!src.open()) {
            openError = src.lastError().text();
        } else {
            QSqlQuery q(src);
            hasEntries = q.exec(QStringLiteral(
                             "SELECT name FROM sqlite_master WHERE type='table' AND name='entries'"))
                && q.next();
        }
    }
    closeImportConnections(sourceConnection, copyConnection);

    if (!openError.isEmpty()) {
        emit finished(false, QStringLiteral("无法打开源 SQLite：%1").arg(openError));
        return;
    }
    if (!hasEntries) {
        emit finished(false, QStringLiteral("源数据库缺少 entries 表。请使用 ECDICT 的 ecdict.csv，或含 entries 表的 SQLite。"));
        return;
    }
    if (!QFile::copy(sourcePath, outDbPath)) {
        emit finished(false, QStringLiteral("复制 SQLite 词典失败（目标是否被占用？）"));
        return;
    }

    qint64 count = 0;
    {
        QSqlDatabase dst = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), copyConnection);
        dst.setDatabaseName(outDbPath);
        if (dst.open()) {
            QSqlQuery q(dst);
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM entries")) && q.next())
                count = q.value(0).toLongLong();
        }
    }
    removeConnection(copyConnection);

    emit progress(count);
    emit finished(true, QStringLiteral("已导入 SQLite 词典 %1 词条 → %2").arg(count).arg(outDbPath));
}

void EcdictImporter::convertCsv(const QString &sourcePath, const QString &outDbPath)
{
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        emit finished(false, QStringLiteral("无法打开 CSV：%1").arg(sourcePath));
        return;
    }

    removeConnection(importConnection);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), importConnection);
    db.setDatabaseName(outDbPath);
    const auto fail = [this, &db](const QString &message) {
        db = QSqlDatabase();
        removeConnection(importConnection);
        emit finished(false, message);
    };
    if (!db.open()) {
        fail(QStringLiteral("创建词典库失败：%1（请确认已部署 sqldrivers/libqsqlite.so）").arg(db.lastError().text()));
        return;
    }

    QString error;
    if (!prepareImportDatabase(db, &error)) {
        fail(QStringLiteral("建表失败：%1").arg(error));
        return;
    }

    LineReader reader(&file);
    reader.skipByteOrderMark();
    QByteArrayView line;
    if (!reader.next(&line)) {
        fail(QStringLiteral("CSV 为空"));
        return;
    }

    const QString headerLine = QString::fromUtf8(line);
    const QStringList header = splitCsvLine(headerLine);
    const int wordColumn = columnIndex(header, QStringLiteral("word"));
    const int phoneticColumn = columnIndex(header, QStringLiteral("phonetic"));
    const int translationColumn = columnIndex(header, QStringLiteral("translation"));
    const int definitionColumn = columnIndex(header, QStringLiteral("definition"));
    const int posColumn = columnIndex(header, QStringLiteral("pos"));
    const int exchangeColumn = columnIndex(header, QStringLiteral("exchange"));
    const int detailColumn = columnIndex(header, QStringLiteral("detail"));
    if (wordColumn < 0) {
        fail(headerHint(headerLine));
        return;
    }

    qint64 imported = 0;
    qint64 failed = 0;
    bool interrupted = false;
    db.transaction();
    {
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT OR REPLACE INTO entries(word,phonetic,translation,definition,pos,exchange,examples) "
                                      "VALUES(?,?,?,?,?,?,?)"));
        CsvFields fields;
        qint64 lines = 0;
        while (reader.next(&line)) {
            if (++lines % interruptionCheckLines == 0 && interruptionRequested()) {
                interrupted = true;
                break;
            }
            fields.split(line);
            const QString word = fields.at(wordColumn).trimmed();
            if (word.isEmpty())
                continue;

            insert.bindValue(0, word);
            insert.bindValue(1, decodeCsvEscapes(fields.at(phoneticColumn)));
            insert.bindValue(2, decodeCsvEscapes(fields.at(translationColumn)));
            insert.bindValue(3, decodeCsvEscapes(fields.at(definitionColumn)));
            insert.bindValue(4, decodeCsvEscapes(fields.at(posColumn)));
            insert.bindValue(5, decodeCsvEscapes(fields.at(exchangeColumn)));
            insert.bindValue(6, fields.at(detailColumn)); // JSON, kept as read
            if (!insert.exec()) {
                ++failed;
                continue;
            }
            if (++imported % progressStep == 0)
                emit progress(imported);
        }
    }
    const bool committed = db.commit();
    const QString commitError = committed ? QString() : db.lastError().text();
    db = QSqlDatabase();
    removeConnection(importConnection);

    if (interrupted) {
        emit finished(false, QStringLiteral("导入已取消"));
        return;
    }
    if (!committed) {
        // The rows never reached the file; saying otherwise would install a broken dictionary.
        QFile::remove(outDbPath);
        emit finished(false, QStringLiteral("写入词典库失败：%1").arg(commitError));
        return;
    }
    if (imported > 0) {
        emit progress(imported);
        emit finished(true, QStringLiteral("已导入 %1 词条 → %2").arg(imported).arg(outDbPath));
        return;
    }
    QFile::remove(outDbPath);
    emit finished(false, QStringLiteral("未导入任何词条（解析失败 %1 行）。请确认文件是 UTF-8 的 ECDICT CSV。").arg(failed));
}

} // namespace pelorin
