#pragma once

#include <functional>
#include <map>
#include <memory>

#include "dispatch/dispatcher.h"
#include "ws/connection.h"
#include "ws/methods.h"
#include "ws/protocol.h"

namespace morva::ws {

class Session;

/// The connected clients: runs their calls and pushes to them. Owned by the dispatcher.
class Sessions {
public:
    /// Queues a frame on a connection, without waiting.
    using Transport = std::function<void(Frame)>;
    using HandlerFactory = std::function<std::unique_ptr<InvokeHandler>()>;

    /// Registers "Id".
    Sessions(dispatch::Dispatcher& dispatcher, Methods& methods);
    ~Sessions();

    /// Connections that are opened from now on get a handler of their own.
    void SetHandlerFactory(HandlerFactory factory) { makeHandler = std::move(factory); }

    // What a connection reports, in the order it happened.

    void Open(SessionId id, Roles client, Transport transport);
    /// A client on a socket, which the sessions keep alive from now on.
    void Open(SessionId id, Roles client, std::shared_ptr<Connection> connection);
    void Call(SessionId id, const Request& request);
    void CancelStream(SessionId id, CallId call);
    void Close(SessionId id);
    /// Closes every session, as at shutdown: a stream and the connection that it feeds hold on to each other until the
    /// stream ends.
    void CloseAll();

    // Pushes: requests to the clients, each with one argument.

    Result<> Send(SessionId id, const Frame& message);
    void SendToAll(const Frame& message, SessionId except = 0);

    /// A client that has gone meanwhile is passed over.
    template <class T>
    void Push(SessionId id, std::string_view method, const T& argument) {
        std::ignore = Send(id, requestWith(method, codec::Encode(argument)));
    }

    template <class T>
    void Broadcast(std::string_view method, const T& argument, SessionId except = 0) {
        if (!sessions.empty()) SendToAll(requestWith(method, codec::Encode(argument)), except);
    }

    /// Visits the handler of every connection.
    template <std::derived_from<InvokeHandler> Handler, class Visit>
    void ForEachSession(Visit visit) {
        for (InvokeHandler* handler : handlers()) visit(dynamic_cast<Handler&>(*handler));
    }

private:
    static Frame requestWith(std::string_view method, codec::Value argument);
    std::vector<InvokeHandler*> handlers() const;

    dispatch::Dispatcher& dispatcher;
    const Methods& methods;
    HandlerFactory makeHandler;
    std::map<SessionId, std::shared_ptr<Session>> sessions;
    std::map<SessionId, std::shared_ptr<Connection>> connections;
    /// From the first connection on.
    dispatch::Timer keepAlive;
};

}  // namespace morva::ws
