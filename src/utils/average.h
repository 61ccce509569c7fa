#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace morva::utils {

/// The mean of the samples within a sliding time window. Used from one thread.
class Average {
public:
    using Time = std::chrono::steady_clock::time_point;

    /// Takes effect at the next sample. With no window, the mean is the newest sample.
    void SetWindow(std::chrono::nanoseconds length) { window = length; }

    /// Adds a sample and returns the mean.
    double Update(double value, Time now);

private:
    struct Sample {
        double Value;
        Time At;
    };

    std::deque<Sample> samples;
    std::chrono::nanoseconds window{};
};

/// The most recent values of a series. Mean and extremes of none are NaN. Used from one thread.
class Summer {
public:
    /// With 0 or less it keeps every value.
    explicit Summer(int maxItems = 0) : maxItems(maxItems) {}

    /// Takes effect at the next value.
    void SetMaxItems(int count) { maxItems = count; }

    void Add(double value);
    void Reset() { values.clear(); }

    double Average() const;
    double Min() const;
    double Max() const;
    bool Empty() const { return values.empty(); }
    bool IsFull() const { return maxItems > 0 && values.size() >= static_cast<std::size_t>(maxItems); }
    std::size_t Len() const { return values.size(); }

private:
    int maxItems;
    std::deque<double> values;
};

}  // namespace morva::utils
