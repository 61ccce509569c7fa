/*
 * Keeps the questions that wait for an answer from a client, and sends the whole list to the
 * clients when it changes. A prompt enters through raise and leaves through settle, on an answer,
 * a dismissal or the time limit, and settle calls the raiser back. It sends nothing itself; its
 * callers follow it with updateUIPrompt, so that a whole group can go in one broadcast.
 */
#include "ws/ui/prompts.h"

#include "utils/log.h"

namespace morva::ws::ui {
namespace {

struct PromptResult {
    std::string Group;
    std::string Id;
    codec::Value Answer;

    static constexpr auto Fields() {
        using R = PromptResult;
        return std::tuple{Field(&R::Group, "group"), Field(&R::Id, "id"), Field(&R::Answer, "result")};
    }
};

// Only for the log, as in group$id; find compares the two parts separately.
std::string keyOf(std::string_view group, std::string_view id) {
    return fmt::format("{}${}", group, id);
}

}  // namespace

Prompts::Prompts(dispatch::Dispatcher& dispatcher, Sessions& sessions, Methods& methods)
    : dispatcher(dispatcher), sessions(sessions) {
    methods.HookInvoke("UIPromptResult",
                       [this](const PromptResult& result) { RespondPrompt(result.Group, result.Id, result.Answer); });
}

bool Prompts::Update(std::string_view group, std::string_view id, codec::Value::Array args) {
    const auto found = find(group, id);
    if (found == pending.end()) return false;
    // Only the arguments change; the callback and the time limit stay as they were raised.
    found->Request.Args = std::move(args);
    updateUIPrompt();
    return true;
}

bool Prompts::RespondPrompt(std::string_view group, std::string_view id, const codec::Value& answer) {
    if (find(group, id) != pending.end()) {
        Logf("[sm/ui] Prompt {} got response: {}", utils::Quote(keyOf(group, id)), codec::ToJson(answer).value_or("?"));
    }
    // Null is no answer of any type; the raiser must hear something all the same.
    const bool wasPending = settle(group, id, answer.IsNull() ? nullptr : &answer);
    // Sent even when nothing was pending, so that a client that answered a prompt already gone
    // gets the present list.
    updateUIPrompt();
    return wasPending;
}

bool Prompts::Dismiss(std::string_view group, std::string_view id) {
    if (!settle(group, id)) return false;
    updateUIPrompt();
    Logf("[sm/ui] Dismissed prompt {}", utils::Quote(keyOf(group, id)));
    return true;
}

bool Prompts::DismissGroup(std::string_view group) {
    bool any = false;
    // Over a copy, because callbacks change the list.
    for (const PromptRequest& request : Pending()) {
        // The result of settle counts, since a callback may already have removed a later prompt of
        // the copy.
        if (request.Group == group && settle(group, request.Id)) any = true;
    }
    updateUIPrompt();
    return any;
}

std::vector<PromptRequest> Prompts::Pending() const {
    std::vector<PromptRequest> requests;
    // Newest first: prompts raised as A, B, C are listed as C, B, A.
    for (auto entry = pending.rbegin(); entry != pending.rend(); ++entry) requests.push_back(entry->Request);
    return requests;
}

void Prompts::SendTo(SessionId session) {
    sessions.Push(session, "UIPrompt", listOrNull());
}

Result<> Prompts::readAnswer(const codec::Value& given, int& answer) {
    const auto number = given.Number();
    return codec::Decode(number ? codec::Value(utils::ToInt(*number)) : given, answer);
}

Result<> Prompts::readAnswer(const codec::Value& given, bool& answer) {
    return codec::Decode(given, answer);
}

bool Prompts::raise(PromptRequest request, std::optional<platform::Timestamp> due, Settle callback) {
    if (find(request.Group, request.Id) != pending.end()) {
        Logf("[sm/ui] Prompt already pending: {}", keyOf(request.Group, request.Id));
        return false;
    }
    // The timer ends with its entry, so it can never time out a later prompt of the same name.
    dispatch::Timer expiry;
    if (due) {
        request.Due = platform::ToUnix(*due);
        // The due time is a wall time but After takes a delay, worked out once here: due at
        // 12:00:30 and raised at 12:00:00 gives 30 seconds.
        const auto delay = platform::FromSeconds(platform::ToSeconds(*due - dispatcher.Clock().Wall()));
        // The timer needs its own copies of the names, because the request is moved into the list
        // below.
        expiry = dispatcher.After(delay, [this, group = request.Group, id = request.Id] {
            Logf("[sm/ui] Prompt {} timed out", utils::Quote(keyOf(group, id)));
            settle(group, id);
            updateUIPrompt();
        });
    }
    pending.push_back({std::move(request), std::move(callback), std::move(expiry)});
    updateUIPrompt();
    return true;
}

bool Prompts::settle(std::string_view group, std::string_view id, const codec::Value* answer) {
    const auto found = find(group, id);
    if (found == pending.end()) return false;
    // Moved out and erased before the callback runs, because that may raise or settle prompts,
    // even one of the same name, and the iterator would no longer hold. The default answer is read
    // from this copy.
    const PendingPrompt prompt = std::move(*found);
    pending.erase(found);
    if (!prompt.Callback) return true;
    if (const auto called = prompt.Callback(answer ? *answer : prompt.Request.Default); !called) {
        Logf("[sm/ui] Failed to unmarshal prompt result: {}", called.error());
    }
    // True even if the callback failed, because the prompt is gone either way.
    return true;
}

std::vector<Prompts::PendingPrompt>::iterator Prompts::find(std::string_view group, std::string_view id) {
    // There is at most one match, because raise refuses a second prompt with the same group and
    // id. Adding or erasing a prompt can make the iterator invalid.
    return std::ranges::find_if(
        pending, [&](const PendingPrompt& entry) { return entry.Request.Group == group && entry.Request.Id == id; });
}

std::optional<std::vector<PromptRequest>> Prompts::listOrNull() const {
    if (pending.empty()) return std::nullopt;
    return Pending();
}

void Prompts::updateUIPrompt() {
    sessions.Broadcast("UIPrompt", listOrNull());
}

}  // namespace morva::ws::ui
