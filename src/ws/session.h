#pragma once

#include <map>
#include <memory>

#include "ws/sessions.h"

namespace morva::ws {

/// One connection's calls, from the request to the last frame of the answer. Owned by the dispatcher.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(dispatch::Dispatcher& dispatcher, SessionId id, Roles client, Sessions::Transport transport,
            std::unique_ptr<InvokeHandler> handler);

    void Call(const Methods& methods, const Request& request);
    void CancelStream(CallId call);
    void CancelStreams();
    void Write(const Frame& frame) const;

    const Roles& Client() const { return client; }
    /// Null when the operator services have not started.
    InvokeHandler* Handler() const { return handler.get(); }

private:
    Outcome invoke(const Methods& methods, const Request& request);
    void await(const Request& request, const Awaited& awaited);
    void relay(const Request& request, const Stream& stream);

    dispatch::Dispatcher& dispatcher;
    const SessionId id;
    const Roles client;
    const Sessions::Transport transport;
    const std::unique_ptr<InvokeHandler> handler;
    std::map<CallId, Stream> streams;
    /// The calls that wait for their answer, with their time limits. Not by call id, which a client may repeat.
    std::map<std::uint64_t, dispatch::Timer> waiting;
    std::uint64_t lastTicket = 0;
};

}  // namespace morva::ws
