/*
 * Turns days of stored history into replies that a browser can compare with what it holds. The
 * validators check the numbers a browser sends, and the builders then rely on those bounds when
 * they pick a level or narrow a count to a byte. A day's graph rows are grouped into buckets at
 * the coarse levels, reduced and encoded into one body, while its events are listed. In both cases
 * a CRC-32 over the day's content decides whether the content is sent.
 */
#include "hmi/records/graph.h"

#include <algorithm>

#include "platform/crypto.h"

namespace morva::hmi {
namespace {

using utils::AppendLittleEndian;
using utils::Bytes;

struct Level {
    std::int64_t BucketSeconds;
    std::int64_t MaxDays;
};
// Indexed by the level of a request; a width of 0 leaves the rows as they are. Six days of 300 s
// make at most 1728 buckets, 32 days of 1800 s at most 1536.
constexpr std::array<Level, 3> levels{{{0, 2}, {300, 6}, {1800, 32}}};
constexpr std::int64_t maxEventDays = 32;

constexpr std::uint8_t replyFormat = 1;

/// A record of the last few seconds may still be on its way to the database.
constexpr std::int64_t settleSeconds = 5;
constexpr std::int64_t dayFinishedAfterSeconds = 60;

struct Day {
    std::int64_t Start;

    explicit Day(std::int64_t number) : Start(number * SecondsPerDay) {}
    platform::Timestamp From() const { return platform::FromUnix(Start); }
    platform::Timestamp To() const { return platform::FromUnix(Start + SecondsPerDay - 1); }
};

// `First` has to fit 32 bits because the reply carries day numbers in that width; this also keeps
// the arithmetic on days and seconds far from overflow.
Result<> validateDays(const GraphDays& days, std::int64_t maxCount) {
    if (days.Count <= 0 || days.Count > maxCount) return Fail("invalid day count {}", days.Count);
    if (!days.Digests.empty() && std::ssize(days.Digests) != days.Count) return Fail("digests don't match the days");
    if (!std::in_range<std::int32_t>(days.First)) return Fail("invalid first day {}", days.First);
    return {};
}

// A digest of 0 means that the browser holds nothing, so a day whose own digest comes out as 0 is
// sent every time.
bool isHeld(const GraphDays& days, std::size_t index, std::uint32_t digest) {
    return digest != 0 && index < days.Digests.size() && days.Digests[index] == digest;
}

/// Rows `First` up to `End` fall into the bucket that ends at `EndTime`.
struct Bucket {
    std::size_t First;
    std::size_t End;
    std::int64_t EndTime;
};

// Rows have to be in ascending time, as each is compared with the last bucket only; stretches
// without rows get no bucket. With a width of 300, second 300 of the day gives (299 / 300 + 1) *
// 300 = 300, and second 301 gives 600. `width` must not be 0.
std::vector<Bucket> bucketsOf(const Rows& rows, Day day, std::int64_t width) {
    std::vector<Bucket> buckets;
    for (std::size_t row = 0; row < rows.Count(); ++row) {
        // A record covers the minute before its time, so one on a bucket's end is still that bucket's.
        const std::int64_t endTime =
            day.Start + (std::max<std::int64_t>(rows.Time(row) - day.Start - 1, 0) / width + 1) * width;
        if (buckets.empty() || buckets.back().EndTime != endTime) buckets.push_back({row, row, endTime});
        ++buckets.back().End;
    }
    return buckets;
}

/// One column of one bucket, without its missing values.
struct Summary {
    double Lowest = Missing;
    double Highest = Missing;
    bool HighestFirst = false;
    double Sum = 0;
};

// A new extreme is the later of the two, so it sets their order anew: 5, 3 gives highest first,
// and a following 8 turns that round. Of equal values the first counts. Without values both
// extremes stay Missing, but the sum is 0.
Summary summarise(const Rows& rows, const Bucket& bucket, std::size_t column) {
    Summary summary;
    for (std::size_t row = bucket.First; row < bucket.End; ++row) {
        const double value = rows.At(row, column);
        if (value == Missing) continue;
        summary.Sum += value;
        if (summary.Lowest == Missing) {
            summary.Lowest = summary.Highest = value;
        } else if (value < summary.Lowest) {
            summary.Lowest = value;
            summary.HighestFirst = true;
        } else if (value > summary.Highest) {
            summary.Highest = value;
            summary.HighestFirst = false;
        }
    }
    return summary;
}

/// Each bucket's extremes in the order in which they happened, so that a peak stays visible in a coarse graph.
Rows envelopeRows(const Rows& rows, const std::vector<Bucket>& buckets) {
    Rows envelope(rows.Width());
    std::vector<double> later(rows.Width());
    for (const Bucket& bucket : buckets) {
        // A bucket's two rows carry the times of its first and last record, not those of the
        // extremes, which can differ by column.
        const std::span<double> earlier = envelope.Add(rows.Time(bucket.First));
        for (std::size_t column = 0; column < rows.Width(); ++column) {
            const Summary summary = summarise(rows, bucket, column);
            earlier[column] = summary.HighestFirst ? summary.Highest : summary.Lowest;
            later[column] = summary.HighestFirst ? summary.Lowest : summary.Highest;
        }
        // A bucket of one record has equal extremes, so one row is enough. `earlier` is no longer
        // used when the second row is added.
        if (bucket.End - bucket.First > 1) std::ranges::copy(later, envelope.Add(rows.Time(bucket.End - 1)).begin());
    }
    return envelope;
}

// A bucket without duty values gets a sum of 0. Without buckets, as at level 0, the table is
// empty.
Rows dutySums(const Rows& rows, const std::vector<Bucket>& buckets) {
    Rows sums(2);
    for (const Bucket& bucket : buckets) {
        sums.Add(bucket.EndTime, {summarise(rows, bucket, HeatDuty).Sum, summarise(rows, bucket, SteamDuty).Sum});
    }
    return sums;
}

// Sums first, then the largest single values: records of 2 with 30 s and 1 with 50 s give 3, 80,
// 2, 50.
Rows aggregateTimings(const Rows& timings, const std::vector<Bucket>& buckets) {
    Rows totals(4);
    for (const Bucket& bucket : buckets) {
        const Summary counts = summarise(timings, bucket, 0);
        const Summary seconds = summarise(timings, bucket, 1);
        totals.Add(bucket.EndTime, {counts.Sum, seconds.Sum, counts.Highest, seconds.Highest});
    }
    return totals;
}

Result<Rows> readTimings(const db::DB& database, std::string_view series, Day day) {
    const std::vector<db::TimingRecord> records = TRY(database.Timings.ReadRange(series, day.From(), day.To()));
    Rows rows(2);
    for (const auto& record : records) rows.Add(record.Timestamp, {double(record.Count), double(record.Seconds)});
    return rows;
}

void appendBlock(Bytes& out, const Bytes& block) {
    AppendLittleEndian<std::uint32_t>(out, block.size());
    out.insert(out.end(), block.begin(), block.end());
}

// The blocks are the minute rows, the duty sums and one for each timing series, at every level.
// The digest is taken over these bytes, so a change to their order or encoding makes browsers
// fetch again the days they hold.
Result<Bytes> buildGraphDayBody(const db::DB& database, const GraphDaysRequest& request, Day day) {
    const std::int64_t width = levels.at(request.Level).BucketSeconds;
    const bool raw = width == 0;
    Bytes body;

    const Rows rows = TRY(ReadGraphRows(database, request.Layout, day.From(), day.To(), false));
    const std::vector<Bucket> buckets = raw ? std::vector<Bucket>() : bucketsOf(rows, day, width);
    appendBlock(body, EncodeMultiLogCompact(raw ? rows : envelopeRows(rows, buckets)));
    appendBlock(body, EncodeMultiLogCompact(dutySums(rows, buckets)));

    for (const std::string_view series : TimingSeries) {
        const Rows timings = TRY(readTimings(database, series, day));
        // Timings have times of their own and so need their own buckets. bucketsOf is reached only
        // at the coarse levels, where the width isn't 0.
        appendBlock(body,
                    EncodeMultiLogCompact(raw ? timings : aggregateTimings(timings, bucketsOf(timings, day, width))));
    }
    return body;
}

}  // namespace

Result<GraphDaysRequest> ValidateGraphDaysRequest(std::int64_t level, std::int64_t numEvaps, bool includeSF,
                                                  GraphDays days, std::int64_t now) {
    if (level < 0 || level >= std::ssize(levels)) return Fail("invalid level {}", level);
    TRY(validateDays(days, levels[level].MaxDays));
    const GraphLayout layout = TRY(GraphLayout::Checked(numEvaps, includeSF));
    // Buckets of a running day could still change. A day that ends at second 86400 is served from
    // 86460 on.
    if (level > 0 && Day(days.First + days.Count).Start > now - dayFinishedAfterSeconds) {
        return Fail("coarse levels are only served for finished days");
    }
    return GraphDaysRequest{static_cast<std::size_t>(level), layout, std::move(days)};
}

Result<> ValidateGraphEventsRequest(const GraphDays& days) {
    return validateDays(days, maxEventDays);
}

Result<Bytes> BuildGraphDays(const db::DB& database, const GraphDaysRequest& request, std::int64_t now) {
    const GraphDays& days = request.Days;
    Bytes reply{replyFormat, static_cast<std::uint8_t>(request.Level),
                static_cast<std::uint8_t>(request.Layout.ValueCount())};
    EncodeTimestamp5Bytes(reply, now - settleSeconds);
    reply.push_back(days.Count);
    for (std::int64_t i = 0; i < days.Count; ++i) {
        // Built even for a day that the browser holds, as the digest comes from it: this saves
        // sending, not reading.
        Bytes body = TRY(buildGraphDayBody(database, request, Day(days.First + i)));
        const std::uint32_t digest = platform::Crc32(utils::BytesToString(body));
        const bool notModified = isHeld(days, i, digest);
        // Cleared after the digest, which is sent in either case; the block that follows then has
        // length 0.
        if (notModified) body.clear();

        AppendLittleEndian<std::uint32_t>(reply, days.First + i);
        reply.push_back(notModified);
        AppendLittleEndian(reply, digest);
        appendBlock(reply, body);
    }
    return reply;
}

Result<GraphEvents> BuildGraphEvents(const db::DB& database, const GraphDays& days, std::int64_t now) {
    GraphEvents reply{now - settleSeconds};
    for (std::int64_t i = 0; i < days.Count; ++i) {
        GraphEventsDay& entry = reply.Days.emplace_back(GraphEventsDay{days.First + i});
        const Day day(entry.Day);
        const std::vector<db::EventRecord> events = TRY(database.Events.ReadRange(day.From(), day.To()));
        for (const db::EventRecord& event : events) {
            // Details of other events are neither sent nor digested, so a change in them leaves
            // the day unmodified.
            const std::string_view code = event.Type == "alarm" ? event.Details : std::string_view();
            entry.Events.push_back({event.Timestamp, event.Type});
            if (!code.empty()) entry.Events.back().emplace_back(code);
            // The digest runs on from event to event. The zero bytes mark where a field ends, so
            // the same characters split differently give another line.
            const std::string line = fmt::format("{1}{0}{2}{0}{3}\n", '\0', event.Timestamp, event.Type, code);
            entry.Digest = platform::Crc32(line, entry.Digest);
        }
        entry.NotModified = isHeld(days, i, entry.Digest);
        if (entry.NotModified) entry.Events.clear();
    }
    return reply;
}

Result<Rows> ReadGraphRows(const db::DB& database, GraphLayout layout, platform::Timestamp from,
                           std::optional<platform::Timestamp> to, bool edges) {
    Rows rows(layout.ValueCount());
    TRY(database.PointLog.ReadMultiRange(db::MultiLog, from, to, edges, [&](auto at, std::span<const double> values) {
        layout.ShapeMultiLogRecord(rows, platform::ToUnix(at), values);
        return Result<>();
    }));
    return rows;
}

}  // namespace morva::hmi
