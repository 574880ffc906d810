#pragma once

#include "dict/dicttypes.h"

#include <QObject>

namespace pelorin {

// What the window looks words up through. Every failure comes back as a value: `open` reports
// through its result and the status text, `lookup` through LookupResult::message.
class IDictionaryEngine : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~IDictionaryEngine() override = default;

    virtual bool isReady() const = 0;
    virtual QString statusText() const = 0;
    virtual bool open(const QString &path) = 0;            // replaces any open database
    virtual LookupResult lookup(const QString &query) = 0;  // normalises the raw query first
};

} // namespace pelorin
