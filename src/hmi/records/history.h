#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hmi/records/graph.h"
#include "objects/clients.h"
#include "pubsub/pubsub.h"

namespace morva::hmi {

/// The methods with which browsers read the database. They are called on the dispatcher and do their reading on
/// `reads`, which must have stopped before this is destroyed. Times are Unix seconds.
class History {
public:
    History(dispatch::Dispatcher& dispatcher, dispatch::Executor& reads, const db::DB& database,
            pubsub::PubSub<MinuteRecord>& minuteRecords, Clients& clients);

private:
    using Int = std::int64_t;
    using Answer = ws::Deferred<ws::Payload>;
    /// Gives the answer, encoded.
    using Read = std::function<Result<ws::Payload>()>;

    Result<Answer> readGraphDays(Int level, Int numEvaps, bool includeSF, Int firstDay, Int dayCount,
                                 std::vector<std::uint32_t> digests);
    Result<Answer> readGraphEvents(Int firstDay, Int dayCount, std::vector<std::uint32_t> digests);
    Answer readPointLog(std::string series, Int from, Int to, bool edges);
    Answer readEvents(Int skip, Int count);
    Answer readEventsRange(Int from, Int to);
    Answer readTimingsRange(std::string name, Int from, Int to);
    Result<Answer> readMultiLog(Int from, Int to, Int numEvaps, bool excludeUnused, bool edges);
    Result<Answer> readMultiLogBinary(Int from, Int to, Int numEvaps, bool excludeUnused, bool edges);

    ws::Stream streamLogBinary(std::string series, Int from);
    Result<ws::Stream> streamMultiLogBinary2(Int from, Int numEvaps, bool includeSF);
    ws::Stream streamEvents(Int from);
    ws::Stream streamTimingsBinary(std::string name, Int from);

    Answer runGraphRead(std::string label, Read read);
    /// A stream of what `readPast` gives, followed by what has come on `live` since this call.
    ws::Stream afterPast(const ws::Stream& live, Read readPast);

    dispatch::Dispatcher& dispatcher;
    const platform::Clock& clock;
    dispatch::Executor& reads;
    const db::DB& database;
    pubsub::PubSub<MinuteRecord>& minuteRecords;
    ws::stream::Topics& topics;
};

}  // namespace morva::hmi
