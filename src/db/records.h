#pragma once

// The logs of what has happened. Every operation is one transaction, and safe to use from any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/field.h"
#include "db/store.h"
#include "dtos/event.h"
#include "platform/clock.h"

namespace morva::db {

using EventRecord = dtos::Event;

class EventsRepository {
public:
    EventsRepository(Store& store, const platform::Clock& clock) : store(store), clock(clock) {}

    /// Stamps it with the present time.
    Result<EventRecord> Add(std::string_view type, std::string_view details);
    /// Newest first.
    Result<std::vector<EventRecord>> Read(int skip, int count) const;
    /// Oldest first, both ends included.
    Result<std::vector<EventRecord>> ReadRange(platform::Timestamp from, platform::Timestamp to) const;
    Result<> Expire(platform::Duration age);

private:
    Store& store;
    const platform::Clock& clock;
    std::atomic<std::uint8_t> counter = 0;  // tells the records of one second apart
};

struct AlarmRecord {
    std::int64_t Timestamp = 0;
    std::string Alarm;

    static constexpr auto Fields() {
        return std::tuple{Field(&AlarmRecord::Timestamp, "ts"), Field(&AlarmRecord::Alarm, "a").OmitEmpty()};
    }
};

class AlarmsRepository {
public:
    AlarmsRepository(Store& store, const platform::Clock& clock) : store(store), clock(clock) {}

    Result<> Add(std::string_view text);
    /// Newest first.
    Result<std::vector<AlarmRecord>> Read(int skip, int count) const;
    Result<> Expire(platform::Duration age);

private:
    Store& store;
    const platform::Clock& clock;
    std::atomic<std::uint8_t> counter = 0;  // tells the records of one second apart
};

/// How often and for how long something was active within a minute.
struct TimingRecord {
    std::int64_t Timestamp = 0;
    std::uint8_t Count = 0;
    std::uint8_t Seconds = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&TimingRecord::Timestamp, "ts"), Field(&TimingRecord::Count, "c"),
                          Field(&TimingRecord::Seconds, "s")};
    }
};

/// One series for each of "door", "cooling" and "ext_steam".
class TimingsRepository {
public:
    TimingsRepository(Store& store, const platform::Clock& clock) : store(store), clock(clock) {}

    /// Under the present time, not the record's.
    Result<> Add(std::string_view name, TimingRecord record);
    /// Oldest first.
    Result<std::vector<TimingRecord>> Read(std::string_view name, int skip, int count) const;
    /// Oldest first, both ends included.
    Result<std::vector<TimingRecord>> ReadRange(std::string_view name, platform::Timestamp from,
                                                platform::Timestamp to) const;
    Result<> ExpireAll(platform::Duration age);

private:
    Store& store;
    const platform::Clock& clock;
};

}  // namespace morva::db
