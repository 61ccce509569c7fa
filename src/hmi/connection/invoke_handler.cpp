#include "hmi/connection/invoke_handler.h"

#include "equipment/equipment.h"
#include "hmi/connection/connections.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

/// The touch controller is reset while nobody can be using it, so that a hung one never meets a baker.
constexpr auto idleResetInterval = 1h;

}  // namespace

void invokeHandler::Install(const Context& context, Connections& connections) {
    ws::Methods& methods = context.Clients.Methods;
    methods.Add("Init", &invokeHandler::init);
    methods.Add("StartUserIdle", &invokeHandler::startUserIdle);
    methods.Add("EndUserIdle", &invokeHandler::endUserIdle);
    // Last: a handler made before the operator services are whole would reach into what is gone if they fail.
    context.Clients.Sessions.SetHandlerFactory(
        [&context, &connections] { return std::make_unique<invokeHandler>(context, connections); });
}

void invokeHandler::SessionEnded(ws::SessionId id) {
    connections.AgentGone(id);
}

void invokeHandler::init(const dtos::ClientInit& asked) {
    client = asked;
    connections.Welcome(sessionId, asked.Farenheight);
}

void invokeHandler::startUserIdle() {
    Logf("[hmi] User idle started");
    idleReset = context.Dispatcher.Periodic(idleResetInterval, [this] {
        context.Tasks.Post([&touch = context.Equipment.Touch] {
            if (const Result<> reset = touch.ResetTouchUSB(); !reset) {
                Logf("[waveshare] Idle periodic reset failed: {}", reset.error());
            }
        });
    });
}

void invokeHandler::endUserIdle() {
    Logf("[hmi] User idle ended");
    idleReset.Stop();
}

}  // namespace morva::hmi
