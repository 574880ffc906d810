#pragma once

#include "store/termentry.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace pelorin {

class GlossaryIndex;

// The user's term base: an SQLite table of terms (source unique regardless of ASCII letter
// case), the glossary of the terms a text contains, and CSV import and export. GUI thread
// only; failures are reported by results and the status text, never thrown.
class TermBase : public QObject
{
    Q_OBJECT

public:
    TermBase();
    ~TermBase() override;

    // Opens or creates the database; a second call replaces the connection.
    bool open(const QString &path);
    bool isOpen() const { return opened; }
    QString statusText() const { return status; }

    // Inserts the term (fields trimmed; source and target required), or replaces target and
    // note of the term with the same source while keeping the source's stored letter case.
    bool upsert(const TermEntry &entry);
    // Deletes the term with this source, in any letter case; true also when none matched.
    bool remove(const QString &source);
    // Every term, longest source first, equal lengths in case-insensitive order.
    QList<TermEntry> all() const;
    int count() const;

    // Lines "source => target" for every term the text contains, in the order of all(), joined
    // by line feeds; empty when none does. A term with a CJK ideograph or a space matches as a
    // case-insensitive substring; any other term only as a whole word, case-insensitively.
    // The terms are indexed once and the index kept until the table changes.
    QString glossaryFor(const QString &text) const;

    // A plain comma-separated file, "source,target[,note…]" a line: no quoting (double quotes
    // are deleted), lines starting with '#' and header rows skipped wherever they stand. Returns
    // true when at least one row was stored; otherwise fills *error (may be null).
    bool importCsv(const QString &path, QString *error);
    // The header "source,target,note" and one line per term, fields as they are.
    bool exportCsv(const QString &path, QString *error) const;

Q_SIGNALS:
    void changed();

private:
    bool storeTerm(const TermEntry &entry);
    void setCountStatus();
    enum Notes { WithNotes, WithoutNotes };
    QList<TermEntry> readTerms(Notes notes, bool *ok) const;
    qint64 dataVersion() const;
    const GlossaryIndex &currentGlossary() const;

    QString connectionName;
    QString databasePath;
    QString status;
    bool opened = false;

    // Rebuilt at the first glossaryFor after a write through this store (stale) or through any
    // other connection to the file (SQLite's data_version moved on).
    mutable std::unique_ptr<GlossaryIndex> glossary;
    mutable bool glossaryStale = true;
    mutable qint64 glossaryVersion = -1;
};

// Whether term matches in text by the glossary's rules (see TermBase::glossaryFor).
bool termOccursIn(const QString &term, const QString &text);

} // namespace pelorin
