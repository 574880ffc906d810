#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace pelorin {

// What a history row records; stored in the kind column. Other codes read as Translate.
namespace HistoryKind {
enum : int { Translate = 0, Lookup = 1, Examples = 2 };
}

// One row of the history table.
struct HistoryItem
{
    qint64 id = 0;          // larger is newer
    int kind = HistoryKind::Translate;
    QString source;
    QString result;
    qint64 created_at = 0;  // seconds since the epoch, UTC
};

// The local record of translations, lookups and example sentences: one SQLite table holding
// the newest 2000 rows. GUI thread only; every call is synchronous and reports failure by its
// result and the status text.
class LocalHistory : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxRows = 2000;
    static constexpr int maxSourceLength = 2000;
    static constexpr int maxResultLength = 8000;

    LocalHistory();
    ~LocalHistory() override;

    // Opens or creates the database; a second call replaces the connection.
    bool open(const QString &path);
    bool isOpen() const { return opened; }
    QString statusText() const { return status; }

    // Stores one row (source trimmed, at most 2000 characters; result at most 8000) and drops
    // everything but the newest 2000 rows. A blank source is refused without a signal.
    bool add(int kind, const QString &source, const QString &result);
    QList<HistoryItem> recent(int limit) const;
    int count() const;
    bool clear();

    // Writes the newest 2000 rows to path as JSON, or, with a non-empty pass phrase, as the
    // encrypted "PNH1" container. The pass phrase only derives the key and is kept nowhere.
    // On failure fills *error (may be null) with a Chinese text.
    bool exportTo(const QString &path, const QString &passphrase, QString *error) const;

Q_SIGNALS:
    void changed();

private:
    void setCountStatus();

    QString connectionName;
    QString databasePath;
    QString status;
    bool opened = false;
};

} // namespace pelorin
