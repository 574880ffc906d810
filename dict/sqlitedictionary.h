#pragma once

#include "dict/idictionaryengine.h"
#include "dict/reverseindex.h"

class QSqlDatabase;

namespace pelorin {

// The dictionary as an SQLite file in the ECDICT `entries` layout, opened read-only. Each
// instance has its own named connection, looked up by name in every operation; all calls come
// from the thread that created the instance.
class SqliteDictionary : public IDictionaryEngine
{
    Q_OBJECT

public:
    explicit SqliteDictionary(QObject *parent = nullptr);
    ~SqliteDictionary() override;

    bool isReady() const override;
    QString statusText() const override;
    bool open(const QString &path) override;
    LookupResult lookup(const QString &query) override;

    // Closes and unregisters the connection; the window calls it before an import replaces
    // the file.
    void close();

    QString connectionName() const;
    QString path() const { return dbPath; }
    bool examplesAvailable() const { return hasExamplesColumn; }

private:
    LookupResult exactLookup(QSqlDatabase &db, const QString &q) const;
    LookupResult reverseLookup(QSqlDatabase &db, const QString &q) const;
    bool readReverse(QSqlDatabase &db, const QString &restriction, const QString &pattern, QList<DictEntry> *entries,
                     QString *error) const;
    QString columnList() const;

    QString dbPath;
    QString status = QStringLiteral("词典未加载");
    bool ready = false;
    bool hasExamplesColumn = false;
    // The file's own reverse index when it is complete; otherwise reverse lookups scan.
    ReverseIndexReader reverseIndex;
};

} // namespace pelorin
