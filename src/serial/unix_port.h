#pragma once

#include <atomic>
#include <shared_mutex>

#include "platform/clock.h"
#include "serial/port.h"

namespace morva::serial {

struct ModemStatusBits {
    bool CTS = false;
    bool DSR = false;
    bool RI = false;
    bool DCD = false;
};

/// A Linux tty. Safe to use from any thread.
class UnixPort final : public Port {
public:
    static Result<std::unique_ptr<UnixPort>> Open(const Path& device, const Mode& mode);

    /// The descriptor stays non-blocking: every wait is a poll that Close can end.
    explicit UnixPort(utils::Descriptor handle) : handle(std::move(handle)) {}
    ~UnixPort() override { Close(); }

    Result<std::size_t> Read(std::span<char> buffer) override;
    Result<> SetReadTimeout(std::optional<platform::Duration> timeout) override;
    Result<> Write(std::string_view bytes) override;
    Result<> SetWriteTimeout(std::optional<platform::Duration> timeout) override;
    Result<> Drain() override;
    Result<> ResetInputBuffer() override;
    Result<> ResetOutputBuffer() override;
    void Close() override;

    /// The line settings only; RS-485 and the initial status bits are applied at opening.
    Result<> SetMode(const Mode& mode);
    Result<> SetDTR(bool level);
    Result<> SetRTS(bool level);
    Result<ModemStatusBits> GetModemStatusBits();
    Result<> Break(const platform::Clock& clock, platform::Duration duration);

private:
    Result<> configure(const Mode& mode);
    Result<> setRaw();
    Result<> setInitialStatusBits(ModemOutputBits bits);
    Result<> enableRS485(const RS485Config& config);
    Result<> setModemLine(int line, bool level);
    /// False when the time-out passed first. The caller holds `inUse`.
    Result<bool> waitFor(short events, std::optional<platform::Duration> timeout);

    template <class Argument>
    Result<> control(unsigned long request, Argument argument);

    utils::Descriptor handle;
    utils::Descriptor closeSignal;
    std::atomic<bool> opened = true;
    std::atomic<platform::Duration> readTimeout = platform::Duration::max();
    std::atomic<platform::Duration> writeTimeout = platform::Duration::max();
    /// Shared by every use of the descriptor, so that its number cannot go to another file under a waiting reader.
    std::shared_mutex inUse;
};

}  // namespace morva::serial
