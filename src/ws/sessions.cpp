/*
 * Keeps the open sessions by id, hands incoming calls to the right one and pushes frames to one
 * client or to all. A client on a socket also has an entry in connections, which the keep-alive
 * timer walks; its session reaches the connection only through a transport with a weak pointer.
 * Close removes both entries, and calls or cancellations for an id that is not there are ignored.
 */
#include "ws/sessions.h"

#include "utils/log.h"
#include "ws/session.h"

namespace morva::ws {

Sessions::Sessions(dispatch::Dispatcher& dispatcher, Methods& methods) : dispatcher(dispatcher), methods(methods) {
    methods.HookInvoke("Id", [](const HookContext& context) { return context.SessionId; });
}

Sessions::~Sessions() = default;

void Sessions::Open(SessionId id, Roles client, Transport transport) {
    if (client.IsAgent) {
        Logf("[ws] OrlixSP agent connected");
    } else if (client.IsRemoteAssistance) {
        Logf("[ws] RAS client connected (IP: {}, authUser: {})", client.Address, client.AuthUser);
    } else {
        Logf("[ws] Client #{}: connected (IP: {})", id, client.Address);
    }
    const auto session = std::make_shared<Session>(dispatcher, id, std::move(client), std::move(transport),
                                                   makeHandler ? makeHandler() : nullptr);
    // Entered before the handler is told, so that SessionStarted can already send to this id.
    sessions.emplace(id, session);
    if (InvokeHandler* handler = session->Handler()) handler->SessionStarted(id, session->Client());
}

void Sessions::Open(SessionId id, Roles client, std::shared_ptr<Connection> connection) {
    // One timer serves all connections; later clients find it active and only join the map it
    // walks.
    if (!keepAlive.Active()) {
        keepAlive = dispatcher.Periodic(Connection::TickInterval, [this] {
            for (const auto& [id, connection] : connections) connection->Tick();
        });
    }
    connections.emplace(id, connection);
    Open(id, std::move(client), [weak = std::weak_ptr(connection)](Frame frame) {
        if (const auto connection = weak.lock()) std::ignore = connection->Queue(std::move(frame));
    });
}

void Sessions::Call(SessionId id, const Request& request) {
    if (const auto found = sessions.find(id); found != sessions.end()) found->second->Call(methods, request);
}

void Sessions::CancelStream(SessionId id, CallId call) {
    if (const auto found = sessions.find(id); found != sessions.end()) found->second->CancelStream(call);
}

void Sessions::Close(SessionId id) {
    connections.erase(id);
    // With the session out of the map, pushes made while its streams and handler end pass it over.
    // The entry keeps it alive until the last log line.
    const auto entry = sessions.extract(id);
    if (!entry) return;
    Session& session = *entry.mapped();
    session.CancelStreams();
    if (InvokeHandler* handler = session.Handler()) handler->SessionEnded(id);

    const Roles& client = session.Client();
    if (client.IsAgent) {
        Logf("[ws] OrlixSP agent disconnected");
    } else if (client.IsRemoteAssistance) {
        Logf("[ws] RAS client disconnected (IP: {}, authUser: {})", client.Address, client.AuthUser);
    } else {
        Logf("[ws] Client #{} disconnected", id);
    }
}

// Starts from the front each time, because what runs inside Close may change the map under an
// iterator.
void Sessions::CloseAll() {
    while (!sessions.empty()) Close(sessions.begin()->first);
}

// Success means only that the session was found, not that the frame reached the client.
Result<> Sessions::Send(SessionId id, const Frame& message) {
    const auto found = sessions.find(id);
    if (found == sessions.end()) return Fail("WS Can not send to unknown session #{}", id);
    found->second->Write(message);
    return {};
}

void Sessions::SendToAll(const Frame& message, SessionId except) {
    for (const auto& [id, session] : sessions) {
        if (id != except) session->Write(message);
    }
}

// A null argument still makes an array of one element, so BuildRequest does not leave the
// arguments out.
Frame Sessions::requestWith(std::string_view method, codec::Value argument) {
    codec::Value::Array arguments;
    arguments.push_back(std::move(argument));
    return BuildRequest(method, std::move(arguments));
}

// The pointers belong to the sessions and hold only until those close. Sessions without a handler
// are left out.
std::vector<InvokeHandler*> Sessions::handlers() const {
    std::vector<InvokeHandler*> all;
    for (const auto& [id, session] : sessions) {
        if (InvokeHandler* handler = session->Handler()) all.push_back(handler);
    }
    return all;
}

}  // namespace morva::ws
