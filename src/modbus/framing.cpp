#include "modbus/framing.h"

#include <algorithm>

namespace morva::modbus {
namespace {

constexpr platform::Duration shortestGap = 2ms;

}  // namespace

ReplyReader::ReplyReader(serial::Port& port, const platform::Clock& clock)
    : port(port), clock(clock), deadline(clock.Now() + ResponseTimeout) {}

Result<std::uint8_t> ReplyReader::Next() {
    if (unread.empty()) {
        // One look after the deadline: a reply that came in time counts even if this thread was kept waiting.
        if (overdue) return Fail("Timeout");
        const auto left = std::max<platform::Duration>(deadline - clock.Now(), 0s);
        overdue = left == 0s;
        const std::size_t count = port.SetReadTimeout(left) ? port.Read(buffer).value_or(0) : 0;
        if (count == 0) return Fail("Timeout");
        unread = {buffer.data(), count};
    }
    const auto byte = static_cast<std::uint8_t>(unread.front());
    unread.remove_prefix(1);
    return byte;
}

platform::Duration Framing::InterFrameDelay(int baudRate) const {
    return std::max(shortestGap, platform::FromSeconds(GapBits / (baudRate > 0 ? baudRate : serial::DefaultBaudRate)));
}

}  // namespace morva::modbus
