#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ws/sessions.h"

namespace morva::testing {

/// A connection without a socket, for tests on a lockstep dispatcher. JSON goes in and comes out as text.
class FakeBrowser {
public:
    static ws::Roles Kiosk() { return {.IsLocal = true, .ViaNetwork = false, .IsKiosk = true}; }
    static ws::Roles Remote() { return {}; }

    explicit FakeBrowser(ws::Sessions& sessions, ws::SessionId id = 1, ws::Roles roles = Kiosk());
    FakeBrowser(const FakeBrowser&) = delete;
    FakeBrowser& operator=(const FakeBrowser&) = delete;
    ~FakeBrowser() { sessions.Close(id); }

    /// Makes a call and returns its id.
    ws::CallId Send(std::string method, std::string_view arguments = "[]");

    /// The result's JSON or bytes, "" for none, "error: " and the text, or "pending".
    std::string Answer(ws::CallId call) const;

    /// For a method that answers at once.
    std::string Call(std::string method, std::string_view arguments = "[]") {
        return Answer(Send(std::move(method), arguments));
    }

    /// Whether the call has been answered with a stream.
    bool Opened(ws::CallId call) const;

    /// What a stream has delivered so far.
    std::vector<std::string> Items(ws::CallId call) const;

    /// The argument of each push of that name so far.
    std::vector<std::string> Pushes(std::string_view method) const;

private:
    struct Inbox;

    ws::Sessions& sessions;
    const ws::SessionId id;
    ws::CallId lastCall = 0;
    std::shared_ptr<Inbox> inbox;
};

}  // namespace morva::testing
