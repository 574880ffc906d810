#pragma once

#include <QString>

namespace pelorin {

// One dictionary entry as the dictionary returns it. A NULL column reads as an empty string.
struct DictEntry
{
    QString word;
    QString phonetic;
    QString translation;
    QString definition;
    QString pos;
    QString exchange;
    QString examples;
};

} // namespace pelorin
