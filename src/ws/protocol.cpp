/*
 * Turns client messages into Incoming values, and results, errors, stream items and server
 * requests into Frames. ReadMessage parses an envelope of type and content, then either decodes
 * the content into a Request or prepares the answer itself. The frame builders go through
 * textFrame, which adds the terminator, except for binary payloads, which carry their call id as a
 * prefix.
 */
#include "ws/protocol.h"

#include "utils/fault.h"
#include "utils/log.h"

namespace morva::ws {
namespace {

using codec::Value;

struct Envelope {
    std::string Type;
    Value Content;

    static constexpr auto Fields() {
        return std::tuple{Field(&Envelope::Type, "t").OmitEmpty(), Field(&Envelope::Content, "p").OmitEmpty()};
    }
};

Frame textFrame(std::string json) {
    json += Terminator;
    return {std::make_shared<const std::string>(std::move(json))};
}

// Payload data is spliced in as it stands, because JsonPayload has already encoded it. The type is
// not escaped, so it must be a plain literal. Call 7 with the JSON result 5 gives
// {"t":"done","id":7,"val":5}; without a result, val is left out.
Frame payloadFrame(std::string_view type, CallId id, const Payload& payload) {
    if (payload.Is == Payload::Kind::Nothing) return textFrame(fmt::format(R"({{"t":"{}","id":{}}})", type, id));
    if (payload.Is == Payload::Kind::Json) {
        return textFrame(fmt::format(R"({{"t":"{}","id":{},"val":{}}})", type, id, payload.Data));
    }
    std::string bytes;
    // Eight bytes of id come first, the highest byte leading: id 258 is six zero bytes, then 1 and
    // 2. The type is not part of a binary frame.
    utils::AppendBigEndian(bytes, static_cast<std::uint64_t>(id));
    bytes += payload.Data;
    return {std::make_shared<const std::string>(std::move(bytes)), true};
}

Incoming answer(const Envelope& envelope) {
    return {.Is = Incoming::Kind::Answer, .Answer = textFrame(utils::Must(codec::ToJson(envelope)))};
}

}  // namespace

Result<Payload> JsonPayload(const Value& value) {
    if (value.IsNull()) return Payload{};
    return Payload{Payload::Kind::Json, TRY(codec::WriteJson(value))};
}

Result<Incoming> ReadMessage(std::string_view text) {
    // A call with a number that JSON cannot spell is answered with the argument that holds it.
    Envelope envelope;
    TRY(codec::Decode(TRY(codec::ParseJsonLeniently(text)), envelope));
    const std::string& type = envelope.Type;
    if (type == "ping") return answer({"pong"});
    if (type == "pong") return Incoming{};
    // Both do and nfy are read as calls: whether an answer goes out depends on the id in the
    // request, not on this type.
    if (type != "do" && type != "nfy" && type != "sc") {
        return answer({"err", fmt::format("\"unknown message type {}\"", utils::Quote(type))});
    }
    if (envelope.Content.IsNull()) return Fail("the request is missing");
    Incoming incoming{type == "sc" ? Incoming::Kind::CancelStream : Incoming::Kind::Call};
    TRY(codec::Decode(envelope.Content, incoming.Call));
    return incoming;
}

Frame DoneFrame(CallId id, const Payload& result) {
    return payloadFrame("done", id, result);
}

Frame ErrorFrame(CallId id, std::string_view text) {
    return textFrame(fmt::format(R"({{"t":"done","id":{},"err":{}}})", id, utils::Must(codec::ToJson(text))));
}

Frame StreamStartFrame(CallId id) {
    return payloadFrame("ss", id, {});
}

Frame StreamItemFrame(CallId id, const Payload& item) {
    return payloadFrame("s", id, item);
}

Frame BuildRequest(std::string_view method, Value::Array arguments) {
    Value request;
    request.Set("m", method);
    if (!arguments.empty()) request.Set("a", std::move(arguments));
    auto json = codec::ToJson(Envelope{"do", std::move(request)});
    if (!json) {
        Logf("ws.BuildRequest(): failed to marshal request: {}", json.error());
        return {};
    }
    return textFrame(std::move(*json));
}

}  // namespace morva::ws
