#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace morva::utils {

struct TimeSeriesEntry {
    double Value = 0;
    std::chrono::steady_clock::time_point Timestamp;
};

enum class OutlierFilterMethod { None, InterquartileRange, ZScore };

struct TrendOptions {
    int MinDataPoints = 0;
    utils::OutlierFilterMethod OutlierFilterMethod = utils::OutlierFilterMethod::None;
    /// A slope up to this, per second, counts as stable.
    double SlopeThreshold = 0;
    /// In interquartile ranges or standard deviations.
    double OutlierThreshold = 0;
};

enum class TrendDirection { Stable, Rising, Falling };

std::string_view String(TrendDirection direction);

struct TrendResult {
    TrendDirection Direction = TrendDirection::Stable;
    double Slope = 0;  // per second
    /// The coefficient of determination, 0 to 1.
    double Confidence = 0;
    /// The samples that were left after filtering.
    int FilteredCount = 0;
};

/// A ring of the most recent samples, allocated once. Extremes of no samples are 0. Used from one thread.
class TimeSeriesBuffer {
public:
    using Time = std::chrono::steady_clock::time_point;

    /// With 0 or less it holds nothing.
    explicit TimeSeriesBuffer(int capacity = 0);

    /// Overwrites the oldest sample when full.
    void Push(double value, Time timestamp);
    void Reset() { oldest = size = 0; }

    int Capacity() const { return static_cast<int>(entries.size()); }
    int Size() const { return static_cast<int>(size); }
    bool IsFull() const { return size > 0 && size == entries.size(); }
    bool IsEmpty() const { return size == 0; }

    std::optional<TimeSeriesEntry> Oldest() const;
    std::optional<TimeSeriesEntry> Newest() const;

    /// Oldest first.
    std::vector<TimeSeriesEntry> All() const { return Range(Time::min(), Time::max()); }
    /// Both ends included.
    std::vector<TimeSeriesEntry> Range(Time from, Time to) const;

    double Min() const { return minOfOldest(size); }
    double Max() const { return maxOfOldest(size); }
    double MinInOldestHalf() const { return minOfOldest((size + 1) / 2); }
    double MaxInOldestHalf() const { return maxOfOldest((size + 1) / 2); }

    /// The least-squares line through the samples that are numbers and no outliers.
    TrendResult Trend(const TrendOptions& options) const;

private:
    const TimeSeriesEntry& at(std::size_t index) const { return entries[(oldest + index) % entries.size()]; }
    double minOfOldest(std::size_t count) const;
    double maxOfOldest(std::size_t count) const;

    std::vector<TimeSeriesEntry> entries;
    std::size_t oldest = 0;
    std::size_t size = 0;
};

}  // namespace morva::utils
