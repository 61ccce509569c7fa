/*
 * Condenses door records into one weighted sample per hour, files the samples by local weekday and
 * hour, and picks the coming hour whose expected traffic lies furthest below its weekday's usual
 * level. QuietestHour answers from the records it holds; when they are outdated it starts a read
 * and returns empty. The read runs on the reads pool without touching a member, and its result is
 * posted back to the dispatcher, where the held records are replaced. A predictor is built from
 * them anew for each answer.
 */
#include "sm/storage/ice/traffic.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sm/storage/ice/records.h"
#include "sm/storage/mean.h"
#include "utils/fault.h"

namespace morva::sm::storage::ice {
namespace {

platform::Timestamp hourOf(platform::Timestamp at) {
    return std::chrono::floor<std::chrono::hours>(at);
}

platform::Timestamp hourOf(const db::TimingRecord& record) {
    return hourOf(platform::FromUnix(record.Timestamp));
}

// Halves the weight every seven days: a sample 14 days old counts 0.25.
double ageWeight(double ageSeconds) {
    constexpr double halfLifeDays = 7;
    return std::exp(-std::numbers::ln2 * (ageSeconds / 86400) / halfLifeDays);
}

}  // namespace

DoorTrafficPredictor::DoorTrafficPredictor(std::span<const db::TimingRecord> door, platform::Timestamp now,
                                           platform::Zone localZone)
    : zone(std::move(localZone)) {
    // Stopping at the first future hour and grouping by equal hours both rely on the time order.
    // The inner loop takes at least the record that set the hour, so the outer loop moves on.
    for (auto record = door.begin(); record != door.end() && hourOf(*record) <= now;) {
        const platform::Timestamp hour = hourOf(*record);
        Sample sample{.Weight = ageWeight(platform::ToSeconds(now - hour))};
        for (; record != door.end() && hourOf(*record) == hour; ++record) {
            sample.Openings += record->Count;
            sample.OpenSeconds += record->Seconds;
        }
        const platform::Civil local = zone.ToCivil(hour);
        Weekday& day = weekdays.at(local.Weekday());
        day.AllHours.push_back(sample);
        day.ByHour.at(local.Hour).push_back(sample);
    }
}

TrafficScore DoorTrafficPredictor::ScoreAt(platform::Timestamp at) const {
    constexpr std::size_t minWeekdaySamples = 12;
    constexpr double trustedHourSamples = 3;
    constexpr double deviationFloor = 1e-6;

    const platform::Civil local = zone.ToCivil(at);
    const Weekday& day = weekdays.at(local.Weekday());
    // The neutral score of 0 still competes in the search: it beats hours busier than usual and
    // loses to quieter ones.
    if (day.AllHours.size() < minWeekdaySamples) return {};

    const Bucket& hour = day.ByHour.at(local.Hour);
    // With two samples the trust is 2/3: an hour averaging 3 openings on a weekday averaging 6 is
    // expected to have 4, which at a deviation of 2 scores -1.
    const double trust = std::min(1.0, static_cast<double>(hour.size()) / trustedHourSamples);
    const auto deviations = [&](double Sample::* metric) {
        const Statistics usual = robustStatistics(day.AllHours, metric);
        const double expected = trust * robustStatistics(hour, metric).Average + (1 - trust) * usual.Average;
        return usual.StdDev > deviationFloor ? (expected - usual.Average) / usual.StdDev : 0;
    };
    const double score = 0.6 * deviations(&Sample::Openings) + 0.4 * deviations(&Sample::OpenSeconds);
    // No hour compares as quieter than one whose score is no number, so that one would win as soon as it came first.
    if (!std::isfinite(score)) return {};
    return {.Score = score, .Source = trust == 1 ? "weekday-hour" : "weekday"};
}

// The values are held to their 10th and 90th percentile: one door left open must not colour a whole weekday.
DoorTrafficPredictor::Statistics DoorTrafficPredictor::robustStatistics(const Bucket& samples,
                                                                        double Sample::* metric) {
    std::vector<double> values;
    for (const Sample& sample : samples) values.push_back(sample.*metric);
    const double low = Percentile(values, 0.1);
    const double high = Percentile(values, 0.9);
    const auto held = [&](const Sample& sample) { return utils::Clamp(sample.*metric, low, high); };

    Mean mean;
    for (const Sample& sample : samples) mean.Add(held(sample), sample.Weight);
    Mean squares;
    for (const Sample& sample : samples) squares.Add(std::pow(held(sample) - mean.Value(), 2), sample.Weight);
    return {mean.Value(), std::sqrt(squares.Value())};
}

std::optional<QuietHour> SelectLeastTrafficTime(const DoorTrafficPredictor& predictor, platform::Timestamp start,
                                                platform::Timestamp end) {
    std::optional<QuietHour> best;
    // From 10:20 to 13:10 the candidates are 11, 12 and 13 o'clock.
    for (platform::Timestamp hour = std::chrono::ceil<std::chrono::hours>(start); hour <= end; hour += 1h) {
        const TrafficScore traffic = predictor.ScoreAt(hour);
        if (!best || traffic.Score < best->Traffic.Score) best = {hour, traffic};
    }
    return best;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    // For 1, 2, 3, 4 and p = 0.9 the position is 2.7, which gives 0.3 * 3 + 0.7 * 4 = 3.7.
    const double position = p * static_cast<double>(values.size() - 1);
    const double lower = std::floor(position);
    const double fraction = position - lower;
    return values.at(utils::ToInt(lower)) * (1 - fraction) + values.at(utils::ToInt(std::ceil(position))) * fraction;
}

std::optional<Result<QuietHour>> QuietHours::QuietestHour(platform::Timestamp latest) {
    const platform::Timestamp now = context.Clock.Wall();
    // The traffic of this very hour counts, so the records have to be read in it.
    if (!traffic || !SameClock(traffic->WallLead, WallLead(context.Clock)) || hourOf(traffic->Until) != hourOf(now)) {
        read();
        return std::nullopt;
    }
    // A failed read is kept like a good one: its error is repeated until the hour changes or the
    // clock steps.
    if (!traffic->Door) return Result<QuietHour>(Fail(traffic->Door.error()));

    const DoorTrafficPredictor predictor(*traffic->Door, now, context.Clock.LocalZone());
    if (const auto quietest = SelectLeastTrafficTime(predictor, now, latest)) return Result<QuietHour>(*quietest);
    return Result<QuietHour>(Fail("no feasible candidate defrost times"));
}

void QuietHours::read() {
    if (std::exchange(reading, true)) return;
    auto taken = lifetime.Bind([this](Traffic& read) {
        reading = false;
        traffic = std::move(read);
    });
    // Both stamps date from the order, so if the hour turns before the result arrives, the next
    // call reads again.
    Traffic order{.WallLead = WallLead(context.Clock), .Until = context.Clock.Wall(), .Door = Fail("not read")};
    reads.Post([&persist = context.Persist, &dispatcher = dispatcher, read = std::move(order), taken]() mutable {
        // A failure becomes the result, so that `taken` still runs and clears `reading`; otherwise
        // no further read could start.
        if (const Result<> ran = utils::Guard("storage", [&] { read.Door = ReadDoorTraffic(persist, read.Until); });
            !ran) {
            read.Door = Fail(ran.error());
        }
        dispatcher.Post([taken, read = std::move(read)]() mutable { taken(read); });
    });
}

}  // namespace morva::sm::storage::ice
