#include <array>
#include <numeric>
#include <optional>

#include "modbus/framing.h"
#include "modbus/protocol.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::modbus {
namespace {

using utils::Bytes;
using utils::ByteView;

/// The colon and two bytes.
constexpr std::size_t shortestLine = 5;
/// Between two exchanges; what noise brings beyond it is dropped unseen.
constexpr std::size_t flushLimit = 4096;

std::uint8_t sum(ByteView bytes) {
    return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), 0U));
}

Bytes encode(ByteView request) {
    const auto lrc = static_cast<std::uint8_t>(-sum(request));
    const std::string line = fmt::format(":{}{:02X}\r\n", utils::ToUpper(utils::ToHex(request)), lrc);
    return {line.begin(), line.end()};
}

/// From its first colon on, without the line end.
Result<std::string> readLine(ReplyReader& reader) {
    std::string line;
    for (char next = 0; next != '\n';) {
        next = static_cast<char>(TRY(reader.Next()));
        if (next != '\n' && (next == ':' || !line.empty())) line += next;
    }
    if (line.ends_with('\r')) line.pop_back();
    return line;
}

std::optional<Bytes> fromHex(std::string_view digits) {
    if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789ABCDEFabcdef") != std::string_view::npos) {
        return std::nullopt;
    }
    Bytes bytes;
    for (; !digits.empty(); digits.remove_prefix(2))
        bytes.push_back(*utils::ParseInt<std::uint8_t>(digits.substr(0, 2), 16));
    return bytes;
}

/// Empty for a line that is no frame.
Bytes decode(std::string_view line) {
    if (line.size() < shortestLine) return {};
    auto frame = fromHex(line.substr(1));
    if (!frame || sum(*frame) != 0) {
        Logf("[modbus] {}", frame ? "Bad LRC received" : "Failed to decode received packet");
        return {};
    }
    frame->pop_back();
    return *frame;
}

Result<> validateResponse(ByteView request, ByteView reply) {
    if (reply.size() < 2) return Fail("invalid response length");
    if (reply[1] == request[1]) return {};
    if (reply[1] != (request[1] | function::Exception)) return Fail("invalid response type");
    if (reply.size() == 2) return Fail("modbus error response");
    return Fail("modbus error response: exception code 0x{:02X}", reply[2]);
}

/// A malformed line is logged whenever it comes, so that the log tells of a bad line even while no reply is awaited.
Result<> flush(serial::Port& port) {
    TRY(port.SetReadTimeout(0s));
    std::string pending;
    std::array<char, 256> buffer{};
    while (pending.size() < flushLimit) {
        const std::size_t count = TRY(port.Read(buffer));
        if (count == 0) break;
        pending.append(buffer.data(), count);
    }
    // An unfinished line is the start of a late reply, or noise: either way it answers nothing.
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        std::string_view line = std::string_view(pending).substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) decode(line.substr(colon));
        pending.erase(0, end + 1);
    }
    return port.ResetInputBuffer();
}

Result<Bytes> receive(ReplyReader& reader, ByteView request) {
    // Noise and the late replies of other slaves do not use up this slave's turn.
    while (true) {
        Bytes reply = decode(TRY(readLine(reader)));
        if (reply.empty() || reply[0] != request[0]) continue;
        TRY(validateResponse(request, reply));
        return reply;
    }
}

}  // namespace

constinit const Framing ASCII{.LogPrefix = "[modbus]",
                              .CutShort = "closed",
                              .GapBits = 3.5,
                              .Encode = encode,
                              .Receive = receive,
                              .Flush = flush};

}  // namespace morva::modbus
