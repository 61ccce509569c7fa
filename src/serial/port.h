#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/time.h"
#include "utils/file.h"
#include "utils/result.h"

namespace morva::serial {

enum class Parity { None, Odd, Even, Mark, Space };
/// Linux cannot do one and a half.
enum class StopBits { One, OnePointFive, Two };

inline constexpr int DefaultBaudRate = 9600;

struct ModemOutputBits {
    bool RTS = false;
    bool DTR = false;
};

/// How the kernel turns the transceiver round.
struct RS485Config {
    bool Enabled = false;
    platform::Duration DelayRtsBeforeSend{};
    platform::Duration DelayRtsAfterSend{};
    bool RtsHighDuringSend = false;
    bool RtsHighAfterSend = false;
    bool RxDuringTx = false;
};

/// The panel's own transceivers listen while RTS is high.
inline constexpr RS485Config PanelRS485{.Enabled = true, .RtsHighAfterSend = true};

struct Mode {
    /// 0 selects DefaultBaudRate.
    int BaudRate = 0;
    /// 5 to 8; 0 selects 8.
    int DataBits = 0;
    serial::Parity Parity = Parity::None;
    serial::StopBits StopBits = StopBits::One;
    std::optional<ModemOutputBits> InitialStatusBits;
    RS485Config RS485;
};

/// An open serial line. One thread may wait in Read while another writes or closes.
class Port {
public:
    virtual ~Port() = default;

    /// Waits for at least one byte; 0 when the time-out passed first. Fails with "Port has been closed" after Close and
    /// when the device has gone.
    virtual Result<std::size_t> Read(std::span<char> buffer) = 0;
    /// Empty, as after opening, waits without limit.
    virtual Result<> SetReadTimeout(std::optional<platform::Duration> timeout) = 0;

    /// Hands all of it to the driver, or fails. With a time-out it fails with timed_out when the driver has taken
    /// nothing for that long, as a stopped transmitter does.
    virtual Result<> Write(std::string_view bytes) = 0;
    /// Empty, as after opening, waits without limit.
    virtual Result<> SetWriteTimeout(std::optional<platform::Duration> timeout) = 0;
    /// Waits until what was written has left the transmitter.
    virtual Result<> Drain() = 0;

    virtual Result<> ResetInputBuffer() = 0;
    virtual Result<> ResetOutputBuffer() = 0;

    /// Wakes whoever waits on the port and releases the device once they have left. A second call does nothing.
    virtual void Close() = 0;
};

/// The process or the host had no descriptor to spare. That passes, while a device that is not there stays away.
bool IsOutOfDescriptors(const Error& error);

/// Opens a tty in raw mode, for exclusive use.
Result<std::unique_ptr<Port>> Open(const Path& device, const Mode& mode);

/// Open, or what stands in for it.
using Opener = std::function<Result<std::unique_ptr<Port>>(const Path& device, const Mode& mode)>;

/// The serial devices in a directory. On-board ones count only if they can be opened.
Result<std::vector<Path>> GetPortsList(const Path& directory = "/dev");

}  // namespace morva::serial
