#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "codec/field.h"
#include "dtos/settings.h"
#include "files/file.h"
#include "platform/clock.h"
#include "pubsub/pubsub.h"
#include "sm/alarm/code.h"
#include "utils/file.h"

namespace morva::files {
class Store;
}

namespace morva::sm::alarm {

/// One occurrence of an alarm. Times are Unix seconds.
struct Entry {
    alarm::Code Code{};
    std::int64_t Start = 0;
    /// When it ended or was acknowledged; 0 while it lasts.
    std::int64_t End = 0;
    /// The room's climate when it was raised; empty when it was raised before the first valid reading.
    std::optional<float> T;
    std::optional<float> H;
    std::string Dev;
    std::string Text;
    /// When it was acknowledged while its fault lasted; 0 until then. It stays listed, silent, until the fault ends.
    /// Only the screens are told: the file keeps such an alarm in the history, without an end.
    std::int64_t Ack = 0;

    static constexpr auto Fields() {
        return std::tuple{Field(&Entry::Code, "code"),
                          Field(&Entry::Start, "start"),
                          Field(&Entry::End, "end").OmitEmpty(),
                          Field(&Entry::Ack, "ack").JsonOnly().OmitEmpty(),
                          Field(&Entry::T, "t").OmitEmpty(),
                          Field(&Entry::H, "h").OmitEmpty(),
                          Field(&Entry::Dev, "dev"),
                          Field(&Entry::Text, "text").OmitEmpty()};
    }
};

struct Options {
    /// What the alarm concerns, where one code may stand for several faults at once (the records, a file).
    std::string Device;
    std::string Text;
    /// When the alarm began, if not now.
    std::optional<platform::Timestamp> Time;
};

inline Options WithText(std::string text) {
    return {.Text = std::move(text)};
}

inline Options WithTime(platform::Timestamp start) {
    return {.Time = start};
}

/// The cabinet's alarms, kept across restarts. An alarm is active, then ended but still listed, and goes into the
/// history when it is acknowledged. A held alarm, whose fault the store knows to last, is silenced by an
/// acknowledgement instead: it stays listed as active and acknowledged, and goes into the history when its fault ends.
/// Safe to use from any thread.
class Store {
public:
    /// Newly saved settings are taken up on `executor`.
    Store(const Path& dataDir, files::Store& files, diskwrite::Writer& writer, dispatch::Executor& executor,
          const platform::Clock& clock);

    /// Reads the settings and the alarms of the last run, before any is raised.
    void Load();

    /// Raises the alarm unless it is active already or inhibited.
    void Set(Code code, const Options& options = {});
    /// Ends it; it stays listed until it is acknowledged.
    void Clear(Code code, std::string_view device = {});
    /// Clear without the log line.
    void Reset(Code code);
    /// For a fault that is a state, which is told only when it begins and ends (a silent module, a dead probe, the
    /// records in memory, a file or folder of the card named as the device): raised while it holds, ended when it no
    /// longer does. Acknowledging it while it holds silences it; it stays active until it ends.
    void Hold(Code code, bool holds, const Options& options = {});
    /// Alarm 901, named by the file, while the cabinet runs without what the file holds because it could not be read
    /// whole (`lost`); `consequence` says what it runs on instead.
    void HoldFile(const files::File& file, bool lost, std::string_view consequence);
    void Ack(Code code);
    void AckAll();

    /// Whether it has been raised and has not ended.
    bool Has(Code code, std::string_view device = "") const;
    /// What has not been acknowledged, ended or not, and what has been while its fault lasts; newest first.
    std::vector<Entry> Active() const;
    /// The number of those, as a building management system is told it.
    int NumActive() const;
    /// What waits to be acknowledged, ended or not: what the buzzer and the external alarm output announce.
    int NumUnacknowledged() const;
    /// The most recently acknowledged first.
    std::vector<Entry> Historical() const;
    /// The active ones, then the history.
    std::vector<Entry> All() const;
    /// The start of the newest alarm; 0 without one.
    std::int64_t GetNewestTimestamp() const;

    std::shared_ptr<const dtos::AlarmSettings> GetSettings() const;
    void SetInhibitedCodes(std::vector<std::uint16_t> codes);

    /// The hook runs for each new alarm, on the thread that raised it.
    void OnAlarmRaised(std::function<void(Code code, const std::string& text)> hook);

    /// The room's climate, for the entries of new alarms. Not a number until the first valid reading.
    std::atomic<float> CurrentT = std::numeric_limits<float>::quiet_NaN();
    std::atomic<float> CurrentH = std::numeric_limits<float>::quiet_NaN();

    /// Says only that something has changed.
    pubsub::PubSub<std::monostate> Changes;

private:
    /// The code, and the device where an entry has one.
    using Key = std::pair<Code, std::string>;
    using Table = std::map<Key, Entry>;

    // These are called with the mutex held.
    void restore();
    /// Returns the hook to call, once the mutex is released, for a new alarm.
    std::function<void()> raise(Code code, const Options& options);
    bool end(const Key& key);
    /// Whether the entry stays listed, silenced, because its fault lasts.
    bool acknowledge(Table::iterator listed);
    void moveToHistory(Entry entry);
    bool isDisabled(Code code) const;
    std::vector<Entry> listing() const;
    void changed();

    files::File file;  // the alarms; guarded by the mutex
    files::Store& files;
    const platform::Clock& clock;

    mutable std::mutex mutex;
    Table active;
    std::vector<Entry> history;
    std::vector<Code> disabled;  // stored, but never listed; only the file can say so
    std::vector<std::uint16_t> inhibited;
    std::set<Key> held;
    std::int64_t newestTimestamp = 0;
    std::shared_ptr<const dtos::AlarmSettings> settings = std::make_shared<dtos::AlarmSettings>();
    std::function<void(Code, const std::string&)> onRaised;
    pubsub::Subscription savedSettings;
};

}  // namespace morva::sm::alarm
