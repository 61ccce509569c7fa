#include "utils/time_series.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace morva::utils {
namespace {

using Samples = std::vector<TimeSeriesEntry>;

template <class Term>
double sum(const Samples& samples, Term term) {
    double total = 0;
    for (const TimeSeriesEntry& sample : samples) total += std::invoke(term, sample);
    return total;
}

template <class Term>
double mean(const Samples& samples, Term term) {
    return sum(samples, term) / static_cast<double>(samples.size());
}

double square(double value) {
    return value * value;
}

void dropBeyondQuartiles(Samples& samples, double factor) {
    Samples sorted = samples;
    std::ranges::sort(sorted, {}, &TimeSeriesEntry::Value);
    const double q1 = sorted[sorted.size() / 4].Value;
    const double q3 = sorted[3 * sorted.size() / 4].Value;
    const double margin = factor * (q3 - q1);
    std::erase_if(samples,
                  [&](const auto& sample) { return sample.Value < q1 - margin || sample.Value > q3 + margin; });
}

void dropBeyondDeviations(Samples& samples, double factor) {
    const double centre = mean(samples, &TimeSeriesEntry::Value);
    const double deviation =
        std::sqrt(mean(samples, [&](const auto& sample) { return square(sample.Value - centre); }));
    if (deviation == 0) return;
    std::erase_if(samples, [&](const auto& sample) { return std::abs((sample.Value - centre) / deviation) > factor; });
}

void fitLine(const Samples& samples, TrendResult& result) {
    const auto x = [start = samples.front().Timestamp](const TimeSeriesEntry& sample) {
        return std::chrono::duration<double>(sample.Timestamp - start).count();
    };
    const double meanX = mean(samples, x);
    const double meanY = mean(samples, &TimeSeriesEntry::Value);

    const double spreadX = sum(samples, [&](const auto& sample) { return square(x(sample) - meanX); });
    if (spreadX != 0) {
        result.Slope =
            sum(samples, [&](const auto& sample) { return (sample.Value - meanY) * (x(sample) - meanX); }) / spreadX;
    }

    const double total = sum(samples, [&](const auto& sample) { return square(sample.Value - meanY); });
    const double residual = sum(samples, [&](const auto& sample) {
        return square(sample.Value - (meanY + result.Slope * (x(sample) - meanX)));
    });
    if (total != 0) result.Confidence = std::max(0.0, 1 - residual / total);
}

}  // namespace

std::string_view String(TrendDirection direction) {
    return direction == TrendDirection::Rising ? "Rising" : direction == TrendDirection::Falling ? "Falling" : "Stable";
}

TimeSeriesBuffer::TimeSeriesBuffer(int capacity) : entries(std::max(capacity, 0)) {}

void TimeSeriesBuffer::Push(double value, Time timestamp) {
    if (entries.empty()) return;
    entries[(oldest + size) % entries.size()] = {value, timestamp};
    if (IsFull()) {
        oldest = (oldest + 1) % entries.size();
    } else {
        ++size;
    }
}

std::optional<TimeSeriesEntry> TimeSeriesBuffer::Oldest() const {
    return IsEmpty() ? std::nullopt : std::optional(at(0));
}

std::optional<TimeSeriesEntry> TimeSeriesBuffer::Newest() const {
    return IsEmpty() ? std::nullopt : std::optional(at(size - 1));
}

Samples TimeSeriesBuffer::Range(Time from, Time to) const {
    Samples samples;
    for (std::size_t i = 0; i < size; ++i) {
        if (from <= at(i).Timestamp && at(i).Timestamp <= to) samples.push_back(at(i));
    }
    return samples;
}

double TimeSeriesBuffer::minOfOldest(std::size_t count) const {
    double result = IsEmpty() ? 0 : at(0).Value;
    for (std::size_t i = 1; i < count; ++i) result = std::min(result, at(i).Value);
    return result;
}

double TimeSeriesBuffer::maxOfOldest(std::size_t count) const {
    double result = IsEmpty() ? 0 : at(0).Value;
    for (std::size_t i = 1; i < count; ++i) result = std::max(result, at(i).Value);
    return result;
}

TrendResult TimeSeriesBuffer::Trend(const TrendOptions& options) const {
    if (Size() < options.MinDataPoints) return {};

    Samples samples = All();
    std::erase_if(samples, [](const auto& sample) { return std::isnan(sample.Value); });

    constexpr std::size_t fewestToFilter = 4;
    if (samples.size() >= fewestToFilter) {
        if (options.OutlierFilterMethod == OutlierFilterMethod::InterquartileRange) {
            dropBeyondQuartiles(samples, options.OutlierThreshold);
        } else if (options.OutlierFilterMethod == OutlierFilterMethod::ZScore) {
            dropBeyondDeviations(samples, options.OutlierThreshold);
        }
    }

    TrendResult result{.FilteredCount = static_cast<int>(samples.size())};
    if (result.FilteredCount < std::max(options.MinDataPoints, 2)) return result;

    fitLine(samples, result);
    if (std::abs(result.Slope) > options.SlopeThreshold) {
        result.Direction = result.Slope > 0 ? TrendDirection::Rising : TrendDirection::Falling;
    }
    return result;
}

}  // namespace morva::utils
