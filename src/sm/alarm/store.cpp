/*
 * Keeps active alarms in a table by code and device, and closed ones in a history, both under one
 * mutex. Set and Hold enter alarms through raise, Clear and Reset close them through end, and an
 * entry leaves the table only for the history. Hold also marks its fault as held, so that an
 * acknowledged alarm stays listed while the fault lasts. The private helpers expect the caller to
 * have the mutex, and changed must follow a change to the table so that it is saved and published.
 */
#include "sm/alarm/store.h"

#include <algorithm>
#include <cmath>

#include "diskwrite/writer.h"
#include "files/store.h"
#include "utils/log.h"

namespace morva::sm::alarm {
namespace {

constexpr std::size_t maxHistory = 1000;

// The content of alarms.toml: restore reads it and changed writes it, with empty lists left out.
struct AlarmStorage {
    std::vector<Entry> Active;
    std::vector<Entry> Historical;
    std::vector<Code> Disabled;

    static constexpr auto Fields() {
        return std::tuple{Field(&AlarmStorage::Active, "active").OmitEmpty(),
                          Field(&AlarmStorage::Historical, "historical").OmitEmpty(),
                          Field(&AlarmStorage::Disabled, "disabled").OmitEmpty()};
    }
};

std::uint16_t number(Code code) {
    return static_cast<std::uint16_t>(code);
}

/// As the log names an alarm: its code, and the device when it has one.
std::string key(Code code, std::string_view device) {
    return device.empty() ? std::to_string(number(code)) : fmt::format("{}/{}", number(code), device);
}

// NaN means that there is no reading; the entry then carries no value at all.
std::optional<float> known(float reading) {
    return std::isnan(reading) ? std::nullopt : std::optional(reading);
}

// raise returns an empty function when there is nothing to announce, and calling that would throw.
// Callers release the mutex first.
void call(const std::vector<std::function<void()>>& hooks) {
    for (const auto& hook : hooks) {
        if (hook) hook();
    }
}

}  // namespace

Store::Store(const Path& dataDir, files::Store& files, diskwrite::Writer& writer, dispatch::Executor& executor,
             const platform::Clock& clock)
    : Changes("alarm", [](std::monostate) { return "change"; }),
      file(dataDir / "alarms.toml", writer, clock),
      files(files),
      clock(clock) {
    // A save replaces the shared pointer; whoever got the former settings from GetSettings keeps
    // them unchanged.
    savedSettings = files.OnSaved<dtos::AlarmSettings>(executor, [this](auto saved) {
        const std::scoped_lock lock(mutex);
        settings = std::move(saved);
    });
}

void Store::Load() {
    {
        const std::scoped_lock lock(mutex);
        restore();
    }
    // Outside the lock: a settings file that cannot be read raises an alarm here.
    auto loaded = files.Load<dtos::AlarmSettings>();
    const std::scoped_lock lock(mutex);
    settings = std::move(loaded);
}

void Store::restore() {
    AlarmStorage stored;
    // A missing file is no cause for a log line. Unless the file is whole, the store starts with
    // empty lists.
    if (const files::Condition found = file.Load(stored); found != files::Condition::Whole) {
        if (found != files::Condition::Missing) Logf("[alarm] Failed to load alarms: {}", *file.Fault());
        return;
    }
    for (const Entry& entry : stored.Active) {
        // The held mark is not saved. Until Hold is called again for this fault, acknowledging the
        // entry moves it to the history.
        active[{entry.Code, entry.Dev}] = entry;
        newestTimestamp = std::max(newestTimestamp, entry.Start);
    }
    history = std::move(stored.Historical);
    for (Entry& entry : history) {
        if (entry.End == 0) entry.End = clock.Unix();
        newestTimestamp = std::max(newestTimestamp, entry.Start);
    }
    disabled = std::move(stored.Disabled);
    Logf("[alarm] Loaded alarms from {}", file.Name());
}

// Sets no held mark, so an alarm raised only this way leaves the table when it is acknowledged,
// even if it has not ended.
void Store::Set(Code code, const Options& options) {
    std::unique_lock lock(mutex);
    const auto raised = raise(code, options);
    lock.unlock();
    call({raised});
}

// Can be repeated while the fault lasts: raise finds the open entry and returns without saving or
// announcing again.
void Store::Hold(Code code, bool holds, const Options& options) {
    std::unique_lock lock(mutex);
    const Key fault{code, options.Device};
    if (!holds) {
        held.erase(fault);
        if (end(fault)) Logf("[alarm] Clear alarm {}", key(code, options.Device));
        return;
    }
    held.insert(fault);
    const auto raised = raise(code, options);
    lock.unlock();
    call({raised});
}

void Store::HoldFile(const files::File& file, bool lost, std::string_view consequence) {
    const std::string name = file.Name().filename();
    // Without a fault text there is nothing to report, and this check is what allows the
    // dereference further down. The file name serves as device, so each file has an alarm of its
    // own.
    if (!lost || !file.Fault()) return Hold(Code::DatabaseCorruptAlarm, false, {.Device = name});
    const bool unreadable = file.State() == files::Condition::Unreadable;
    Hold(Code::DatabaseCorruptAlarm, true,
         {.Device = name,
          .Text = fmt::format("{} {} ({}): {}", name, unreadable ? "cannot be read" : "is damaged", *file.Fault(),
                              consequence)});
}

// Enters the alarm and returns its announcement for the caller to run after unlocking, or an empty
// function if there is none.
std::function<void()> Store::raise(Code code, const Options& options) {
    if (std::ranges::count(inhibited, number(code)) > 0) return nullptr;
    if (const auto listed = active.find({code, options.Device}); listed != active.end()) {
        // An open alarm keeps its first start and text. One that has ended but was not
        // acknowledged goes to the history, and a new entry takes its place.
        if (listed->second.End == 0) return nullptr;
        Logf("[alarm] Ack alarm {}", key(code, options.Device));
        acknowledge(listed);
    }

    Logf("[alarm] Set alarm {}", key(code, options.Device));
    const std::int64_t start = platform::ToUnix(options.Time.value_or(clock.Wall()));
    active[{code, options.Device}] = {.Code = code,
                                      .Start = start,
                                      .T = known(CurrentT),
                                      .H = known(CurrentH),
                                      .Dev = options.Device,
                                      .Text = options.Text};
    const std::vector<Entry> listed = listing();
    // The listing begins with the latest start and leaves out disabled codes, so this is 0 when
    // only disabled alarms are in the table.
    newestTimestamp = listed.empty() ? 0 : listed.front().Start;
    changed();

    if (!onRaised || isDisabled(code)) return nullptr;
    // The hook records an event, which must not wait for the mutex.
    return [hook = onRaised, code, text = options.Text] { hook(code, text); };
}

void Store::Clear(Code code, std::string_view device) {
    const std::scoped_lock lock(mutex);
    const Key fault{code, std::string(device)};
    held.erase(fault);
    if (end(fault)) Logf("[alarm] Clear alarm {}", key(code, device));
}

// Like Clear, but silent and only for the entry without a device.
void Store::Reset(Code code) {
    const std::scoped_lock lock(mutex);
    held.erase({code, ""});
    end({code, ""});
}

void Store::Ack(Code code) {
    const std::scoped_lock lock(mutex);
    const auto listed = active.find({code, ""});
    // A second acknowledgement changes nothing and so causes no write.
    if (listed == active.end() || listed->second.Ack != 0) return;
    Logf("[alarm] Ack alarm {}", number(code));
    acknowledge(listed);
    changed();
}

void Store::AckAll() {
    const std::scoped_lock lock(mutex);
    bool acknowledged = false;
    for (auto listed = active.begin(); listed != active.end();) {
        // Taken beforehand, because acknowledge may erase the entry and with it the iterator.
        const auto next = std::next(listed);
        if (listed->second.Ack == 0) {
            acknowledge(listed);
            acknowledged = true;
        }
        listed = next;
    }
    if (acknowledged) changed();
}

// An alarm that has ended but awaits acknowledgement does not count; one acknowledged while its
// fault lasts does.
bool Store::Has(Code code, std::string_view device) const {
    const std::scoped_lock lock(mutex);
    const auto listed = active.find({code, std::string(device)});
    return listed != active.end() && listed->second.End == 0;
}

std::vector<Entry> Store::Active() const {
    const std::scoped_lock lock(mutex);
    return listing();
}

int Store::NumActive() const {
    const std::scoped_lock lock(mutex);
    // Ended alarms count too until they are acknowledged, since they stay in the table until then.
    return static_cast<int>(
        std::ranges::count_if(active, [&](const auto& listed) { return !isDisabled(listed.second.Code); }));
}

int Store::NumUnacknowledged() const {
    const std::scoped_lock lock(mutex);
    return static_cast<int>(std::ranges::count_if(
        active, [&](const auto& listed) { return listed.second.Ack == 0 && !isDisabled(listed.second.Code); }));
}

std::vector<Entry> Store::Historical() const {
    const std::scoped_lock lock(mutex);
    std::vector<Entry> entries = history;
    std::erase_if(entries, [&](const Entry& entry) { return isDisabled(entry.Code); });
    return entries;
}

std::vector<Entry> Store::All() const {
    std::vector<Entry> entries = Active();
    std::ranges::move(Historical(), std::back_inserter(entries));
    return entries;
}

std::int64_t Store::GetNewestTimestamp() const {
    const std::scoped_lock lock(mutex);
    return newestTimestamp;
}

std::shared_ptr<const dtos::AlarmSettings> Store::GetSettings() const {
    const std::scoped_lock lock(mutex);
    return settings;
}

void Store::SetInhibitedCodes(std::vector<std::uint16_t> codes) {
    const std::scoped_lock lock(mutex);
    inhibited = std::move(codes);
}

void Store::OnAlarmRaised(std::function<void(Code, const std::string&)> hook) {
    const std::scoped_lock lock(mutex);
    onRaised = std::move(hook);
}

// True only if an open entry was closed, so clearing an alarm that is not there neither logs nor
// saves. An entry nobody has acknowledged stays listed with its end time, so that a brief fault is
// still noticed.
bool Store::end(const Key& key) {
    const auto listed = active.find(key);
    if (listed == active.end() || listed->second.End != 0) return false;
    if (listed->second.Ack != 0) {
        // Acknowledged already: once its fault is over there is nothing left to tell.
        moveToHistory(std::move(listed->second));
        active.erase(listed);
    } else {
        listed->second.End = clock.Unix();
    }
    changed();
    return true;
}

// True if the entry stays in the table. After false the iterator is no longer valid.
bool Store::acknowledge(Table::iterator listed) {
    Entry& entry = listed->second;
    if (entry.End == 0 && held.contains(listed->first)) {
        // Nothing would tell it again while the fault lasts, so it stays in sight; only the announcement ends.
        if (entry.Ack == 0) entry.Ack = clock.Unix();
        return true;
    }
    moveToHistory(std::move(entry));
    active.erase(listed);
    return false;
}

void Store::moveToHistory(Entry entry) {
    entry.End = clock.Unix();
    entry.Ack = 0;
    // New entries go to the front, which lets changed cut off the oldest at the back.
    history.insert(history.begin(), std::move(entry));
}

bool Store::isDisabled(Code code) const {
    return std::ranges::count(disabled, code) > 0;
}

std::vector<Entry> Store::listing() const {
    std::vector<Entry> entries;
    for (const auto& [key, entry] : active) {
        if (!isDisabled(entry.Code)) entries.push_back(entry);
    }
    // Latest start first; alarms with the same start keep the order of the table.
    std::ranges::stable_sort(entries, std::greater(), &Entry::Start);
    return entries;
}

void Store::changed() {
    // With 1001 entries the last one, closed longest ago, is dropped.
    if (history.size() > maxHistory) history.resize(maxHistory);

    // An alarm acknowledged while its fault lasts is kept as one in the history that has not ended: the next start
    // counts it as over, and the fault, if it still lasts then, is announced anew.
    AlarmStorage stored{.Disabled = disabled};
    // Disabled alarms are saved as well, since disabling only hides them. The lists are copied
    // under the mutex, so the later encoding does not depend on the live ones.
    for (const auto& [key, entry] : active) (entry.Ack == 0 ? stored.Active : stored.Historical).push_back(entry);
    stored.Historical.insert(stored.Historical.end(), history.begin(), history.end());
    // A full history takes too long to encode within a control tick.
    const auto queued = file.SaveLazily([stored = std::move(stored)] {
        auto text = codec::ToToml(stored);
        if (!text) Logf("[alarm] Failed to save alarms: {}", text.error());
        return text;
    });
    if (!queued) Logf("[alarm] Failed to save alarms: {}", queued.error());
    Changes.Publish({});
}

}  // namespace morva::sm::alarm
