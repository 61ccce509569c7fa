#include "sm/timers/timers.h"

#include <algorithm>
#include <limits>

#include "utils/log.h"

namespace morva::sm::timers {
namespace {

constexpr std::size_t maxTimers = 12;
constexpr int maxFixedTimers = 8;
/// Leaves room to count on from a saved id.
constexpr int maxSavedId = std::numeric_limits<int>::max() / 2;

constexpr const char* listMessage = "Timers";
constexpr const char* topic = "timers";
constexpr const char* promptGroup = "timers";
constexpr const char* expiredPrompt = "prompts.timer_expired";

}  // namespace

Timers::Timers(const Context& context, dispatch::Dispatcher& dispatcher, Clients& clients, Indicate indicate)
    : context(context),
      dispatcher(dispatcher),
      clients(clients),
      indicate(std::move(indicate)),
      actions(context, dispatcher) {
    registerMethods();
}

void Timers::Init() {
    load();
    ensureGPTimers();
    ticking = dispatcher.Periodic(1s, [this] { everySecond(); });
}

void Timers::load() {
    const auto loaded = context.Config.LoadTimers();
    if (!loaded) Logf("[timers] WARN: Failed to load timers: {}", loaded.error());
    for (const dtos::Timer& saved : loaded.value_or(std::vector<dtos::Timer>())) {
        if (list.size() == maxTimers) break;
        if (std::ranges::count(list, saved.Id, &Timer::Id) > 0) {
            Logf("[timers] Skipping duplicate timer ID {} (isGP={})", saved.Id, saved.IsGP);
            continue;
        }
        Timer& timer = list.emplace_back(Timer::Restore(saved, context.Clock.Unix()));
        if (timer.Id <= 0 || timer.Id > maxSavedId) timer.Id = nextId;
        nextId = std::max(nextId, timer.Id + 1);
    }
    const auto general = std::ranges::stable_partition(list, std::logical_not{}, &Timer::IsGP);
    Logf("[timers] Sorted: {} regular timers, {} GP timers", list.size() - general.size(), general.size());
}

void Timers::ensureGPTimers() {
    const auto config = context.Config.General();
    Logf("[timers] ensureGPTimers: checking {} GP timer configs", config->GPTimers.size());
    Logf("[timers] ensureGPTimers: found {} existing GP timers", list.end() - firstGPTimer());

    const std::size_t before = list.size();
    for (int index = 0; index < std::ssize(config->GPTimers); ++index) {
        if (std::ranges::count(firstGPTimer(), list.end(), index, &Timer::GPIndex) > 0) continue;
        list.push_back({.Id = nextId++, .Minutes = 1, .IsGP = true, .GPIndex = index});
        Logf("[timers] Created missing GP timer with ID {}, GPIndex {} (name: {})", list.back().Id, index,
             config->GPTimers[index].Name);
    }
    if (list.size() == before) return;
    if (const auto saved = context.Config.SaveTimers(records()); !saved) {
        Logf("[timers] WARN: Failed to save newly created GP timers: {}", saved.error());
    } else {
        Logf("[timers] Saved {} timers (including GP timers) to timers.toml", list.size());
    }
    clients.Sessions.Broadcast(listMessage, records());
}

void Timers::registerMethods() {
    ws::Methods& methods = clients.Methods;
    const auto addChange = [&](const char* method, const char* verb, std::function<void(Timer&)> apply) {
        methods.HookInvoke(method, [this, verb, apply = std::move(apply)](int id) { change(id, verb, apply); });
    };
    methods.HookInvoke("TimerAdd", *this, &Timers::add);
    methods.HookInvoke("TimerRemove", *this, &Timers::remove);
    methods.HookInvoke("TimerSet", *this, &Timers::set);
    addChange("TimerStart", "Started", [this](Timer& timer) { timer.Start(context.Clock.Unix()); });
    addChange("TimerPause", "Paused", [](Timer& timer) { timer.State = State::Paused; });
    addChange("TimerStop", "Stopped", &Timer::Stop);
    addChange("TimerResume", "Resumed", [this](Timer& timer) { timer.Resume(context.Clock.Unix()); });
    methods.HookInvoke("TimerStream", [this] { return clients.Topics.Start(topic); });
}

int Timers::add(std::int64_t minutes) {
    if (list.size() >= maxTimers) return 0;
    Timer timer{.Id = nextId++};
    timer.SetMinutes(minutes);
    list.insert(firstGPTimer(), timer);
    listChanged();
    Logf("[timers] Added timer: {} with duration: {}", timer.Id, timer.Minutes);
    return timer.Id;
}

void Timers::remove(int id) {
    if (const Timer* timer = find(id); timer && timer->IsGP) return Logf("[timers] Cannot remove GP timer: {}", id);
    std::erase_if(list, [id](const Timer& timer) { return timer.Id == id; });
    listChanged();
    Logf("[timers] Removed timer: {}", id);
}

void Timers::set(const ws::HookContext& caller, int id, std::int64_t minutes) {
    Timer* timer = find(id);
    if (!timer) return;
    timer->SetMinutes(minutes);
    // The caller may already have turned the dial further.
    clients.Sessions.Broadcast(listMessage, records(), caller.SessionId);
    save();
}

void Timers::change(int id, std::string_view verb, const std::function<void(Timer&)>& apply) {
    Timer* timer = find(id);
    if (!timer) return;
    apply(*timer);
    stateChanged(*timer);
    Logf("[timers] {} {}", verb, timer->String());
}

void Timers::SendTimers(ws::SessionId session) const {
    clients.Sessions.Push(session, listMessage, records());
}

void Timers::EnsureFixedCount(int count) {
    count = std::clamp(count, 0, maxFixedTimers);
    const std::size_t before = list.size();
    while (firstGPTimer() - list.begin() < count && list.size() < maxTimers) add(1);
    if (firstGPTimer() - list.begin() > count) list.erase(list.begin() + count, firstGPTimer());
    if (list.size() == before) return;
    Logf("[timers] Adjusted non-GP timers to fixed count: {}", count);
    listChanged();
}

void Timers::StopGPTimerByIndex(int index) {
    const auto found = std::ranges::find(firstGPTimer(), list.end(), index, &Timer::GPIndex);
    if (found != list.end() && found->State != State::Stopped) change(found->Id, "Stopped", &Timer::Stop);
}

bool Timers::IsWorkmodeActive() const {
    return std::ranges::any_of(list, [this](const Timer& timer) { return actions.HoldsWorkmode(timer); });
}

void Timers::everySecond() {
    int number = 0;
    for (Timer& timer : list) {
        ++number;
        if (timer.IsGP) actions.Follow(timer);
        if (timer.State != State::Running) continue;
        timer.Value = context.Clock.Unix() - timer.StartedAt;
        if (timer.Value >= timer.Seconds()) complete(timer, number);
    }
    if (expired && !context.Data.DoorClosed.GetBool() && context.Config.General()->System.TimerDismissByDoor) {
        context.Prompts.Dismiss(promptGroup, expiredPrompt);
    }
}

void Timers::complete(Timer& timer, int number) {
    timer.State = State::Completed;
    timer.StartedAt = 0;
    stateChanged(timer);

    if (timer.IsGP) {
        actions.Completed(timer);
        timer.Stop();
        stateChanged(timer);
        return;
    }
    expired = true;
    indicate(true);
    context.Prompts.Prompt({.Group = promptGroup,
                            .Id = expiredPrompt,
                            .Args = {number, timer.Seconds()},
                            .Due = context.Clock.Wall() + 1h,
                            .Choices = {"OK"},
                            .Callback = lifetime.Bind([this](int) { acknowledge(); })});
}

void Timers::acknowledge() {
    expired = false;
    for (Timer& timer : list) {
        if (timer.State != State::Completed) continue;
        timer.Stop();
        stateChanged(timer);
    }
    indicate(false);
}

Timer* Timers::find(int id) {
    const auto found = std::ranges::find(list, id, &Timer::Id);
    if (found != list.end()) return &*found;
    Logf("[timers] Unknown timer id: {}", id);
    return nullptr;
}

std::vector<Timer>::iterator Timers::firstGPTimer() {
    return std::ranges::find_if(list, &Timer::IsGP);
}

std::vector<dtos::Timer> Timers::records() const {
    std::vector<dtos::Timer> all;
    std::ranges::transform(list, std::back_inserter(all), &Timer::ToRecord);
    return all;
}

void Timers::stateChanged(const Timer& timer) const {
    save();
    clients.Topics.Relay(topic, codec::Value::Object{{"id", timer.Id},
                                                     {"state", timer.ToRecord().State},
                                                     {"startedAt", timer.StartedAt},
                                                     {"value", timer.Value}});
}

void Timers::listChanged() const {
    clients.Sessions.Broadcast(listMessage, records());
    save();
}

void Timers::save() const {
    if (const auto saved = context.Config.SaveTimers(records()); !saved) {
        Logf("[timers] WARN: Failed to save timers: {}", saved.error());
    }
}

}  // namespace morva::sm::timers
