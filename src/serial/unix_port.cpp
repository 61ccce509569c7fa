/*
 * Opens a Linux tty as a raw byte stream and moves bytes with non-blocking reads and writes,
 * sleeping in ppoll between them. Calls that touch the descriptor hold `inUse` shared, while Close
 * clears `opened`, wakes the waiters and takes `inUse` exclusively before it lets the descriptor
 * go. Settings and line requests go through control, which takes that lock itself and so must not
 * be called with it held.
 */
#include "serial/unix_port.h"

#include <algorithm>
#include <array>
#include <mutex>

// The kernel's own termios, which alone has termios2; it cannot be included together with <termios.h>.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "serial/port_error.h"

namespace morva::serial {
namespace {

// Stands for a wait without limit in the atomic time-outs, which hold a plain Duration. limitOf
// turns it back into an empty optional.
constexpr auto noTimeout = platform::Duration::max();

struct Speed {
    int Rate;
    tcflag_t Code;
};

constexpr auto standardSpeeds = std::to_array<Speed>({
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
});

// CMSPAR makes the parity bit constant, and PARODD then picks its level: set for mark, clear for
// space.
Result<tcflag_t> parityFlags(Parity parity) {
    switch (parity) {
        case Parity::None:
            return 0;
        case Parity::Odd:
            return PARENB | PARODD;
        case Parity::Even:
            return PARENB;
        case Parity::Mark:
            return PARENB | PARODD | CMSPAR;
        case Parity::Space:
            return PARENB | CMSPAR;
    }
    return FailPort(PortError::InvalidParity);
}

// 0 gets 8 bits just as 8 does, while 4 or 9 fails.
Result<tcflag_t> dataBitsFlags(int dataBits) {
    switch (dataBits) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        case 0:
        case 8:
            return CS8;
        default:
            return FailPort(PortError::InvalidDataBits);
    }
}

Result<tcflag_t> stopBitsFlags(StopBits stopBits) {
    if (stopBits == StopBits::One) return 0;
    if (stopBits == StopBits::Two) return CSTOPB;
    return FailPort(PortError::InvalidStopBits);
}

/// BOTHER tells the driver to take the rate itself from the speed fields.
tcflag_t speedCode(int rate) {
    // 9600 yields B9600. 250000 is not in the table and yields BOTHER, so SetMode must fill in
    // c_ispeed and c_ospeed as well.
    const auto standard = std::ranges::find(standardSpeeds, rate, &Speed::Rate);
    return standard == standardSpeeds.end() ? BOTHER : standard->Code;
}

// Passes success on. A failure keeps its cause in the text, but its code becomes InvalidPort
// unless descriptors ran out.
Result<> invalidPortUnless(const Result<>& step, std::string_view doing) {
    if (step) return {};
    // The caller tries again after a shortage, if it can still tell that it was one.
    const std::error_code code = IsOutOfDescriptors(step.error()) ? step.error().Code : ToCode(PortError::InvalidPort);
    return Fail(Error{fmt::format("{}: error {}: {}", code.message(), doing, step.error()), code});
}

int withBit(int word, int bit, bool level) {
    return level ? word | bit : word & ~bit;
}

// EAGAIN can follow a successful poll when another thread has taken the bytes or the room first,
// so the callers go back to waiting.
bool isTransient(int error) {
    return error == EINTR || error == EAGAIN;
}

std::optional<platform::Duration> limitOf(platform::Duration timeout) {
    return timeout == noTimeout ? std::nullopt : std::optional(timeout);
}

Result<> checkedTimeout(std::optional<platform::Duration> timeout) {
    if (timeout && *timeout < 0s) return FailPort(PortError::InvalidTimeout);
    return {};
}

}  // namespace

template <class Argument>
Result<> UnixPort::control(unsigned long request, Argument argument) {
    // Held through the ioctl, so that Close cannot release the handle between the check of
    // `opened` and the call.
    const std::shared_lock lock(inUse);
    if (!opened) return FailPort(PortError::Closed);
    while (::ioctl(handle.Get(), request, argument) < 0) {
        if (errno != EINTR) return FailErrno("ioctl");
    }
    return {};
}

Result<std::unique_ptr<UnixPort>> UnixPort::Open(const Path& device, const Mode& mode) {
    utils::Descriptor handle(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!handle && errno == EBUSY) return FailPort(PortError::Busy);
    if (!handle && errno == EACCES) return FailPort(PortError::PermissionDenied);
    if (!handle) return FailErrno("open", device.native());

    // From here the port owns the descriptor, and its destructor closes it if configure fails.
    auto port = std::make_unique<UnixPort>(std::move(handle));
    TRY(port->configure(mode));
    return port;
}

Result<> UnixPort::configure(const Mode& mode) {
    // Raw mode comes first and lasts: SetMode reads the settings back and changes just its own
    // bits, here and when it is called later.
    TRY(setRaw());
    if (mode.InitialStatusBits) TRY(setInitialStatusBits(*mode.InitialStatusBits));
    TRY(invalidPortUnless(SetMode(mode), "configuring port"));
    // Makes later opens by unprivileged processes fail with EBUSY, which Open reports as Busy. A
    // driver that refuses the claim does not stop the opening.
    std::ignore = control(TIOCEXCL, 0);
    if (mode.RS485.Enabled) TRY(enableRS485(mode.RS485));

    closeSignal = utils::Descriptor(::eventfd(0, EFD_CLOEXEC));
    if (!closeSignal) return invalidPortUnless(FailErrno("eventfd"), "opening signaling pipe");
    return {};
}

Result<> UnixPort::setRaw() {
    termios2 settings{};
    TRY(invalidPortUnless(control(TCGETS2, &settings), "getting term settings"));
    // CLOCAL makes the tty ignore the modem status lines, so that a missing carrier does not count
    // as a hang-up.
    settings.c_cflag = (settings.c_cflag | CREAD | CLOCAL) & ~CRTSCTS;
    settings.c_lflag &= ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | IEXTEN);
    settings.c_iflag &=
        ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXANY | IXOFF);
    settings.c_oflag &= ~OPOST;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return invalidPortUnless(control(TCSETS2, &settings), "setting term settings");
}

Result<> UnixPort::setInitialStatusBits(ModemOutputBits bits) {
    int lines = 0;
    TRY(invalidPortUnless(control(TIOCMGET, &lines), "getting modem bits status"));
    // TIOCMSET writes the whole word, so the lines are read first and those other than DTR and RTS
    // keep their level.
    lines = withBit(withBit(lines, TIOCM_DTR, bits.DTR), TIOCM_RTS, bits.RTS);
    return invalidPortUnless(control(TIOCMSET, &lines), "setting modem bits status");
}

Result<> UnixPort::enableRS485(const RS485Config& config) {
    serial_rs485 settings{};
    settings.flags = SER_RS485_ENABLED;
    if (config.RtsHighDuringSend) settings.flags |= SER_RS485_RTS_ON_SEND;
    if (config.RtsHighAfterSend) settings.flags |= SER_RS485_RTS_AFTER_SEND;
    if (config.RxDuringTx) settings.flags |= SER_RS485_RX_DURING_TX;
    // The driver counts in whole milliseconds, and a fraction is cut off: 1500 µs becomes 1.
    settings.delay_rts_before_send = config.DelayRtsBeforeSend / 1ms;
    settings.delay_rts_after_send = config.DelayRtsAfterSend / 1ms;
    return control(TIOCSRS485, &settings);
}

Result<> UnixPort::SetMode(const Mode& mode) {
    termios2 settings{};
    TRY(control(TCGETS2, &settings));

    // The old bits must go first: CS7 OR-ed onto CS8 would still be CS8. With CIBAUD clear the
    // input rate follows the output rate. Nothing reaches the line before TCSETS2, so a rejected
    // value leaves the former mode in force.
    settings.c_cflag &= ~(PARENB | PARODD | CMSPAR | CSIZE | CSTOPB | CBAUD | CIBAUD);
    settings.c_cflag |= TRY(parityFlags(mode.Parity));
    settings.c_cflag |= TRY(dataBitsFlags(mode.DataBits));
    settings.c_cflag |= TRY(stopBitsFlags(mode.StopBits));
    // As setRaw clears IGNPAR and PARMRK, a byte with wrong parity is then read as a zero byte.
    settings.c_iflag = withBit(settings.c_iflag, INPCK, mode.Parity != Parity::None);

    if (mode.BaudRate < 0) return FailPort(PortError::InvalidSpeed);
    const int rate = mode.BaudRate == 0 ? DefaultBaudRate : mode.BaudRate;
    settings.c_cflag |= speedCode(rate);
    settings.c_ispeed = settings.c_ospeed = rate;
    return control(TCSETS2, &settings);
}

Result<bool> UnixPort::waitFor(short events, std::optional<platform::Duration> timeout) {
    // Nothing reads closeSignal, so once written it stays readable and wakes all waiters, not just
    // the first.
    std::array<pollfd, 2> watched{{{handle.Get(), events}, {closeSignal.Get(), POLLIN}}};
    const auto span = timeout.value_or(0s);
    // 2.5 s becomes 2 and 500,000,000, which relies on Duration counting nanoseconds.
    const timespec limit{static_cast<time_t>(span / 1s), static_cast<long>((span % 1s).count())};
    while (opened) {
        const int ready = ::ppoll(watched.data(), watched.size(), timeout ? &limit : nullptr, nullptr);
        // A positive count may also come from closeSignal, hence the second look at `opened`, or
        // from a hang-up, which the read or write that follows will report. After EINTR the wait
        // starts again with the full limit.
        if (ready >= 0 && opened) return ready > 0;
        if (ready < 0 && errno != EINTR) return FailErrno("poll");
    }
    return FailPort(PortError::Closed);
}

Result<std::size_t> UnixPort::Read(std::span<char> buffer) {
    const std::shared_lock lock(inUse);
    // Taken once for the call, so a new time-out acts from the next Read.
    const std::optional<platform::Duration> limit = limitOf(readTimeout);
    while (TRY(waitFor(POLLIN, limit))) {
        const ssize_t count = ::read(handle.Get(), buffer.data(), buffer.size());
        if (count > 0) return count;
        // Zero from Read means that the time ran out, so the zero by which read tells of a hang-up
        // must become a failure.
        if (count == 0) return FailPort(PortError::Closed);
        if (!isTransient(errno)) return FailErrno("read");
    }
    return 0;
}

Result<> UnixPort::SetReadTimeout(std::optional<platform::Duration> timeout) {
    TRY(checkedTimeout(timeout));
    readTimeout = timeout.value_or(noTimeout);
    return {};
}

Result<> UnixPort::SetWriteTimeout(std::optional<platform::Duration> timeout) {
    TRY(checkedTimeout(timeout));
    writeTimeout = timeout.value_or(noTimeout);
    return {};
}

Result<> UnixPort::Write(std::string_view bytes) {
    const std::shared_lock lock(inUse);
    const std::optional<platform::Duration> limit = limitOf(writeTimeout);
    while (!bytes.empty()) {
        // The limit holds for one wait, not for the whole text: if 4 of 10 bytes are taken, the
        // other 6 get the full time again. A failure does not tell how many bytes had already
        // gone.
        if (!TRY(waitFor(POLLOUT, limit)))
            return Fail(Error{"write: the line takes nothing", std::make_error_code(std::errc::timed_out)});
        const ssize_t count = ::write(handle.Get(), bytes.data(), bytes.size());
        if (count < 0 && !isTransient(errno)) return FailErrno("write");
        if (count > 0) bytes.remove_prefix(count);
    }
    return {};
}

Result<> UnixPort::Drain() {
    // A nonzero argument makes TCSBRK wait until the output is sent instead of sending a break.
    // Close has to wait for it too, as control holds the lock meanwhile.
    return control(TCSBRK, 1);
}

Result<> UnixPort::ResetInputBuffer() {
    return control(TCFLSH, TCIFLUSH);
}

Result<> UnixPort::ResetOutputBuffer() {
    return control(TCFLSH, TCOFLUSH);
}

Result<> UnixPort::SetDTR(bool level) {
    return setModemLine(TIOCM_DTR, level);
}

Result<> UnixPort::SetRTS(bool level) {
    return setModemLine(TIOCM_RTS, level);
}

Result<> UnixPort::setModemLine(int line, bool level) {
    int lines = 0;
    TRY(control(TIOCMGET, &lines));
    lines = withBit(lines, line, level);
    return control(TIOCMSET, &lines);
}

Result<ModemStatusBits> UnixPort::GetModemStatusBits() {
    int lines = 0;
    TRY(control(TIOCMGET, &lines));
    const auto has = [lines](int line) { return (lines & line) != 0; };
    return ModemStatusBits{has(TIOCM_CTS), has(TIOCM_DSR), has(TIOCM_RI), has(TIOCM_CD)};
}

Result<> UnixPort::Break(const platform::Clock& clock, platform::Duration duration) {
    TRY(control(TIOCSBRK, 0));
    // No lock is held during the sleep, so Close can go ahead in the middle, and the last request
    // then returns Closed.
    clock.SleepFor(duration);
    return control(TIOCCBRK, 0);
}

void UnixPort::Close() {
    // The first caller alone does the work, so the destructor may follow an explicit Close.
    if (!opened.exchange(false)) return;
    // Must come after `opened` is cleared, or a woken waiter would poll again, and before the
    // lock, which a Read without limit would otherwise never give up.
    if (closeSignal) ::eventfd_write(closeSignal.Get(), 1);

    const std::scoped_lock lock(inUse);
    ::ioctl(handle.Get(), TIOCNXCL);
    handle = {};
    closeSignal = {};
}

}  // namespace morva::serial
