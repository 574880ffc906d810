#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

// Wall-clock time of one measured run.
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Median, min and max of one benchmark's repeated measurements.
struct Stats
{
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Stats statsOf(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}
