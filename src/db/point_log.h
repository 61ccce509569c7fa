#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/store.h"
#include "platform/clock.h"

namespace morva::db {

/// The series of the minute log.
inline constexpr std::string_view MultiLog = "multilog";

struct LogRecord {
    platform::Timestamp Timestamp;
    double Value = 0;
};

/// Series of measured values, one record a second at most. Every operation is one transaction, and safe to use from
/// any thread.
///
/// Ranges include both ends, and reach to now when `to` is empty. With `edges`, the last record before the range and
/// the first after it come too, so that a graph's line reaches the sides; a range past the last record gives nothing.
class PointLogRepository {
public:
    /// The values are valid during the call. A failure ends the read.
    using OnValues = std::function<Result<>(platform::Timestamp at, std::span<const double> values)>;

    PointLogRepository(db::Store& store, const platform::Clock& clock) : store(store), clock(clock) {}

    Result<> Store(std::string_view series, platform::Timestamp at, double value);
    /// Of a run of equal values only the first and the latest are kept.
    Result<> StoreCompact(std::string_view series, platform::Timestamp at, double value);
    Result<LogRecord> GetNewest(std::string_view series) const;
    Result<std::vector<LogRecord>> ReadRange(std::string_view series, platform::Timestamp from,
                                             std::optional<platform::Timestamp> to, bool edges) const;

    /// Several values to a record, in single precision.
    Result<> StoreMulti(std::string_view series, platform::Timestamp at, std::span<const double> values);
    /// Hands over each record as it is read, rounded to two decimals.
    Result<> ReadMultiRange(std::string_view series, platform::Timestamp from, std::optional<platform::Timestamp> to,
                            bool edges, const OnValues& onValues) const;

    /// One series of single values.
    Result<> Expire(std::string_view series, platform::Duration age);
    Result<> ExpireAll(platform::Duration age);

    /// Merges the two series of older versions into the minute log. Returns the number of records that it gained.
    Result<int> MigrateMultiLogToUnified();

private:
    db::Store& store;
    const platform::Clock& clock;
};

}  // namespace morva::db
