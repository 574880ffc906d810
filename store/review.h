#pragma once

#include "store/wordrecord.h"

namespace pelorin {

// Spaced review: the first interval after "remembered" is 1 day, the second 6 days, then the
// previous interval times the ease. "Forgot" starts the word over with a one-day interval.
namespace Review {
inline constexpr qint64 SecondsPerDay = 86400;
inline constexpr int FirstIntervalDays = 1;
inline constexpr int SecondIntervalDays = 6;
inline constexpr int ForgotIntervalDays = 1;
// About a hundred years: without a bound a run of "remembered" answers grows the interval past
// anything meaningful and, a few answers later, past the range of an int.
inline constexpr int MaxIntervalDays = 36500;
inline constexpr double DefaultEase = 2.5;
inline constexpr double MinEase = 1.3;
inline constexpr double MaxEase = 3.0;
inline constexpr double RememberedEaseStep = 0.1;
inline constexpr double ForgotEaseStep = 0.2;
}

// The record after one answer given at `now`. Only the review columns and updated_at change.
// The record's ease is taken as stored; the word book reads anything below MinEase as DefaultEase.
WordRecord scheduleReview(WordRecord record, bool remembered, qint64 now);

} // namespace pelorin
