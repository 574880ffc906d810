#pragma once

#include <QString>

namespace pelorin {

// One term: how source, wherever it occurs in a text, is to be translated.
struct TermEntry
{
    QString source;
    QString target;
    QString note;
};

} // namespace pelorin
