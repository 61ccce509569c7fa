#pragma once

#include "dtos/messages.h"
#include "hmi/context.h"

namespace morva::hmi {

class Connections;

/// What the operator services remember of one connection, and the few methods that change it. Owned by the dispatcher.
class invokeHandler final : public ws::InvokeHandler {
public:
    /// Gives every new connection a handler, and registers the handlers' methods.
    static void Install(const Context& context, Connections& connections);

    invokeHandler(const Context& context, Connections& connections) : context(context), connections(connections) {}

    void SessionStarted(ws::SessionId id, const ws::Roles&) override { sessionId = id; }
    void SessionEnded(ws::SessionId id) override;

    ws::SessionId Id() const { return sessionId; }
    bool HasInited() const { return client.has_value(); }
    bool Fahrenheit() const { return client && client->Farenheight; }

private:
    void init(const dtos::ClientInit& asked);
    void startUserIdle();
    void endUserIdle();

    const Context& context;
    Connections& connections;
    ws::SessionId sessionId = 0;
    std::optional<dtos::ClientInit> client;  // empty: has not called "Init"
    dispatch::Timer idleReset;
};

}  // namespace morva::hmi
