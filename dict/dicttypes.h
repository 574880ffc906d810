#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace pelorin {

// One dictionary entry as stored in the `entries` table. NULL columns read as empty strings;
// `examples` stays empty when the database has no such column.
struct DictEntry
{
    QString word;
    QString phonetic;
    QString translation;
    QString definition;
    QString pos;
    QString exchange;
    QString examples;

    friend bool operator==(const DictEntry &, const DictEntry &) = default;
};

// The answer to every lookup. `found` is true exactly when `entries` is not empty; otherwise
// `message` says why (not found, empty query, dictionary not ready, SQL error).
struct LookupResult
{
    bool found = false;
    QString query;              // the normalised query; may be empty
    QString message;
    QList<DictEntry> entries;   // in the order the query returned them
    bool reverse = false;       // Chinese meaning -> English headwords
};

// Registers both types by their qualified names, for queued signals.
void registerDictMetaTypes();

} // namespace pelorin

Q_DECLARE_METATYPE(pelorin::DictEntry)
Q_DECLARE_METATYPE(pelorin::LookupResult)
