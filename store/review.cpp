#include "store/review.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// The previous interval times the ease, rounded with halves away from zero, at least one day and
// at most MaxIntervalDays. Worked out in double so that a huge stored interval cannot overflow.
int grownInterval(int days, double ease)
{
    const double grown = std::round(double(days) * ease);
    if (!(grown >= 1.0))
        return 1;
    if (grown > Review::MaxIntervalDays)
        return Review::MaxIntervalDays;
    return int(grown);
}

} // namespace

WordRecord scheduleReview(WordRecord record, bool remembered, qint64 now)
{
    record.last_reviewed = now;
    record.updated_at = now;
    record.review_count += 1;

    if (remembered) {
        const double ease = record.ease;
        int interval = 0;
        if (record.repetitions == 0)
            interval = Review::FirstIntervalDays;
        else if (record.repetitions == 1)
            interval = Review::SecondIntervalDays;
        else
            interval = grownInterval(record.interval_days, ease);
        record.interval_days = interval;
        record.repetitions += 1;
        record.next_review = now + qint64(interval) * Review::SecondsPerDay;
        // The interval above uses the ease from before this answer.
        record.ease = std::min(ease + Review::RememberedEaseStep, Review::MaxEase);
    } else {
        record.interval_days = Review::ForgotIntervalDays;
        record.repetitions = 0;
        record.next_review = now + qint64(Review::ForgotIntervalDays) * Review::SecondsPerDay;
        record.ease = std::max(record.ease - Review::ForgotEaseStep, Review::MinEase);
    }
    return record;
}

} // namespace pelorin
