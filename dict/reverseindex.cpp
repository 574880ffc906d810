#include "dict/reverseindex.h"

#include "dict/sqlitecalls.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace pelorin {

namespace {

constexpr int formatVersion = 1;
constexpr int chunkBits = 16;
constexpr qint64 chunkSize = qint64(1) << chunkBits;
constexpr int lengthBuckets = 256;
constexpr uchar longestBucket = 255;

bool isCjk(char32_t c)
{
    return c >= 0x4E00 && c <= 0x9FFF;
}

// One character as SQLite's LIKE reads it, damaged UTF-8 included: the lead byte's payload,
// then every continuation byte that follows, whatever their number; overlong forms, surrogates
// and U+FFFE/U+FFFF read as U+FFFD. Reading exactly as LIKE does is what makes a character the
// index did not see one that LIKE cannot match either.
char32_t readLikeCharacter(const uchar *&p, const uchar *end)
{
    char32_t c = *p++;
    if (c < 0xC0)
        return c;
    c = c >= 0xFE ? 0 : c >= 0xFC ? (c & 0x01) : c >= 0xF8 ? (c & 0x03) : c >= 0xF0 ? (c & 0x07)
        : c >= 0xE0                                                                  ? (c & 0x0F)
                                                                                     : (c & 0x1F);
    while (p < end && (*p & 0xC0) == 0x80)
        c = (c << 6) + (*p++ & 0x3F);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
        c = 0xFFFD;
    return c;
}

// A single character is its code point; a pair sits above every code point of the BMP.
quint32 unigram(char32_t c)
{
    return quint32(c);
}

quint32 bigram(char32_t first, char32_t second)
{
    return (quint32(first) << 16) | quint32(second);
}

// Length bucket of length(word), ordered as the lengths are: NULL sorts first.
uchar lengthBucket(sqlite3_stmt *row, int column)
{
    if (sqlite3_column_type(row, column) == SQLITE_NULL)
        return 0;
    const qint64 length = sqlite3_column_int64(row, column);
    return length >= longestBucket - 1 ? longestBucket : uchar(length + 1);
}

void appendVarint(QByteArray &out, quint32 value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

// ---------------------------------------------------------------------------------------------
// Building

// Collects one chunk's postings as (gram << 16 | low rowid bits) and writes them sorted, so the
// memory used stays that of one chunk whatever the size of the file.
class ChunkWriter
{
public:
    explicit ChunkWriter(sqlite3 *db)
        : insertPosting(prepareStatement(db, "INSERT INTO reverse_postings(chunk, gram, rowids) VALUES(?,?,?)")),
          insertLengths(prepareStatement(db, "INSERT INTO reverse_lengths(chunk, lengths) VALUES(?,?)"))
    {
    }

    bool isValid() const { return insertPosting && insertLengths; }

    bool add(qint64 rowid, uchar length, const uchar *text, int bytes)
    {
        const qint64 chunk = rowid >> chunkBits;
        if (chunk != current && !flush())
            return false;
        current = chunk;
        const quint64 low = quint64(rowid - chunk * chunkSize);
        if (qsizetype(low) >= lengths.size())
            lengths.resize(qsizetype(low) + 1, '\0');
        lengths[qsizetype(low)] = char(length);

        const uchar *p = text;
        const uchar *const end = text + bytes;
        char32_t previous = 0;
        while (p < end) {
            const char32_t c = readLikeCharacter(p, end);
            if (isCjk(c)) {
                postings.push_back((quint64(unigram(c)) << chunkBits) | low);
                if (isCjk(previous))
                    postings.push_back((quint64(bigram(previous, c)) << chunkBits) | low);
            }
            previous = c;
        }
        return true;
    }

    bool flush()
    {
        if (lengths.isEmpty())
            return true;
        std::sort(postings.begin(), postings.end());
        postings.erase(std::unique(postings.begin(), postings.end()), postings.end());
        for (size_t i = 0; i < postings.size();) {
            const quint64 gram = postings[i] >> chunkBits;
            QByteArray rowids;
            quint32 previous = 0;
            for (; i < postings.size() && postings[i] >> chunkBits == gram; ++i) {
                const quint32 low = quint32(postings[i] & (chunkSize - 1));
                appendVarint(rowids, low - previous);
                previous = low;
            }
            if (!write(insertPosting.get(), qint64(gram), rowids))
                return false;
            ++postingRows;
        }
        if (!write(insertLengths.get(), -1, lengths))
            return false;
        ++lengthRows;
        postings.clear();
        lengths.clear();
        return true;
    }

    qint64 postingRows = 0;
    qint64 lengthRows = 0;

private:
    // The chunk, then the gram unless it is negative, then the blob.
    bool write(sqlite3_stmt *insert, qint64 gram, const QByteArray &blob)
    {
        int parameter = 1;
        sqlite3_bind_int64(insert, parameter++, current);
        if (gram >= 0)
            sqlite3_bind_int64(insert, parameter++, gram);
        sqlite3_bind_blob(insert, parameter, blob.constData(), int(blob.size()), SQLITE_STATIC);
        const bool done = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        return done;
    }

    SqliteStatement insertPosting;
    SqliteStatement insertLengths;
    qint64 current = 0;
    std::vector<quint64> postings;
    QByteArray lengths;
};

const char *const dropTables = "DROP TRIGGER IF EXISTS reverse_index_insert;"
                               "DROP TRIGGER IF EXISTS reverse_index_update;"
                               "DROP TRIGGER IF EXISTS reverse_index_delete;"
                               "DROP TABLE IF EXISTS reverse_index;"
                               "DROP TABLE IF EXISTS reverse_postings;"
                               "DROP TABLE IF EXISTS reverse_lengths;";

// The scan reads `entries` in rowid order; the index promises the same order, so it needs a
// rowid table whose rowid no column hides, and no index of the file's own that the planner
// might walk instead.
QString unsuitableReason(sqlite3 *db)
{
    SqliteStatement columns = prepareStatement(db, "PRAGMA table_info(entries)");
    if (!columns)
        return sqliteErrorText(db);
    bool any = false;
    while (sqlite3_step(columns.get()) == SQLITE_ROW) {
        any = true;
        const QByteArray name =
            QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(columns.get(), 1))).toLower();
        if (name == "rowid" || name == "_rowid_" || name == "oid")
            return QStringLiteral("entries 表有名为 %1 的列").arg(QString::fromUtf8(name));
    }
    if (!any)
        return QStringLiteral("缺少 entries 表");
    if (!prepareStatement(db, "SELECT rowid FROM entries LIMIT 0"))
        return QStringLiteral("entries 表没有 rowid");
    SqliteStatement indexes = prepareStatement(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' "
                                    "AND tbl_name = 'entries' COLLATE NOCASE AND sql IS NOT NULL");
    if (!indexes || sqlite3_step(indexes.get()) == SQLITE_ROW)
        return QStringLiteral("entries 表另有索引");
    return {};
}

bool createTables(sqlite3 *db)
{
    return execSql(db, dropTables)
        && execSql(db, "CREATE TABLE reverse_postings (chunk INTEGER NOT NULL, gram INTEGER NOT NULL, "
                     "rowids BLOB NOT NULL, PRIMARY KEY (chunk, gram)) WITHOUT ROWID")
        && execSql(db, "CREATE TABLE reverse_lengths (chunk INTEGER PRIMARY KEY, lengths BLOB NOT NULL)")
        && execSql(db, "CREATE TABLE reverse_index (version INTEGER, entries INTEGER, max_rowid INTEGER, "
                     "postings INTEGER, postings_bytes INTEGER, lengths INTEGER, lengths_bytes INTEGER)")
        // Any later change to the entries withdraws the marker: counts alone would miss a row
        // replaced by another.
        && execSql(db, "CREATE TRIGGER reverse_index_insert AFTER INSERT ON entries "
                     "BEGIN DELETE FROM reverse_index; END;"
                     "CREATE TRIGGER reverse_index_update AFTER UPDATE ON entries "
                     "BEGIN DELETE FROM reverse_index; END;"
                     "CREATE TRIGGER reverse_index_delete AFTER DELETE ON entries "
                     "BEGIN DELETE FROM reverse_index; END;");
}

bool fillIndex(sqlite3 *db, qint64 *entryCount, qint64 *maxRowid)
{
    ChunkWriter writer(db);
    SqliteStatement rows = prepareStatement(db, "SELECT rowid, length(word), translation FROM entries ORDER BY rowid");
    if (!rows || !writer.isValid())
        return false;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(rows.get(), 0);
        const auto *text = sqlite3_column_text(rows.get(), 2);
        const int bytes = sqlite3_column_bytes(rows.get(), 2);
        if (!writer.add(rowid, lengthBucket(rows.get(), 1), text, text ? bytes : 0))
            return false;
        ++*entryCount;
        *maxRowid = rowid;
    }
    return step == SQLITE_DONE && writer.flush();
}

// The sizes the reader compares before it trusts the tables: a lost row or a cut blob changes them.
bool writeMarker(sqlite3 *db, qint64 entryCount, qint64 maxRowid)
{
    SqliteStatement insert = prepareStatement(
        db, "INSERT INTO reverse_index SELECT ?1, ?2, ?3, "
            "(SELECT COUNT(*) FROM reverse_postings), (SELECT ifnull(SUM(length(rowids)), 0) FROM reverse_postings), "
            "(SELECT COUNT(*) FROM reverse_lengths), (SELECT ifnull(SUM(length(lengths)), 0) FROM reverse_lengths)");
    if (!insert)
        return false;
    sqlite3_bind_int(insert.get(), 1, formatVersion);
    sqlite3_bind_int64(insert.get(), 2, entryCount);
    sqlite3_bind_int64(insert.get(), 3, maxRowid);
    return sqlite3_step(insert.get()) == SQLITE_DONE;
}

// ---------------------------------------------------------------------------------------------
// Reading

bool readRow(sqlite3 *db, const char *sql, qint64 *values, int count)
{
    SqliteStatement statement = prepareStatement(db, sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW || sqlite3_column_count(statement.get()) < count)
        return false;
    for (int i = 0; i < count; ++i)
        values[i] = sqlite3_column_int64(statement.get(), i);
    return true;
}

// The rowid offsets of one posting blob; false when it does not decode to ascending offsets
// inside the chunk.
bool decodePostings(const uchar *p, int bytes, std::vector<quint32> &out)
{
    out.clear();
    const uchar *const end = p + bytes;
    quint32 value = 0;
    bool first = true;
    while (p < end) {
        quint32 delta = 0;
        int shift = 0;
        for (;;) {
            if (p == end || shift > 14)
                return false;
            const uchar b = *p++;
            delta |= quint32(b & 0x7F) << shift;
            shift += 7;
            if (!(b & 0x80))
                break;
        }
        if (!first && delta == 0)
            return false;
        value += delta;
        if (value >= chunkSize)
            return false;
        out.push_back(value);
        first = false;
    }
    return !out.empty();
}

// The grams every matching translation holds: the pieces of the query between its wildcards,
// as pairs of adjacent CJK characters, and a CJK character that has no CJK neighbour on its own.
// Empty when the query holds nothing the index can narrow by, or text that SQLite would not
// read as it stands here (a NUL ends the pattern, a lone surrogate may swallow its neighbour).
std::vector<quint32> requiredGrams(const QString &query)
{
    std::vector<quint32> grams;
    for (const QChar c : query) {
        if (c.isSurrogate() || c.unicode() == 0)
            return {};
    }
    const qsizetype n = query.size();
    const auto cjkAt = [&](qsizetype i) { return i >= 0 && i < n && isCjk(query.at(i).unicode()); };
    for (qsizetype i = 0; i < n; ++i) {
        if (!cjkAt(i))
            continue;
        if (cjkAt(i + 1))
            grams.push_back(bigram(query.at(i).unicode(), query.at(i + 1).unicode()));
        else if (!cjkAt(i - 1))
            grams.push_back(unigram(query.at(i).unicode()));
    }
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

void intersect(std::vector<quint32> &kept, const std::vector<quint32> &other)
{
    std::vector<quint32> both;
    std::set_intersection(kept.begin(), kept.end(), other.begin(), other.end(), std::back_inserter(both));
    kept.swap(both);
}

// The length buckets of one chunk, only the span the candidates need: a chunk of sparse rowids
// has a long blob for a few entries.
class LengthReader
{
public:
    explicit LengthReader(sqlite3 *db) : db(db) {}
    ~LengthReader() { sqlite3_blob_close(blob); }
    LengthReader(const LengthReader &) = delete;
    LengthReader &operator=(const LengthReader &) = delete;

    bool read(qint64 chunk, quint32 first, quint32 last)
    {
        const int opened = blob ? sqlite3_blob_reopen(blob, chunk)
                                : sqlite3_blob_open(db, "main", "reverse_lengths", "lengths", chunk, 0, &blob);
        if (opened != SQLITE_OK || int(last) >= sqlite3_blob_bytes(blob))
            return false;
        offset = first;
        span.resize(qsizetype(last - first + 1));
        return sqlite3_blob_read(blob, span.data(), int(span.size()), int(first)) == SQLITE_OK;
    }

    uchar at(quint32 low) const { return uchar(span.at(qsizetype(low - offset))); }

private:
    sqlite3 *db;
    sqlite3_blob *blob = nullptr;
    QByteArray span;
    quint32 offset = 0;
};

// Rowids holding every gram, grouped by length bucket, each group ascending. False when a blob
// is damaged.
bool collectCandidates(sqlite3 *db, const std::vector<quint32> &grams,
                       std::array<std::vector<qint64>, lengthBuckets> &buckets)
{
    SqliteStatement chunks = prepareStatement(db, "SELECT chunk FROM reverse_lengths ORDER BY chunk");
    SqliteStatement posting = prepareStatement(db, "SELECT rowids FROM reverse_postings WHERE chunk = ?1 AND gram = ?2");
    if (!chunks || !posting)
        return false;

    LengthReader lengths(db);
    std::vector<std::vector<quint32>> lists(grams.size());
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(chunks.get())) == SQLITE_ROW) {
        const qint64 chunk = sqlite3_column_int64(chunks.get(), 0);
        bool absent = false;
        for (size_t g = 0; g < grams.size() && !absent; ++g) {
            sqlite3_bind_int64(posting.get(), 1, chunk);
            sqlite3_bind_int64(posting.get(), 2, grams[g]);
            const int found = sqlite3_step(posting.get());
            if (found == SQLITE_ROW) {
                const auto *blob = static_cast<const uchar *>(sqlite3_column_blob(posting.get(), 0));
                if (!decodePostings(blob, sqlite3_column_bytes(posting.get(), 0), lists[g])) {
                    sqlite3_reset(posting.get());
                    return false;
                }
            }
            sqlite3_reset(posting.get());
            if (found == SQLITE_DONE)
                absent = true;
            else if (found != SQLITE_ROW)
                return false;
        }
        if (absent)
            continue;
        std::sort(lists.begin(), lists.end(), [](const auto &a, const auto &b) { return a.size() < b.size(); });
        std::vector<quint32> kept = lists.front();
        for (size_t g = 1; g < lists.size() && !kept.empty(); ++g)
            intersect(kept, lists[g]);

        if (kept.empty())
            continue;
        if (!lengths.read(chunk, kept.front(), kept.back()))
            return false;
        for (const quint32 low : kept)
            buckets[lengths.at(low)].push_back(chunk * chunkSize + low);
    }
    return step == SQLITE_DONE;
}

} // namespace

bool buildReverseIndex(sqlite3 *db, QString *error)
{
    const auto fail = [db, error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!db)
        return fail(QStringLiteral("词典库未打开"));
    const QString reason = unsuitableReason(db);
    if (!reason.isEmpty()) {
        // An index copied in with the file is not one to keep.
        execSql(db, dropTables);
        return fail(reason);
    }
    if (!execSql(db, "BEGIN IMMEDIATE"))
        return fail(sqliteErrorText(db));

    qint64 entryCount = 0;
    qint64 maxRowid = 0;
    bool written = false;
    written = createTables(db) && fillIndex(db, &entryCount, &maxRowid) && writeMarker(db, entryCount, maxRowid);
    if (written && execSql(db, "COMMIT"))
        return true;
    const QString text = sqliteErrorText(db);
    execSql(db, "ROLLBACK");
    // Without a journal the rollback may not undo everything; without the marker the rest is
    // ignored, and dropping it is only tidying up.
    execSql(db, dropTables);
    return fail(text);
}

bool buildReverseIndex(QSqlDatabase &db, QString *error)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle) {
        if (error)
            *error = QStringLiteral("不是已打开的 SQLite 连接");
        return false;
    }
    return buildReverseIndex(handle, error);
}

ReverseIndexReader::ReverseIndexReader(sqlite3 *db, qint64 entryCount)
{
    if (!db)
        return;
    qint64 stored[7] = {};
    if (!readRow(db, "SELECT version, entries, max_rowid, postings, postings_bytes, lengths, lengths_bytes "
                     "FROM reverse_index",
                 stored, 7)
        || stored[0] != formatVersion)
        return;

    qint64 actual[7] = {formatVersion, entryCount};
    if (!readRow(db, "SELECT ifnull(max(rowid), 0) FROM entries", actual + 2, 1)
        || !readRow(db, "SELECT COUNT(*), ifnull(SUM(length(rowids)), 0) FROM reverse_postings", actual + 3, 2)
        || !readRow(db, "SELECT COUNT(*), ifnull(SUM(length(lengths)), 0) FROM reverse_lengths", actual + 5, 2))
        return;
    usable = std::equal(stored, stored + 7, actual);
}

ReverseCandidates ReverseIndexReader::candidates(sqlite3 *db, const QString &query, int limit) const
{
    ReverseCandidates result;
    if (!usable || !db)
        return result;
    const std::vector<quint32> grams = requiredGrams(query);
    if (grams.empty())
        return result;

    std::array<std::vector<qint64>, lengthBuckets> buckets;
    if (!collectCandidates(db, grams, buckets))
        return result;

    // Shortest first, then in rowid order: the order in which the scan keeps its first rows.
    // Each candidate is tried with the scan's own condition until `limit` have matched; the rows
    // passed over could not be in the answer.
    SqliteStatement check = prepareStatement(db, "SELECT 1 FROM entries WHERE rowid = ?1 AND translation LIKE ?2");
    if (!check)
        return result;
    const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
    sqlite3_bind_text16(check.get(), 2, pattern.utf16(), int(pattern.size() * sizeof(char16_t)), SQLITE_TRANSIENT);

    int matched = 0;
    for (int bucket = 0; bucket < lengthBuckets && matched < limit; ++bucket) {
        const std::vector<qint64> &rowids = buckets[size_t(bucket)];
        for (size_t i = 0; i < rowids.size() && matched < limit; ++i) {
            sqlite3_bind_int64(check.get(), 1, rowids[i]);
            const int step = sqlite3_step(check.get());
            sqlite3_reset(check.get());
            if (step != SQLITE_ROW && step != SQLITE_DONE)
                return result;
            matched += step == SQLITE_ROW;
            result.rowids << rowids[i];
        }
        // Lengths past the last bucket are not told apart: the statement orders them itself.
        if (matched == limit && bucket == longestBucket) {
            for (const qint64 rowid : rowids)
                result.rowids << rowid;
        }
    }
    std::sort(result.rowids.begin(), result.rowids.end());
    result.rowids.erase(std::unique(result.rowids.begin(), result.rowids.end()), result.rowids.end());
    result.usable = true;
    return result;
}

} // namespace pelorin
