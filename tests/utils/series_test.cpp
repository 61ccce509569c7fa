/*
 * Checks the helpers that condense samples over time: a time-windowed average, a summer bounded by
 * count, and a ring buffer with ranges and trends. Time is passed in with each sample, so no clock
 * is needed and the window edges can be hit exactly.
 */
#include <cmath>

#include "platform/time.h"
#include "support/testing.h"
#include "utils/average.h"
#include "utils/time_series.h"

namespace morva::testing {
namespace {

using utils::OutlierFilterMethod;
using utils::TimeSeriesBuffer;
using utils::TrendDirection;

constexpr platform::Time start;

/// One sample a second.
TimeSeriesBuffer filled(int capacity, std::initializer_list<double> values) {
    TimeSeriesBuffer buffer(capacity);
    platform::Time at = start;
    // The time advances before the push, so the first sample lies at start + 1 s.
    for (const double value : values) buffer.Push(value, at += 1s);
    return buffer;
}

TEST(Average, ASampleLeavesTheWindowAtItsEdge) {
    utils::Average average;
    average.SetWindow(10s);
    EXPECT_EQ(average.Update(1, start), 1);
    EXPECT_EQ(average.Update(2, start + 5s), 1.5);
    // The first sample is now exactly 10 s old and no longer counts: (2 + 3) / 2 = 2.5. A negative
    // window keeps just the newest sample, dropping even one of the same time.
    EXPECT_EQ(average.Update(3, start + 10s), 2.5);
    average.SetWindow(-1s);
    EXPECT_EQ(average.Update(7, start + 10s), 7);
}

TEST(Summer, KeepsTheNewestValues) {
    utils::Summer bounded(3);
    utils::Summer unbounded;
    for (const double value : {1, 4, 2, 3}) {
        bounded.Add(value);
        unbounded.Add(value);
    }
    // The 1 has been pushed out, leaving 4, 2 and 3; the unbounded one averages all four, 10 / 4.
    EXPECT_THAT((std::vector{bounded.Min(), bounded.Average(), bounded.Max()}), ElementsAre(2, 3, 4));
    EXPECT_EQ(unbounded.Average(), 2.5);
    bounded.Reset();
    EXPECT_THAT((std::vector{bounded.Min(), bounded.Average(), bounded.Max()}), Each(IsNan()));
}

TEST(Summer, ALoweredLimitDropsOneOldValueForEachNewOne) {
    utils::Summer summer;
    for (const double value : {1, 2, 3, 4, 5}) summer.Add(value);
    summer.SetMaxItems(2);
    // Drops the 1 and adds the 6, so five values remain, 2 to 6, despite the limit of 2.
    summer.Add(6);
    EXPECT_EQ(summer.Len(), 5);
    EXPECT_EQ(summer.Min(), 2);
}

TEST(TimeSeries, TheRingForgetsTheOldestAndRoundsItsOldestHalfUp) {
    const TimeSeriesBuffer buffer = filled(3, {100, -100, 5, 9, 1});
    EXPECT_TRUE(buffer.IsFull());
    EXPECT_EQ(buffer.Oldest()->Value, 5);
    EXPECT_EQ(buffer.Newest()->Value, 1);
    // The ring holds 5, 9 and 1. Half of three rounds up to two, so the oldest half is 5 and 9 and
    // leaves out the 1.
    EXPECT_THAT((std::vector{buffer.Min(), buffer.Max(), buffer.MinInOldestHalf(), buffer.MaxInOldestHalf()}),
                ElementsAre(1, 9, 5, 9));
    // Both ends belong to the range: the samples at 3 s and 4 s.
    EXPECT_THAT(buffer.Range(start + 3s, start + 4s), SizeIs(2));
}

TEST(TimeSeries, WithoutCapacityItHoldsNothing) {
    for (const int capacity : {0, -5}) {
        const TimeSeriesBuffer buffer = filled(capacity, {1, 2});
        EXPECT_FALSE(buffer.IsFull());
        EXPECT_FALSE(buffer.Newest());
        EXPECT_EQ(buffer.MaxInOldestHalf(), 0);
        EXPECT_EQ(buffer.Trend({}).FilteredCount, 0);
    }
}

TEST(TimeSeries, TheTrendIsThatOfTheSamplesWithoutOutliers) {
    // The good samples fall by 0.1 a second. NAN leaves a gap in time, so the slope is right only
    // if taken over the timestamps; the 50 alone turns the unfiltered trend upwards.
    const TimeSeriesBuffer buffer = filled(10, {1, 0.9, NAN, 0.7, 0.6, 0.5, 50});
    EXPECT_EQ(buffer.Trend({.SlopeThreshold = 0.05}).Direction, TrendDirection::Rising);
    for (const auto method : {OutlierFilterMethod::InterquartileRange, OutlierFilterMethod::ZScore}) {
        const auto trend =
            buffer.Trend({.OutlierFilterMethod = method, .SlopeThreshold = 0.05, .OutlierThreshold = 1.5});
        EXPECT_EQ(trend.Direction, TrendDirection::Falling);
        EXPECT_NEAR(trend.Slope, -0.1, 1e-9);
        EXPECT_NEAR(trend.Confidence, 1, 1e-9);
        EXPECT_EQ(trend.FilteredCount, 5);
    }
    // NAN does not count, so fewer than seven points remain and no slope is computed.
    EXPECT_EQ(buffer.Trend({.MinDataPoints = 7}).Slope, 0);
}

}  // namespace
}  // namespace morva::testing
