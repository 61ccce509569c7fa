/*
 * Plays the browser's side of a session and sorts the frames it receives into answers, stream
 * items and pushes. Send passes a call to the sessions, whose frames come back through the
 * callback given to Open; the query methods read what has been collected.
 */
#include "support/fake_browser.h"

#include <map>

namespace morva::testing {

using codec::Value;
using utils::Must;

// Shared with the session's callback, so a frame that arrives late still finds it alive.
struct FakeBrowser::Inbox {
    std::map<ws::CallId, std::string> Answers;
    std::map<ws::CallId, std::vector<std::string>> Streams;
    std::map<std::string, std::vector<std::string>, std::less<>> Pushes;

    void TakeBinary(const std::string& bytes) {
        // A binary frame starts with the call's id in eight bytes, high byte first; the rest is
        // the content. It is a stream item if that call has opened a stream, otherwise the answer.
        const auto call = static_cast<ws::CallId>(utils::ReadBigEndian<std::uint64_t>(utils::StringToBytes(bytes)));
        if (Streams.contains(call)) return Streams[call].push_back(bytes.substr(8));
        Answers[call] = bytes.substr(8);
    }

    void TakeText(const std::string& text) {
        const Value message = Must(codec::ParseJson(utils::Cut(text, {&ws::Terminator, 1}).Before));
        const std::string& type = *message.Find("t")->As<std::string>();
        if (type == "do") {
            // A push carries its method in "m" and its arguments in "a", of which the first is
            // kept.
            const Value& request = *message.Find("p");
            return Pushes[*request.Find("m")->As<std::string>()].push_back(
                Must(codec::WriteJson(request.Find("a")->As<Value::Array>()->at(0))));
        }
        const ws::CallId call = *message.Find("id")->As<std::int64_t>();
        const Value* error = message.Find("err");
        const std::string value = message.Find("val") ? Must(codec::WriteJson(*message.Find("val"))) : "";
        // The empty list makes Opened true before the first item arrives. A stream that ends also
        // gets an entry in Answers through "done".
        if (type == "ss") Streams[call] = {};
        if (type == "s") Streams[call].push_back(value);
        if (type == "done") Answers[call] = error ? "error: " + *error->As<std::string>() : value;
    }
};

FakeBrowser::FakeBrowser(ws::Sessions& sessions, ws::SessionId id, ws::Roles roles)
    : sessions(sessions), id(id), inbox(std::make_shared<Inbox>()) {
    sessions.Open(id, std::move(roles), [inbox = inbox](const ws::Frame& frame) {
        frame.Binary ? inbox->TakeBinary(*frame.Data) : inbox->TakeText(*frame.Data);
    });
}

ws::CallId FakeBrowser::Send(std::string method, std::string_view arguments) {
    // Ids start at 1 and are not reused within a connection.
    sessions.Call(id, {std::move(method), ++lastCall, Must(codec::ParseJson(arguments))});
    return lastCall;
}

std::string FakeBrowser::Answer(ws::CallId call) const {
    return inbox->Answers.contains(call) ? inbox->Answers[call] : "pending";
}

bool FakeBrowser::Opened(ws::CallId call) const {
    return inbox->Streams.contains(call);
}

std::vector<std::string> FakeBrowser::Items(ws::CallId call) const {
    return inbox->Streams.contains(call) ? inbox->Streams[call] : std::vector<std::string>{};
}

std::vector<std::string> FakeBrowser::Pushes(std::string_view method) const {
    // A name that was never pushed gives an empty list. The lookup may add an entry even in a
    // const method, as const does not reach through the pointer.
    return inbox->Pushes[std::string(method)];
}

}  // namespace morva::testing
