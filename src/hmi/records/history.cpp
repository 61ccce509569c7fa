/*
 * Answers browsers' requests for stored data. Arguments that need checking are checked on the
 * dispatcher, then the reading and encoding are queued on `reads` as a closure with its own copies
 * of the arguments. Single answers go through runGraphRead, which times and logs them. Streams go
 * through afterPast: the live source is started first, the past is read, and back on the
 * dispatcher the past is sent before the live items. Cancelling such a stream cancels its live
 * source too.
 */
#include "hmi/records/history.h"

#include "state/event_log.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

using platform::FromUnix;
using utils::Bytes;

/// A clock that has been set back leaves records in the future, which a live view should show all the same.
constexpr auto lookAhead = 24h;

struct PointRecord {
    std::string Timestamp;
    double Value = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&PointRecord::Timestamp, "Timestamp"), Field(&PointRecord::Value, "Value")};
    }
};

struct MultiLogQuery {
    std::int64_t From;
    /// 0 or less is now.
    std::int64_t To;
    GraphLayout Layout;
    /// Without the heat and steam duties.
    bool ExcludeUnused;
    bool Edges;
};

// A failure passes through as it is, so an error is never encoded as data.
template <class T>
Result<ws::Payload> encoded(const Result<T>& result) {
    return result ? ws::ToPayload(*result) : Fail(result.error());
}

// Unlike ReadGraphRows, this goes by position: short records are filled up with zeros and long
// ones are cut to the layout. In a layout of 12 values, a record of 9 gains three zeros.
Result<Rows> readPadded(const db::DB& database, const MultiLogQuery& query) {
    const auto to = query.To > 0 ? std::optional(FromUnix(query.To)) : std::nullopt;
    Rows rows(query.Layout.ValueCount() - (query.ExcludeUnused ? 2 : 0));
    std::vector<double> row;
    const auto add = [&](platform::Timestamp at, std::span<const double> values) {
        row.assign(values.begin(), values.end());
        row.resize(query.Layout.ValueCount());
        // After the resize, so that the duty columns exist even for a short record. It has to
        // remove as many columns as the width above leaves out, since the row is then copied into
        // one of that width.
        if (query.ExcludeUnused) row.erase(row.begin() + HeatDuty, row.begin() + BaseColumns);
        std::ranges::copy(row, rows.Add(platform::ToUnix(at)).begin());
        return Result<>();
    };
    TRY(database.PointLog.ReadMultiRange(db::MultiLog, FromUnix(query.From), to, query.Edges, add));
    return rows;
}

/// Row by row: all 100 days at once as a codec::Value would take ten times the memory of the text.
Result<ws::Payload> asJson(const Rows& rows) {
    std::string json = "[";
    for (std::size_t row = 0; row < rows.Count(); ++row) {
        MinuteRecord record{rows.Time(row)};
        for (std::size_t column = 0; column < rows.Width(); ++column) record.Values.push_back(rows.At(row, column));
        // The comma goes before each record but the first, so no rows give "[]".
        json += (row > 0 ? "," : "") + TRY(codec::ToJson(record));
    }
    return ws::Payload{ws::Payload::Kind::Json, std::move(json += ']')};
}

}  // namespace

History::History(dispatch::Dispatcher& dispatcher, dispatch::Executor& reads, const db::DB& database,
                 pubsub::PubSub<MinuteRecord>& minuteRecords, Clients& clients)
    : dispatcher(dispatcher),
      clock(dispatcher.Clock()),
      reads(reads),
      database(database),
      minuteRecords(minuteRecords),
      topics(clients.Topics) {
    // These names are what browsers call, so they have to stay when a member function is renamed.
    ws::Methods& methods = clients.Methods;
    methods.HookInvoke("ReadGraphDays", *this, &History::readGraphDays);
    methods.HookInvoke("ReadGraphEvents", *this, &History::readGraphEvents);
    methods.HookInvoke("ReadPointLog", *this, &History::readPointLog);
    methods.HookInvoke("ReadEvents", *this, &History::readEvents);
    methods.HookInvoke("ReadEventsRange", *this, &History::readEventsRange);
    methods.HookInvoke("ReadTimingsRange", *this, &History::readTimingsRange);
    methods.HookInvoke("ReadMultiLog", *this, &History::readMultiLog);
    methods.HookInvoke("ReadMultiLogBinary", *this, &History::readMultiLogBinary);
    methods.HookInvoke("StreamLogBinary", *this, &History::streamLogBinary);
    methods.HookInvoke("StreamMultiLogBinary2", *this, &History::streamMultiLogBinary2);
    methods.HookInvoke("StreamEvents", *this, &History::streamEvents);
    methods.HookInvoke("StreamTimingsBinary", *this, &History::streamTimingsBinary);
}

Result<History::Answer> History::readGraphDays(Int level, Int numEvaps, bool includeSF, Int firstDay, Int dayCount,
                                               std::vector<std::uint32_t> digests) {
    // A bad request fails here, before it takes up the executor.
    const GraphDaysRequest request = TRY(
        ValidateGraphDaysRequest(level, numEvaps, includeSF, {firstDay, dayCount, std::move(digests)}, clock.Unix()));
    // The clock is asked again when the read starts, which can be later if other reads are
    // waiting, so the time in the reply fits its data.
    return runGraphRead(fmt::format("level {}, {} day(s) from {}", level, dayCount, firstDay),
                        [this, request] { return encoded(BuildGraphDays(database, request, clock.Unix())); });
}

Result<History::Answer> History::readGraphEvents(Int firstDay, Int dayCount, std::vector<std::uint32_t> digests) {
    const GraphDays days{firstDay, dayCount, std::move(digests)};
    TRY(ValidateGraphEventsRequest(days));
    return runGraphRead(fmt::format("events, {} day(s) from {}", dayCount, firstDay),
                        [this, days] { return encoded(BuildGraphEvents(database, days, clock.Unix())); });
}

History::Answer History::readPointLog(std::string series, Int from, Int to, bool edges) {
    return runGraphRead("ReadPointLog", [=, this]() -> Result<ws::Payload> {
        // Only 0 leaves the end open here, while readMultiLog does so for negative values too.
        const auto until = to == 0 ? std::nullopt : std::optional(FromUnix(to));
        const auto records = TRY(database.PointLog.ReadRange(series, FromUnix(from), until, edges));
        const platform::Zone zone = clock.LocalZone();
        std::vector<PointRecord> points;
        // The offset keeps apart the hour that repeats when summer time ends: 02:30:00+02:00, then
        // 02:30:00+01:00.
        for (const auto& [at, value] : records) points.push_back({zone.Format("%Y-%m-%dT%H:%M:%S%Ez", at), value});
        return ws::ToPayload(points);
    });
}

History::Answer History::readEvents(Int skip, Int count) {
    return runGraphRead("ReadEvents",
                        [=, this] { return encoded(database.Events.Read(utils::ToInt(skip), utils::ToInt(count))); });
}

History::Answer History::readEventsRange(Int from, Int to) {
    return runGraphRead("ReadEventsRange",
                        [=, this] { return encoded(database.Events.ReadRange(FromUnix(from), FromUnix(to))); });
}

History::Answer History::readTimingsRange(std::string name, Int from, Int to) {
    return runGraphRead("ReadTimingsRange",
                        [=, this] { return encoded(database.Timings.ReadRange(name, FromUnix(from), FromUnix(to))); });
}

Result<History::Answer> History::readMultiLog(Int from, Int to, Int numEvaps, bool excludeUnused, bool edges) {
    const MultiLogQuery query{from, to, TRY(GraphLayout::Checked(numEvaps, false)), excludeUnused, edges};
    return runGraphRead("ReadMultiLog",
                        [this, query]() -> Result<ws::Payload> { return asJson(TRY(readPadded(database, query))); });
}

// The same rows as readMultiLog gives, in the compact encoding instead of JSON.
Result<History::Answer> History::readMultiLogBinary(Int from, Int to, Int numEvaps, bool excludeUnused, bool edges) {
    const MultiLogQuery query{from, to, TRY(GraphLayout::Checked(numEvaps, false)), excludeUnused, edges};
    return runGraphRead("ReadMultiLogBinary", [this, query]() -> Result<ws::Payload> {
        return ws::ToPayload(EncodeMultiLogCompact(TRY(readPadded(database, query))));
    });
}

ws::Stream History::streamLogBinary(std::string series, Int from) {
    // The topic is started before the read is queued, so points published in the meantime follow
    // the past instead of being lost. A point that is also stored in that time can come twice.
    return afterPast(topics.Start("log:" + series), [=, this]() -> Result<ws::Payload> {
        const auto records = TRY(database.PointLog.ReadRange(series, FromUnix(from), std::nullopt, true));
        Bytes batch;
        // All past points form one item, which is sent even when it is empty.
        for (const auto& [at, value] : records) EncodeLogCompact(batch, platform::ToUnix(at), value);
        return ws::ToPayload(batch);
    });
}

Result<ws::Stream> History::streamMultiLogBinary2(Int from, Int numEvaps, bool includeSF) {
    const GraphLayout layout = TRY(GraphLayout::Checked(numEvaps, includeSF));
    const ws::Stream live("multilog");
    // Shared, because the cancel handler has to keep the subscription alive after this method
    // returns. When a browser cancels its stream, afterPast cancels `live`, and that unsubscribes.
    const auto subscription = std::make_shared<pubsub::Subscription>(
        minuteRecords.Subscribe("StreamMultiLogBinary2", dispatcher, [live, layout](const MinuteRecord& record) {
            // Shaped in the same way as the past in ReadGraphRows, so both parts of the stream
            // have the same columns.
            Rows rows(layout.ValueCount());
            layout.ShapeMultiLogRecord(rows, record.Timestamp, record.Values);
            live.Send(EncodeMultiLogCompact(rows));
        }));
    live.OnCancel([subscription] { subscription->Unsubscribe(); });

    return afterPast(live, [=, this]() -> Result<ws::Payload> {
        return ws::ToPayload(
            EncodeMultiLogCompact(TRY(ReadGraphRows(database, layout, FromUnix(from), std::nullopt, true))));
    });
}

ws::Stream History::streamEvents(Int from) {
    return afterPast(topics.Start(std::string(EventLog::Topic)), [=, this] {
        // The end of the range is taken when the read runs, not when the browser asked.
        return encoded(database.Events.ReadRange(FromUnix(from), clock.Wall() + lookAhead));
    });
}

ws::Stream History::streamTimingsBinary(std::string name, Int from) {
    return afterPast(topics.Start("timing:" + name), [=, this]() -> Result<ws::Payload> {
        const auto records = TRY(database.Timings.ReadRange(name, FromUnix(from), clock.Wall() + lookAhead));
        Bytes batch;
        for (const auto& [at, count, seconds] : records) EncodeSingleTiming(batch, at, count, seconds);
        return ws::ToPayload(batch);
    });
}

// Returns at once; the browser's answer follows when `read` has run on the executor.
History::Answer History::runGraphRead(std::string label, Read read) {
    return ws::Defer<ws::Payload>(reads, [this, label = std::move(label), read = std::move(read)] {
        // Taken inside the task, so time spent waiting for the executor isn't counted.
        const platform::Time began = clock.Now();
        Result<ws::Payload> answer = read();
        // A failure is logged and still returned. Of the successes only binary answers are logged.
        if (!answer) {
            Logf("[graph] {} failed: {}", label, answer.error());
        } else if (answer->Is == ws::Payload::Kind::Binary) {
            Logf("[graph] {}: {} bytes in {}", label, answer->Data.size(),
                 utils::FormatDuration(std::chrono::round<std::chrono::milliseconds>(clock.Since(began))));
        }
        return answer;
    });
}

ws::Stream History::afterPast(const ws::Stream& live, Read readPast) {
    // A stream of its own stands before `live`, so that no live item gets out before the past.
    const ws::Stream stream("history");
    stream.OpenWithFirstItem();
    stream.OnCancel([live] { live.Cancel(); });
    const auto begin = [stream, live](const Result<ws::Payload>& past) {
        // Without its past the stream ends with the error, and `live` is never attached.
        if (!past) return stream.Abort(past.error());
        stream.Send(*past);
        live.Attach([stream](const ws::Payload& item) { stream.Send(item); }, [](const Result<>&) {});
    };
    ws::Defer<ws::Payload>(reads, std::move(readPast))
        .Shared()
        ->Listen([&dispatcher = dispatcher, begin](Result<ws::Payload> past) {
            // The read runs on the executor, but the streams are used on the dispatcher, so the
            // result is handed over. `begin` holds both streams by value, which keeps them usable
            // until this has run.
            dispatcher.Post([begin, past = std::move(past)] { begin(past); });
        });
    return stream;
}

}  // namespace morva::hmi
