/*
 * Stores series of measurements under time keys, single values as eight-byte doubles in one table
 * and groups of values as four-byte floats in another. Writers build the key and bytes before they
 * open a transaction, so a time that cannot be stored fails early. Both range reads go through
 * `readSeries`, which decides what records belong to a range and passes raw bytes to a decoder.
 * Expiry and migration work on the stored keys, without decoding values.
 */
#include "db/point_log.h"

#include <bit>
#include <cmath>

#include "db/time_key.h"

namespace morva::db {
namespace {

using platform::Timestamp;

constexpr std::size_t singleSize = sizeof(float);

// Writes refuse a time before `KeyEpoch`, while reads and expiry take their bounds through the
// clamped form, so that an early bound is no failure there.
Result<std::string> pointKey(Timestamp at) {
    if (platform::ToUnix(at) < KeyEpoch) return Fail("Invalid ts");
    return TimeKey(at);
}

// The exact bits, high byte first: 1.0 becomes 3F F0 and six zero bytes. `StoreCompact` compares
// these bytes, so 0.0 and -0.0 count as different values.
std::string encodeDouble(double value) {
    std::string bytes;
    utils::AppendBigEndian(bytes, std::bit_cast<std::uint64_t>(value));
    return bytes;
}

Result<LogRecord> decodePoint(std::int64_t time, std::string_view value) {
    if (value.size() < sizeof(double)) return Fail("invalid value length for log record");
    const auto bits = utils::ReadBigEndian<std::uint64_t>(utils::StringToBytes(value));
    return LogRecord{platform::FromUnix(time), std::bit_cast<double>(bits)};
}

// The number of values follows from the length alone: 10 bytes give two, and the odd two bytes are
// ignored. Rounding takes away what the widening from float shows, so a stored 21.37 comes back as
// the double nearest to 21.37.
void decodeSingles(std::string_view value, std::vector<double>& numbers) {
    const utils::ByteView bytes = utils::StringToBytes(value);
    numbers.resize(bytes.size() / singleSize);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const double number = std::bit_cast<float>(utils::ReadBigEndian<std::uint32_t>(bytes, i * singleSize));
        numbers[i] = std::round(number * 100) / 100;
    }
}

/// Where a walk with edges begins: one record before `start`, unless one lies exactly there or none comes after.
Result<std::string> startWithEdge(Transaction& transaction, Bucket bucket, const std::string& start) {
    // The walk starts at `start` itself, so its first key is either equal or later. It stays false
    // when there is no record from there on, which is how a range past the last record comes out
    // empty.
    bool nextIsLater = false;
    TRY(transaction.Forward(bucket, start, [&](auto key, auto) {
        nextIsLater = key > start;
        return false;
    }));
    if (!nextIsLater) return start;

    // Stays as it is when nothing lies before the range.
    std::string earlier = start;
    TRY(transaction.Backward(bucket, start, [&](auto key, auto) {
        earlier = key;
        return false;
    }));
    return earlier;
}

Result<> readSeries(db::Store& store, Bucket bucket, Timestamp from, Timestamp to, bool edges,
                    const std::function<Result<>(std::int64_t time, std::string_view value)>& deliver) {
    return store.Read([&](Transaction& transaction) -> Result<> {
        if (!edges) return ForEachInRange(transaction, bucket, from, to, deliver);

        // With records at 10, 20, 30 and 40, a range from 15 to 25 starts at 10 and delivers 10,
        // 20 and 30. A range from 50 on finds nothing later, starts at 50 and delivers nothing.
        // Both walks run in the same transaction and so see the same records.
        const std::string start = TRY(startWithEdge(transaction, bucket, ClampedTimeKey(from)));
        bool first = true;
        return transaction.Forward(bucket, start, [&](auto key, auto value) -> Result<bool> {
            const std::int64_t time = TRY(TimeOfKey(key));
            const bool inRange = time <= platform::ToUnix(to);
            // The record that ends the walk is delivered too, as the right edge. If it is also the
            // first one, the whole range lies before the series and has no left edge to draw from,
            // so it is left out.
            if (inRange || !first) TRY(deliver(time, value));
            first = false;
            return inRange;
        });
    });
}

}  // namespace

Result<> PointLogRepository::Store(std::string_view series, Timestamp at, double value) {
    // A second value within the same second gets the same key and replaces the first.
    const std::string key = TRY(pointKey(at));
    return store.Write(
        [&](Transaction& transaction) { return transaction.Put({Table::PointLog, series}, key, encodeDouble(value)); });
}

Result<> PointLogRepository::StoreCompact(std::string_view series, Timestamp at, double value) {
    const Bucket bucket{Table::PointLog, series};
    const std::string key = TRY(pointKey(at));
    const std::string bytes = encodeDouble(value);

    return store.Write([&](Transaction& transaction) -> Result<> {
        std::vector<std::string> equalKeys;  // newest first
        // Looks at two records at most, and stops at the first one that differs. With 5 stored at
        // 10 and 20, a new 5 at 30 removes the record at 20 and leaves those at 10 and 30.
        TRY(transaction.Backward(bucket, std::nullopt, [&](auto storedKey, auto stored) {
            if (stored == bytes) equalKeys.emplace_back(storedKey);
            return stored == bytes && equalKeys.size() < 2;
        }));
        // Must come before the write: within one second the new key can equal the one removed
        // here, and the new record would be lost.
        if (equalKeys.size() == 2) TRY(transaction.Delete(bucket, equalKeys.front()));
        return transaction.Put(bucket, key, bytes);
    });
}

Result<LogRecord> PointLogRepository::GetNewest(std::string_view series) const {
    // This failure remains when the series is empty.
    Result<LogRecord> newest = Fail("record not found");
    TRY(store.Read([&](Transaction& transaction) {
        return transaction.Backward({Table::PointLog, series}, std::nullopt, [&](auto key, auto value) -> Result<bool> {
            // A value that does not decode makes `newest` itself the failure, which the last line
            // then returns.
            newest = decodePoint(TRY(TimeOfKey(key)), value);
            return false;
        });
    }));
    return newest;
}

Result<std::vector<LogRecord>> PointLogRepository::ReadRange(std::string_view series, Timestamp from,
                                                             std::optional<Timestamp> to, bool edges) const {
    std::vector<LogRecord> records;
    const auto collect = [&](std::int64_t time, std::string_view value) -> Result<> {
        records.push_back(TRY(decodePoint(time, value)));
        return {};
    };
    TRY(readSeries(store, {Table::PointLog, series}, from, to.value_or(clock.Wall()), edges, collect));
    return records;
}

Result<> PointLogRepository::StoreMulti(std::string_view series, Timestamp at, std::span<const double> values) {
    const std::string key = TRY(pointKey(at));
    std::string bytes;
    for (const double value : values)
        utils::AppendBigEndian(bytes, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
    return store.Write(
        [&](Transaction& transaction) { return transaction.Put({Table::MultiPointLogs, series}, key, bytes); });
}

Result<> PointLogRepository::ReadMultiRange(std::string_view series, Timestamp from, std::optional<Timestamp> to,
                                            bool edges, const OnValues& onValues) const {
    // One buffer serves all records, and each overwrites the one before it. A callback that keeps
    // the numbers has to copy them.
    std::vector<double> values;
    const auto deliver = [&](std::int64_t time, std::string_view value) {
        decodeSingles(value, values);
        return onValues(platform::FromUnix(time), values);
    };
    return readSeries(store, {Table::MultiPointLogs, series}, from, to.value_or(clock.Wall()), edges, deliver);
}

Result<> PointLogRepository::Expire(std::string_view series, platform::Duration age) {
    // Records before the cut-off go; one exactly `age` old stays.
    const std::string cutOff = ClampedTimeKey(platform::Add(clock.Wall(), -age));
    return store.Write(
        [&](Transaction& transaction) { return transaction.DeleteBefore({Table::PointLog, series}, cutOff); });
}

Result<> PointLogRepository::ExpireAll(platform::Duration age) {
    const Timestamp cutOff = platform::Add(clock.Wall(), -age);
    // Both tables share one cut-off and one transaction, so a failure in the second also undoes
    // the first.
    return store.Write([&](Transaction& transaction) -> Result<> {
        TRY(ExpireEverySeries(transaction, Table::PointLog, cutOff));
        return ExpireEverySeries(transaction, Table::MultiPointLogs, cutOff);
    });
}

Result<int> PointLogRepository::MigrateMultiLogToUnified() {
    constexpr Bucket oldBase{Table::MultiPointLogs, "default_6"};
    constexpr Bucket oldEvaporators{Table::MultiPointLogs, "evaps"};
    constexpr Bucket unified{Table::MultiPointLogs, MultiLog};
    constexpr std::size_t baseSize = 6 * singleSize;
    // The evaporators' records began with two values that are no temperatures of theirs.
    constexpr std::size_t droppedSize = 2 * singleSize;

    int migrated = 0;
    TRY(store.Write([&](Transaction& transaction) -> Result<> {
        TRY(transaction.Forward(oldBase, "", [&](std::string_view storedKey, std::string_view base) -> Result<bool> {
            if (base.size() < baseSize) return true;
            // Copied, since the write below moves the pages that the views point into.
            const std::string key(storedKey);
            std::string merged(base.substr(0, baseSize));
            // A record that the minute log already has at that time wins, and is not counted.
            if (TRY(transaction.Get(unified, key))) return true;

            const std::string evaporators = TRY(transaction.Get(oldEvaporators, key)).value_or("");
            if (evaporators.size() > droppedSize) {
                // Whole floats only, after the two dropped ones: 18 bytes give 16 - 8 = 8, two
                // values. A merged record then holds the six base values followed by these.
                merged.append(evaporators, droppedSize, evaporators.size() / singleSize * singleSize - droppedSize);
            }
            TRY(transaction.Put(unified, key, merged));
            ++migrated;
            return true;
        }));
        // The old series are cleared only in the transaction that copied from them, so a failure
        // leaves them whole. A second run finds them empty and returns 0.
        if (migrated == 0) return {};
        TRY(transaction.Clear(oldBase));
        return transaction.Clear(oldEvaporators);
    }));
    return migrated;
}

}  // namespace morva::db
