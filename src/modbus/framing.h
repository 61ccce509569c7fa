#pragma once

#include <array>
#include <string_view>

#include "platform/clock.h"
#include "serial/port.h"
#include "utils/bytes.h"

namespace morva::modbus {

/// How long a slave has to answer, and a line to take the request.
inline constexpr platform::Duration ResponseTimeout = 500ms;

/// The bytes that arrive on a port before the slave's time to answer is up.
class ReplyReader {
public:
    ReplyReader(serial::Port& port, const platform::Clock& clock);

    /// Fails with "Timeout", also when the port does.
    Result<std::uint8_t> Next();

private:
    serial::Port& port;
    const platform::Clock& clock;
    const platform::Time deadline;
    bool overdue = false;
    std::array<char, 256> buffer{};
    std::string_view unread;
};

/// One of the two ways to put Modbus on a serial line.
struct Framing {
    std::string_view LogPrefix;
    /// What an exchange answers that Close cut short.
    std::string_view CutShort;
    /// The silence before a frame, in bit times.
    double GapBits;
    utils::Bytes (*Encode)(utils::ByteView request);
    /// The checked reply to `request`, at least its slave id and function code. An exception reply is a failure.
    Result<utils::Bytes> (*Receive)(ReplyReader& line, utils::ByteView request);
    /// Does away with what has come since the last exchange, a late reply or noise, so that it cannot answer the next
    /// request.
    Result<> (*Flush)(serial::Port& port);

    platform::Duration InterFrameDelay(int baudRate) const;
};

extern const Framing ASCII;
extern const Framing RTU;

}  // namespace morva::modbus
