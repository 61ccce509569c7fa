#include "db/time_key.h"

#include <limits>

namespace morva::db {
namespace {

std::string encode(std::int64_t sinceEpoch) {
    std::string key;
    utils::AppendBigEndian(key, static_cast<std::uint32_t>(sinceEpoch));
    return key;
}

}  // namespace

std::string TimeKey(platform::Timestamp at) {
    return encode(platform::ToUnix(at) - KeyEpoch);
}

std::string ClampedTimeKey(platform::Timestamp at) {
    return encode(utils::Clamp(platform::ToUnix(at) - KeyEpoch, 0, std::numeric_limits<std::uint32_t>::max()));
}

Result<std::int64_t> TimeOfKey(std::string_view key) {
    if (key.size() < sizeof(std::uint32_t)) return Fail("invalid key length for timestamped record");
    return KeyEpoch + utils::ReadBigEndian<std::uint32_t>(utils::StringToBytes(key));
}

Result<> ForEachInRange(Transaction& transaction, Bucket bucket, platform::Timestamp from, platform::Timestamp to,
                        const std::function<Result<>(std::int64_t, std::string_view)>& visit) {
    const std::int64_t last = platform::ToUnix(to);
    return transaction.Forward(bucket, ClampedTimeKey(from), [&](auto key, auto value) -> Result<bool> {
        const std::int64_t time = TRY(TimeOfKey(key));
        if (time > last) return false;
        TRY(visit(time, value));
        return true;
    });
}

Result<> ExpireEverySeries(Transaction& transaction, Table table, platform::Timestamp cutOff) {
    for (const std::string& series : TRY(transaction.SeriesOf(table))) {
        TRY(transaction.DeleteBefore({table, series}, ClampedTimeKey(cutOff)));
    }
    return {};
}

}  // namespace morva::db
