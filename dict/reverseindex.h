#pragma once

#include <QList>
#include <QString>

class QSqlDatabase;
struct sqlite3;

namespace pelorin {

// An index from the Chinese characters of each entry's `translation` to the entries holding
// them, kept in extra tables of the dictionary file so that a reverse lookup need not read the
// whole table. `entries` itself is left as it is; readers that do not know the index never see it.
//
// Layout, by chunks of 65536 rowids (chunk = rowid >> 16):
//   reverse_postings(chunk, gram, rowids)  every CJK character and every pair of adjacent CJK
//                                          characters, with the rowids holding it (low 16 bits,
//                                          ascending, delta-coded varints)
//   reverse_lengths(chunk, lengths)        one byte per rowid: length(word) + 1, 0 for NULL,
//                                          255 for 254 and longer
//   reverse_index(...)                     one row written last: the version and the counts the
//                                          reader checks before trusting the rest
//
// Builds the index in one transaction, replacing any earlier one. False with the reason when
// the file cannot carry it (no rowid table `entries`, an index of its own on `entries` that could
// change the scan's order, a write error); the file then keeps answering by the scan.
bool buildReverseIndex(sqlite3 *db, QString *error);
bool buildReverseIndex(QSqlDatabase &db, QString *error);

// What the index offers for one reverse query.
struct ReverseCandidates
{
    // False when the file has no usable index, the query has nothing it can narrow by, or the
    // index turned out damaged: the caller scans.
    bool usable = false;
    // Ascending rowids that include, for the scan's `translation LIKE '%q%' ORDER BY
    // length(word) LIMIT limit`, every row of its answer, so that the same statement restricted
    // to them returns the same rows in the same order. Empty: nothing matches.
    QList<qint64> rowids;
};

// Reads the index of one open dictionary file. Construct it after opening; it checks the marker
// once against the file and otherwise holds no state.
class ReverseIndexReader
{
public:
    ReverseIndexReader() = default;
    ReverseIndexReader(sqlite3 *db, qint64 entryCount);

    bool isUsable() const { return usable; }
    ReverseCandidates candidates(sqlite3 *db, const QString &query, int limit) const;

private:
    bool usable = false;
};

} // namespace pelorin
