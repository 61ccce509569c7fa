#pragma once

// Whole days of history for the graph page. A browser keeps the days it has seen and sends their digests, so that an
// unchanged day costs a few bytes. The builders read the database, so they are not for the dispatcher.

#include <cstdint>
#include <string>
#include <vector>

#include "codec/value.h"
#include "db/db.h"
#include "hmi/records/minute_record.h"

namespace morva::hmi {

/// UTC days, counted from 1970-01-01.
struct GraphDays {
    std::int64_t First = 0;
    std::int64_t Count = 0;
    /// One for each day, 0 where the browser holds none; or empty.
    std::vector<std::uint32_t> Digests;
};

struct GraphDaysRequest {
    /// 0: every minute; 1 and 2: the extremes of each 5 and 30 minutes.
    std::size_t Level = 0;
    GraphLayout Layout;
    GraphDays Days;
};

Result<GraphDaysRequest> ValidateGraphDaysRequest(std::int64_t level, std::int64_t numEvaps, bool includeSF,
                                                  GraphDays days, std::int64_t now);
Result<> ValidateGraphEventsRequest(const GraphDays& days);

Result<utils::Bytes> BuildGraphDays(const db::DB& database, const GraphDaysRequest& request, std::int64_t now);

struct GraphEventsDay {
    std::int64_t Day = 0;
    std::uint32_t Digest = 0;
    bool NotModified = false;
    /// Each the time and the type, and for an alarm its code.
    std::vector<codec::Value::Array> Events;

    static constexpr auto Fields() {
        using Self = GraphEventsDay;
        return std::tuple{Field(&Self::Day, "day"), Field(&Self::Digest, "digest"),
                          Field(&Self::NotModified, "notModified").OmitEmpty(), Field(&Self::Events, "ev").OmitEmpty()};
    }
};

struct GraphEvents {
    std::int64_t AsOf = 0;
    std::vector<GraphEventsDay> Days;

    static constexpr auto Fields() {
        return std::tuple{Field(&GraphEvents::AsOf, "asOf"), Field(&GraphEvents::Days, "days")};
    }
};

Result<GraphEvents> BuildGraphEvents(const db::DB& database, const GraphDays& days, std::int64_t now);

/// The minute records of a range, shaped to a layout.
Result<Rows> ReadGraphRows(const db::DB& database, GraphLayout layout, platform::Timestamp from,
                           std::optional<platform::Timestamp> to, bool edges);

}  // namespace morva::hmi
