#pragma once

// The messages on the socket.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ws/payload.h"

namespace morva::ws {

using CallId = std::int64_t;

/// Ends every JSON message.
inline constexpr char Terminator = '\x17';

/// One WebSocket message to a client. Copies share the bytes.
struct Frame {
    std::shared_ptr<const std::string> Data;
    bool Binary = false;
};

/// A call, or for cancelling a stream only its id.
struct Request {
    std::string Method;
    /// 0: the client wants no answer.
    CallId Id = 0;
    codec::Value Arguments;

    static constexpr auto Fields() {
        return std::tuple{Field(&Request::Method, "m"), Field(&Request::Id, "id"), Field(&Request::Arguments, "a")};
    }
};

/// What one message of a client asks for.
struct Incoming {
    enum class Kind { Call, CancelStream, Answer, Nothing };

    Kind Is = Kind::Nothing;
    Request Call;
    /// For the messages that are answered without the dispatcher.
    Frame Answer;
};

/// Reads one message, without its terminator.
Result<Incoming> ReadMessage(std::string_view text);

Frame DoneFrame(CallId id, const Payload& result = {});
Frame ErrorFrame(CallId id, std::string_view text);
Frame StreamStartFrame(CallId id);
Frame StreamItemFrame(CallId id, const Payload& item);

/// A request from the server, which clients never answer. A failure is logged, and gives a frame that is never sent.
Frame BuildRequest(std::string_view method, codec::Value::Array arguments = {});

}  // namespace morva::ws
