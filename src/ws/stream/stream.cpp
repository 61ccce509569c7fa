/*
 * Passes items from a producer to one client callback and runs the end actions once. Stream is a
 * handle on a shared State: offer hands items to OnItem once Attach has set it, and stores them
 * before that. Topics lists the states by name so that one value reaches the open streams of that
 * name, and an end action takes the entry out again.
 */
#include "ws/stream/stream.h"

#include "utils/log.h"

namespace morva::ws::stream {
namespace {

/// Items that may wait for the client to be attached; after that they wait in its connection.
constexpr std::size_t capacity = 1000;

}  // namespace

struct Stream::State {
    std::string Name;
    bool Ended = false;
    bool OpensWithFirstItem = false;
    Result<> Outcome;
    std::vector<Payload> Waiting;
    std::function<void(const Payload&)> OnItem;
    std::vector<std::function<void()>> OnEnd;
};

Stream::Stream(std::string name) : state(std::make_shared<State>(std::move(name))) {}

void Stream::Cancel() const {
    // An action may destroy the Stream that this was called on.
    const auto ending = state;
    // Set before the actions run: one that calls Cancel again finds nothing left to do, and one
    // added meanwhile by OnCancel runs at once.
    ending->Ended = true;
    ending->OnItem = nullptr;
    for (const auto& action : std::exchange(ending->OnEnd, {})) action();
}

void Stream::Abort(Error reason) const {
    if (!state->Ended) state->Outcome = Fail(std::move(reason));
    Cancel();
}

bool Stream::Ended() const {
    return state->Ended;
}

void Stream::OpenWithFirstItem() const {
    state->OpensWithFirstItem = true;
}

bool Stream::OpensWithFirstItem() const {
    return state->OpensWithFirstItem;
}

void Stream::OnCancel(std::function<void()> action) const {
    if (state->Ended) return action();
    state->OnEnd.push_back(std::move(action));
}

void Stream::Attach(std::function<void(const Payload&)> onItem, std::function<void(const Result<>&)> onEnd) const {
    // What waited goes out first, to keep the order. A stream that has already ended still
    // delivers these items, and then onEnd runs at once.
    for (const Payload& item : std::exchange(state->Waiting, {})) onItem(item);
    if (!state->Ended) state->OnItem = std::move(onItem);
    // A shared pointer here would make the state own itself through OnEnd. Cancel holds the state
    // while the action runs.
    OnCancel([ending = state.get(), onEnd = std::move(onEnd)] { onEnd(ending->Outcome); });
}

void Stream::offer(const Result<Payload>& item) const {
    if (state->Ended) return;
    if (!item) {
        Logf("[ws/stream] Dropped message for {}: {}", utils::Quote(state->Name), item.error());
    } else if (state->OnItem) {
        state->OnItem(*item);
    } else if (state->Waiting.size() < capacity) {
        // With 1000 items waiting, the next one is dropped and the older ones stay.
        state->Waiting.push_back(*item);
    } else {
        Logf("[ws/stream] Dropped message for {} (channel full)", utils::Quote(state->Name));
    }
}

Stream Topics::Start(const std::string& name) {
    Stream stream(name);
    const auto entry = topics->emplace(name, stream.state);
    // The table holds the state and the state holds this action, so a strong pointer to the table
    // would close a cycle. The multimap iterator stays valid until its own entry is erased.
    stream.OnCancel([table = std::weak_ptr(topics), entry] {
        if (const auto alive = table.lock()) alive->erase(entry);
    });
    return stream;
}

void Topics::offer(std::string_view name, const Result<Payload>& item) {
    const auto [first, last] = topics->equal_range(name);
    for (auto entry = first; entry != last; ++entry) Stream(entry->second).offer(item);
}

}  // namespace morva::ws::stream
