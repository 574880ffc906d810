#pragma once

#include <QString>
#include <QtGlobal>

namespace pelorin {

// One row of the word book, fields in the order of the table's columns. An empty word means that
// no such word is stored. Times are seconds since the Unix epoch.
struct WordRecord
{
    QString word;
    QString phonetic;
    QString translation;
    QString definition;
    QString pos;
    QString note;
    QString examples;
    qint64 created_at = 0;
    qint64 updated_at = 0;
    int review_count = 0;
    qint64 last_reviewed = 0;
    double ease = 2.5;
    int interval_days = 0;
    int repetitions = 0;
    qint64 next_review = 0;   // due from this time on

    friend bool operator==(const WordRecord &, const WordRecord &) = default;
};

} // namespace pelorin
