#pragma once

#include <functional>
#include <vector>

#include "objects/clients.h"
#include "sm/timers/actions.h"
#include "utils/lifetime.h"

namespace morva::sm::timers {

/// The panel's countdown timers: the operator's own, and after them one for each general-purpose slot. Owned by the
/// dispatcher.
class Timers {
public:
    /// Told when one of the operator's timers has expired, and when that has been acknowledged.
    using Indicate = std::function<void(bool expired)>;

    Timers(const Context& context, dispatch::Dispatcher& dispatcher, Clients& clients, Indicate indicate);

    /// Once, when the configuration has been loaded: takes up the saved timers, adds the general-purpose ones that are
    /// missing, and begins to tick. The "Timer..." methods are there from the start.
    void Init();

    /// Brings a client that has just connected up to date.
    void SendTimers(ws::SessionId session) const;
    /// Adds or removes the operator's timers until there are that many, 8 at most.
    void EnsureFixedCount(int count);
    void StopGPTimerByIndex(int index);

    bool IsWorkmodeActive() const;
    /// One of the operator's timers has expired and nobody has acknowledged it.
    bool Expired() const { return expired; }

private:
    void load();
    void ensureGPTimers();
    void registerMethods();

    int add(std::int64_t minutes);
    void remove(int id);
    void set(const ws::HookContext& caller, int id, std::int64_t minutes);
    /// Applies the change to the timer with that id and reports it.
    void change(int id, std::string_view verb, const std::function<void(Timer&)>& apply);

    void everySecond();
    void complete(Timer& timer, int number);
    void acknowledge();

    Timer* find(int id);
    std::vector<Timer>::iterator firstGPTimer();
    std::vector<dtos::Timer> records() const;
    void stateChanged(const Timer& timer) const;
    void listChanged() const;
    void save() const;

    const Context& context;
    dispatch::Dispatcher& dispatcher;
    Clients& clients;
    const Indicate indicate;
    Actions actions;
    std::vector<Timer> list;
    int nextId = 1;
    bool expired = false;
    utils::Lifetime lifetime;
    dispatch::Timer ticking;
};

}  // namespace morva::sm::timers
