#include "dict/ecdictimporter.h"

#include "dict/diskflush.h"
#include "dict/reverseindex.h"
#include "dict/sqlitecalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QThread>
#include <QVariant>

#include <sqlite3.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace pelorin {

namespace {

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

// Turns ECDICT's \n, \r and \\ back into a line feed, a carriage return and a backslash, in
// place, reading left to right so that "\\n" is a backslash followed by n. Returns the new length.
template <typename Char>
qsizetype decodeEscapesInPlace(Char *text, qsizetype length)
{
    const Char *p = std::char_traits<Char>::find(text, size_t(length), Char('\\'));
    if (!p)
        return length;
    const Char *const end = text + length;
    Char *out = text + (p - text);
    while (p < end) {
        const Char c = *p++;
        if (c == Char('\\') && p < end) {
            const Char next = *p;
            if (next == Char('n') || next == Char('r') || next == Char('\\')) {
                *out++ = next == Char('n') ? Char('\n') : next == Char('r') ? Char('\r') : Char('\\');
                ++p;
                continue;
            }
        }
        *out++ = c;
    }
    return out - text;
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

    // The field's bytes as read; empty when the column is absent or the line is too short.
    // Valid until the next split.
    QByteArrayView at(int index) const
    {
        if (index < 0 || index >= ends.size())
            return {};
        const qsizetype begin = index == 0 ? 0 : ends.at(index - 1);
        return QByteArrayView(text.constData() + begin, ends.at(index) - begin);
    }

    // The same with the escapes decoded; at most once per field and line, as it works in place.
    QByteArrayView decodedAt(int index)
    {
        const QByteArrayView field = at(index);
        if (field.isEmpty())
            return field;
        char *begin = text.data() + (field.data() - text.constData());
        return QByteArrayView(begin, decodeEscapesInPlace(begin, field.size()));
    }

private:
    QByteArray text;
    QList<qsizetype> ends;
};

// UTF-8 decoded as it stands; QString::fromUtf8 would drop a leading byte-order mark.
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder(bytes);
}

// Makes bytes fit to be stored as TEXT: valid UTF-8 stays as it is; anything else goes through
// Qt's decoder, which puts U+FFFD where a sequence cannot be read, as reading the file as UTF-8
// text does.
class Utf8Repair
{
public:
    QByteArrayView operator()(QByteArrayView bytes)
    {
        if (bytes.isValidUtf8())
            return bytes;
        repaired = decodeUtf8(bytes).toUtf8();
        return repaired;
    }

private:
    QByteArray repaired;
};

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The headword trimmed as QString::trimmed() trims: ASCII white space here, and Unicode white
// space (no-break space, ideographic space, ...) through QString when it may be at an end.
QByteArrayView trimmedWord(QByteArrayView word, QByteArray &scratch)
{
    while (!word.isEmpty() && isAsciiSpace(word.front()))
        word = word.sliced(1);
    while (!word.isEmpty() && isAsciiSpace(word.back()))
        word.chop(1);
    if (word.isEmpty() || (uchar(word.front()) < 0x80 && uchar(word.back()) < 0x80))
        return word;
    scratch = decodeUtf8(word).trimmed().toUtf8();
    return scratch;
}

bool bindText(sqlite3_stmt *statement, int parameter, QByteArrayView text)
{
    if (text.size() > INT_MAX)
        return false;
    // The bytes stay put until the row is written, so SQLite need not copy them.
    return sqlite3_bind_text(statement, parameter, text.isEmpty() ? "" : text.data(), int(text.size()),
                             SQLITE_STATIC)
        == SQLITE_OK;
}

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
    qsizetype scanned = 0;  // the bytes from start up to here hold no line feed
    qsizetype filled = 0;
    bool atEnd = false;
};

const QString noEntriesText =
    QStringLiteral("源数据库缺少 entries 表。请使用 ECDICT 的 ecdict.csv，或含 entries 表的 SQLite。");

// The columns every lookup selects (the optional `examples` aside).
constexpr const char *lookupColumns[] = {"word", "phonetic", "translation", "definition", "pos", "exchange"};

// The first column of the first row of sql as bytes. False when the statement fails or yields
// no row; sqliteErrorText(db) then says why.
bool queryValue(sqlite3 *db, const char *sql, QByteArray *value)
{
    const SqliteStatement statement = prepareStatement(db, sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return false;
    *value = QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)),
                        sqlite3_column_bytes(statement.get(), 0));
    return true;
}

// The column names of `entries`, lower-cased; empty when there is no such table.
QStringList entriesColumns(sqlite3 *db)
{
    QStringList names;
    const SqliteStatement statement = prepareStatement(db, "PRAGMA table_info(entries)");
    if (!statement)
        return names;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        names << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 1))).toLower();
    return names;
}

// The first complaint of a quick_check report, without the line that only names the schema.
QString firstProblem(const QString &report)
{
    QStringList lines = report.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() > 1 && lines.first().startsWith(QLatin1String("*** ")))
        lines.removeFirst();
    return lines.value(0);
}

bool countRows(sqlite3 *db, qint64 *count)
{
    QByteArray value;
    if (!queryValue(db, "SELECT COUNT(*) FROM entries", &value))
        return false;
    *count = value.toLongLong();
    return true;
}

QString headerHint(const QString &header)
{
    return QStringLiteral("不是 ECDICT CSV（首行需含 word 列）。\n当前首行：%1\n请从").arg(header.left(120))
        + QLatin1Char(' ') + ecdictDownloadAddress + QLatin1Char(' ') + QStringLiteral("获取 ecdict.csv");
}

// The copied file gets an index of its own, whatever it held: only one built here is trusted.
// Failing to build it leaves a dictionary that scans.
void addReverseIndex(const QString &path)
{
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(sqliteFileName(path).constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    SqliteDatabase db(handle, &sqlite3_close);
    if (opened == SQLITE_OK)
        buildReverseIndex(db.get(), nullptr);
}

bool interruptionRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// Empties what an earlier run left at the output path. The file itself stays: the import that
// writes it holds its lock on that file (ImportFileLock). Anything but a regular file goes.
void emptyOutput(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        QFile::remove(path);
    else if (info.exists())
        QFile(path).resize(0);
}

// The source's bytes into the output file, which stays the same file for the reason above.
bool copyInto(const QString &sourcePath, const QString &outPath)
{
    QFile source(sourcePath);
    QFile out(outPath);
    if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(readBlockSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = source.read(block.data(), block.size());
        if (read < 0)
            return false;
        if (read == 0)
            return out.flush();
        if (out.write(block.constData(), read) != read)
            return false;
    }
}

} // namespace

QStringList splitCsvLine(const QString &line)
{
    QString text(line.size(), Qt::Uninitialized);
    QList<qsizetype> ends;
    const auto *chars = reinterpret_cast<const char16_t *>(line.constData());
    splitFields(chars, chars + line.size(), reinterpret_cast<char16_t *>(text.data()), ends);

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
    if (!field.contains(QLatin1Char('\\')))
        return field;
    QString text = field;
    text.truncate(decodeEscapesInPlace(reinterpret_cast<char16_t *>(text.data()), text.size()));
    return text;
}

bool prepareImportDatabase(sqlite3 *db, QString *error)
{
    // A new file that nobody reads before it is complete: no journal, no waiting for the disk.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db,
                     "CREATE TABLE entries (  word TEXT NOT NULL COLLATE NOCASE,  phonetic TEXT,  "
                     "translation TEXT,  definition TEXT,  pos TEXT,  exchange TEXT,  examples TEXT,  "
                     "PRIMARY KEY (word))",
                     nullptr, nullptr, nullptr)
        == SQLITE_OK)
        return true;
    if (error)
        *error = sqliteErrorText(db);
    return false;
}

DictionaryFileCheck checkDictionaryFile(const QString &path)
{
    DictionaryFileCheck check;
    const auto failed = [&check](const QString &error) {
        check.error = error;
        return check;
    };
    const auto damaged = [&failed](const QString &reason) {
        return failed(QStringLiteral("SQLite 词典已损坏，未导入：%1").arg(reason));
    };

    sqlite3 *handle = nullptr;
    const int opened =
        sqlite3_open_v2(sqliteFileName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    SqliteDatabase db(handle, &sqlite3_close);
    if (opened != SQLITE_OK)
        return damaged(sqliteErrorText(handle));

    // The quick check reads every page, so a torn table shows here rather than in the middle of
    // a lookup; a bare COUNT(*) may read only an index and miss it.
    QByteArray report;
    if (!queryValue(db.get(), "PRAGMA quick_check", &report))
        return damaged(sqliteErrorText(db.get()));
    if (report != "ok")
        return damaged(firstProblem(QString::fromUtf8(report)));

    const QStringList columns = entriesColumns(db.get());
    if (columns.isEmpty())
        return failed(noEntriesText);
    QStringList missing;
    for (const char *name : lookupColumns) {
        if (!columns.contains(QLatin1String(name)))
            missing << QLatin1String(name);
    }
    if (!missing.isEmpty()) {
        return failed(QStringLiteral("源数据库的 entries 表缺少列：%1。请使用 ECDICT 的 ecdict.csv，或含 entries 表的 SQLite。")
                          .arg(missing.join(QStringLiteral(", "))));
    }

    if (!countRows(db.get(), &check.count))
        return damaged(sqliteErrorText(db.get()));
    check.ok = true;
    return check;
}

void closeImportConnections(const QString &sourceName, const QString &copyName)
{
    removeConnection(sourceName);
    removeConnection(copyName);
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

    emptyOutput(outDbPath);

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
            // SQLite opens any file; the first read tells whether it is a database at all.
            QSqlQuery q(src);
            if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='entries'")))
                openError = q.lastError().databaseText();
            else
                hasEntries = q.next();
        }
    }
    closeImportConnections(sourceConnection, copyConnection);

    if (!openError.isEmpty()) {
        emit finished(false, QStringLiteral("无法打开源 SQLite：%1").arg(openError));
        return;
    }
    if (!hasEntries) {
        emit finished(false, noEntriesText);
        return;
    }
    if (!copyInto(sourcePath, outDbPath)) {
        emit finished(false, QStringLiteral("复制 SQLite 词典失败（目标是否被占用？）"));
        return;
    }

    // The copy, not the source, is what replaces the dictionary: it is the file to vouch for.
    const DictionaryFileCheck check = checkDictionaryFile(outDbPath);
    if (!check.ok) {
        QFile::remove(outDbPath);
        emit finished(false, check.error);
        return;
    }

    addReverseIndex(outDbPath);
    emit progress(check.count);
    emit finished(true, QStringLiteral("已导入 SQLite 词典 %1 词条 → %2").arg(check.count).arg(outDbPath));
}

void EcdictImporter::convertCsv(const QString &sourcePath, const QString &outDbPath)
{
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        emit finished(false, QStringLiteral("无法打开 CSV：%1").arg(sourcePath));
        return;
    }

    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(sqliteFileName(outDbPath).constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteDatabase db(handle, &sqlite3_close);
    if (opened != SQLITE_OK) {
        emit finished(false, QStringLiteral("创建词典库失败：%1（请确认已部署 libsqlite3.so.0）").arg(sqliteErrorText(handle)));
        return;
    }

    QString error;
    if (!prepareImportDatabase(db.get(), &error)) {
        emit finished(false, QStringLiteral("建表失败：%1").arg(error));
        return;
    }

    LineReader reader(&file);
    reader.skipByteOrderMark();
    QByteArrayView line;
    if (!reader.next(&line)) {
        emit finished(false, QStringLiteral("CSV 为空"));
        return;
    }

    const QString headerLine = QString::fromUtf8(line);
    const QStringList header = splitCsvLine(headerLine);
    const int wordColumn = columnIndex(header, QStringLiteral("word"));
    if (wordColumn < 0) {
        emit finished(false, headerHint(headerLine));
        return;
    }
    // Bound in this order after the word; `detail` fills `examples`.
    const int columns[] = {
        columnIndex(header, QStringLiteral("phonetic")),   columnIndex(header, QStringLiteral("translation")),
        columnIndex(header, QStringLiteral("definition")), columnIndex(header, QStringLiteral("pos")),
        columnIndex(header, QStringLiteral("exchange")),   columnIndex(header, QStringLiteral("detail")),
    };
    constexpr int detailSlot = 5;

    qint64 imported = 0;
    qint64 failed = 0;
    bool interrupted = false;
    sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr);
    {
        sqlite3_stmt *prepared = nullptr;
        sqlite3_prepare_v2(db.get(),
                           "INSERT OR REPLACE INTO entries(word,phonetic,translation,definition,pos,exchange,examples) "
                           "VALUES(?,?,?,?,?,?,?)",
                           -1, &prepared, nullptr);
        SqliteStatement insert(prepared, &sqlite3_finalize);

        CsvFields fields;
        Utf8Repair repair[7];
        QByteArray trimScratch;
        qint64 lines = 0;
        while (reader.next(&line)) {
            if (++lines % interruptionCheckLines == 0 && interruptionRequested()) {
                interrupted = true;
                break;
            }
            // No dictionary text holds a NUL byte: the line is damaged (a zero-filled block after
            // a crash, say). Stored, its headword would also compare only up to the NUL, and such
            // lines would silently replace one another.
            if (std::memchr(line.data(), '\0', size_t(line.size()))) {
                ++failed;
                continue;
            }
            fields.split(line);
            const QByteArrayView word = trimmedWord(repair[0](fields.at(wordColumn)), trimScratch);
            if (word.isEmpty())
                continue;

            bool bound = insert && bindText(insert.get(), 1, word);
            for (int slot = 0; slot < 6 && bound; ++slot) {
                // ECDICT escapes line breaks in every field but `detail`, which is JSON.
                const QByteArrayView value =
                    slot == detailSlot ? fields.at(columns[slot]) : fields.decodedAt(columns[slot]);
                bound = bindText(insert.get(), slot + 2, repair[slot + 1](value));
            }
            const bool written = bound && sqlite3_step(insert.get()) == SQLITE_DONE;
            if (insert)
                sqlite3_reset(insert.get());
            if (!written) {
                ++failed;
                continue;
            }
            if (++imported % progressStep == 0)
                emit progress(imported);
        }
    }
    const bool committed = sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // Lines whose headwords differ only in case are one entry: the file says how many it holds.
    qint64 stored = 0;
    const bool counted = committed && !interrupted && countRows(db.get(), &stored);
    const QString writeError = counted ? QString() : sqliteErrorText(db.get());
    // A file without the index still answers every lookup, by scanning: no reason to fail.
    if (counted && stored > 0)
        buildReverseIndex(db.get(), nullptr);
    db.reset();

    if (interrupted) {
        emit finished(false, QStringLiteral("导入已取消"));
        return;
    }
    if (!counted) {
        // The rows never reached the file; saying otherwise would install a broken dictionary.
        QFile::remove(outDbPath);
        emit finished(false, QStringLiteral("写入词典库失败：%1").arg(writeError));
        return;
    }
    if (stored > 0) {
        QString text = QStringLiteral("已导入 %1 词条 → %2").arg(stored).arg(outDbPath);
        if (failed > 0)
            text += QStringLiteral("\n跳过 %1 行：含 NUL 字节或无法写入").arg(failed);
        emit progress(stored);
        emit finished(true, text);
        return;
    }
    QFile::remove(outDbPath);
    emit finished(false, QStringLiteral("未导入任何词条（解析失败 %1 行）。请确认文件是 UTF-8 的 ECDICT CSV。").arg(failed));
}

} // namespace pelorin
