#pragma once

// Records are keyed by their time: four bytes, big-endian, so that byte order is time order.

#include <cstdint>
#include <string>
#include <string_view>

#include "db/store.h"
#include "platform/time.h"

namespace morva::db {

/// The Unix time of key 0: the start of 2022 at UTC+1.
inline constexpr std::int64_t KeyEpoch = 1640991600;

/// A time out of range wraps.
std::string TimeKey(platform::Timestamp at);

/// A time out of range gives the first or the last key.
std::string ClampedTimeKey(platform::Timestamp at);

/// The Unix time of a key; what follows its first four bytes does not count.
Result<std::int64_t> TimeOfKey(std::string_view key);

/// Visits the records from `from` through `to`, oldest first, with their Unix time.
Result<> ForEachInRange(Transaction& transaction, Bucket bucket, platform::Timestamp from, platform::Timestamp to,
                        const std::function<Result<>(std::int64_t time, std::string_view value)>& visit);

/// Deletes the records before `cutOff` in every series of the table.
Result<> ExpireEverySeries(Transaction& transaction, Table table, platform::Timestamp cutOff);

}  // namespace morva::db
