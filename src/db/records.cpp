/*
 * Keeps three logs in time order: events as JSON, alarms as plain text and timings as two bytes,
 * the last split into named series. The time of a record is found only in its key, and each
 * decoder gets it back from there. Events and alarms are written through `add`, which lets several
 * share a second, while timings use `put` and keep one. Reading by page and by range is shared,
 * with the decoder passed in as a function.
 */
#include "db/records.h"

#include "codec/json.h"
#include "db/time_key.h"

namespace morva::db {
namespace {

// The stored form of an event. It has no time of its own, because the key carries it.
struct EventValue {
    std::string Type;
    std::string Details;

    static constexpr auto Fields() {
        return std::tuple{Field(&EventValue::Type, "t"), Field(&EventValue::Details, "d").OmitEmpty()};
    }
};

template <class Record>
using Decoder = Result<Record> (*)(std::int64_t time, std::string_view value);

Result<EventRecord> decodeEvent(std::int64_t time, std::string_view value) {
    EventValue stored = TRY(codec::FromJson<EventValue>(value));
    return EventRecord{time, std::move(stored.Type), std::move(stored.Details)};
}

Result<AlarmRecord> decodeAlarm(std::int64_t time, std::string_view value) {
    return AlarmRecord{time, std::string(value)};
}

// The count, then the seconds. The casts keep bytes above 127 positive: a stored 200 reads as 200
// where `char` is signed, too.
Result<TimingRecord> decodeTiming(std::int64_t time, std::string_view value) {
    if (value.size() != 2) return Fail("invalid value length for timing record");
    return TimingRecord{time, static_cast<std::uint8_t>(value[0]), static_cast<std::uint8_t>(value[1])};
}

enum class Order { OldestFirst, NewestFirst };

// Needs a `count` of at least 1, which the callers check: the limit is tested after a record is
// added, so 0 would still give one. With records 1 to 9, newest first, a skip of 2 and a count of
// 3 give 7, 6 and 5.
template <class Record>
Result<std::vector<Record>> readPage(Store& store, Bucket bucket, Order order, int skip, int count,
                                     Decoder<Record> decode) {
    std::vector<Record> records;
    const auto collect = [&](std::string_view key, std::string_view value) -> Result<bool> {
        // Skipped records are neither decoded nor checked, so a damaged one among them does not
        // fail the page.
        if (skip > 0) {
            --skip;
            return true;
        }
        records.push_back(TRY(decode(TRY(TimeOfKey(key)), value)));
        return std::ssize(records) < count;
    };
    TRY(store.Read([&](Transaction& transaction) {
        return order == Order::OldestFirst ? transaction.Forward(bucket, "", collect)
                                           : transaction.Backward(bucket, std::nullopt, collect);
    }));
    return records;
}

// Sets no limit on the number of records; one that does not decode fails the whole read.
template <class Record>
Result<std::vector<Record>> readRange(Store& store, Bucket bucket, platform::Timestamp from, platform::Timestamp to,
                                      Decoder<Record> decode) {
    std::vector<Record> records;
    TRY(store.Read([&](Transaction& transaction) {
        return ForEachInRange(transaction, bucket, from, to,
                              [&](std::int64_t time, std::string_view value) -> Result<> {
                                  records.push_back(TRY(decode(time, value)));
                                  return {};
                              });
    }));
    return records;
}

Result<> put(Store& store, Bucket bucket, std::string_view key, std::string_view value) {
    return store.Write([&](Transaction& transaction) { return transaction.Put(bucket, key, value); });
}

/// Under the time key and the next free counter byte: a program that started in the same second as the one before it
/// begins its count anew, and must not replace what that one recorded. When all 256 are taken, the next one is reused.
Result<> add(Store& store, Bucket bucket, platform::Timestamp now, std::atomic<std::uint8_t>& counter,
             std::string_view value) {
    const std::string time = TimeKey(now);
    // Search and write share a transaction, so no other writer can take the free key in between.
    return store.Write([&](Transaction& transaction) -> Result<> {
        std::string key;
        for (int tries = 0; tries < 256; ++tries) {
            // The counter wraps from 255 to 0, so 256 tries visit each byte once, wherever the
            // count stands. After a restart within a second that already holds bytes 0 and 1, the
            // third try finds 2 free.
            key = time + static_cast<char>(counter++);
            if (!TRY(transaction.Get(bucket, key))) break;
        }
        return transaction.Put(bucket, key, value);
    });
}

// A key of the cut-off second with a counter byte behind it sorts after the bare time key, so
// records of that second stay.
Result<> expire(Store& store, Bucket bucket, platform::Timestamp cutOff) {
    return store.Write(
        [&](Transaction& transaction) { return transaction.DeleteBefore(bucket, ClampedTimeKey(cutOff)); });
}

}  // namespace

Result<EventRecord> EventsRepository::Add(std::string_view type, std::string_view details) {
    // Read once, so that the returned record bears the same second as the stored key.
    const platform::Timestamp now = clock.Wall();
    const EventValue value{std::string(type), std::string(details)};
    TRY(add(store, {Table::Events}, now, counter, TRY(codec::ToJson(value))));
    return EventRecord{platform::ToUnix(now), value.Type, value.Details};
}

Result<std::vector<EventRecord>> EventsRepository::Read(int skip, int count) const {
    if (skip < 0 || count < 1) return Fail("invalid args to ReadEvents");
    return readPage(store, {Table::Events}, Order::NewestFirst, skip, count, decodeEvent);
}

Result<std::vector<EventRecord>> EventsRepository::ReadRange(platform::Timestamp from, platform::Timestamp to) const {
    return readRange(store, {Table::Events}, from, to, decodeEvent);
}

Result<> EventsRepository::Expire(platform::Duration age) {
    return expire(store, {Table::Events}, platform::Add(clock.Wall(), -age));
}

Result<> AlarmsRepository::Add(std::string_view text) {
    return add(store, {Table::Alarms}, clock.Wall(), counter, text);
}

Result<std::vector<AlarmRecord>> AlarmsRepository::Read(int skip, int count) const {
    if (skip < 0 || count < 1) return Fail("invalid args to ReadAlarms");
    return readPage(store, {Table::Alarms}, Order::NewestFirst, skip, count, decodeAlarm);
}

Result<> AlarmsRepository::Expire(platform::Duration age) {
    return expire(store, {Table::Alarms}, platform::Add(clock.Wall(), -age));
}

Result<> TimingsRepository::Add(std::string_view name, TimingRecord record) {
    // The record's own timestamp is not stored. A second record of that name within the same
    // second replaces the first.
    const std::string value{static_cast<char>(record.Count), static_cast<char>(record.Seconds)};
    return put(store, {Table::Timings, name}, TimeKey(clock.Wall()), value);
}

Result<std::vector<TimingRecord>> TimingsRepository::Read(std::string_view name, int skip, int count) const {
    if (skip < 0 || count < 1) return Fail("invalid args to ReadTimings");
    // Counted from the oldest record, unlike events and alarms: a skip of 0 gives the start of the
    // series.
    return readPage(store, {Table::Timings, name}, Order::OldestFirst, skip, count, decodeTiming);
}

Result<std::vector<TimingRecord>> TimingsRepository::ReadRange(std::string_view name, platform::Timestamp from,
                                                               platform::Timestamp to) const {
    return readRange(store, {Table::Timings, name}, from, to, decodeTiming);
}

Result<> TimingsRepository::ExpireAll(platform::Duration age) {
    // Taken once, so that all the series are cut at the same moment.
    const platform::Timestamp cutOff = platform::Add(clock.Wall(), -age);
    return store.Write(
        [&](Transaction& transaction) { return ExpireEverySeries(transaction, Table::Timings, cutOff); });
}

}  // namespace morva::db
