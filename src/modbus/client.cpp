/*
 * Speaks Modbus as the master on one serial line, in ASCII or RTU as the chosen Framing has it.
 * The public calls build a request without checksum and pass it to read or write, which check the
 * reply; both go through execute, which owns the error handling. There, failures in a row lead to
 * closing and reopening the port, and a requested stop of the closing source cuts short whatever
 * waits. The port may therefore be null between operations, and only execute may let one touch it.
 */
#include "modbus/client.h"

#include <algorithm>

#include "modbus/framing.h"
#include "modbus/protocol.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::modbus {
namespace {

using utils::Bytes;
using utils::ByteView;

// Counted in a row: after the sixth failure the count exceeds this, and the seventh operation
// first reopens the port.
constexpr int toleratedErrors = 5;
constexpr auto reopenPause = 1s;
/// How long an operation waits for a port that is not there.
constexpr auto callLimit = 1s;
constexpr std::string_view callTimedOut = "actor operation timed out";
constexpr std::uint16_t coilOn = 0xFF00;
/// What the byte count of a request can express.
constexpr std::size_t maxDataSize = 255;

// Takes exactly three characters: data bits, parity, stop bits. "8N1" gives 8 bits, no parity and
// one stop bit; the parity letter may be lower case, as in "7e2".
Result<serial::Mode> parseFormat(std::string_view format) {
    if (format.size() != 3) return Fail("modbus: invalid serial format {}", utils::Quote(format));
    const auto unsupported = [&](std::string_view what) {
        return Fail("modbus: unsupported {} in format {}", what, utils::Quote(format));
    };

    serial::Mode mode;
    if (format[0] != '7' && format[0] != '8') return unsupported("data bits");
    mode.DataBits = format[0] - '0';

    switch (utils::ToUpper(format)[1]) {
        case 'N':
            mode.Parity = serial::Parity::None;
            break;
        case 'E':
            mode.Parity = serial::Parity::Even;
            break;
        case 'O':
            mode.Parity = serial::Parity::Odd;
            break;
        default:
            return unsupported("parity");
    }

    if (format[2] != '1' && format[2] != '2') return unsupported("stop bits");
    mode.StopBits = format[2] == '1' ? serial::StopBits::One : serial::StopBits::Two;
    return mode;
}

// The request without its checksum, which the framing adds. Reading 2 registers at 0x0010 from
// slave 1 gives 01 03 00 10 00 02. The byte count precedes the data only if there is data, and
// fits its one byte only because the callers hold the data to maxDataSize.
Bytes buildRequest(std::uint8_t slave, std::uint8_t functionCode, std::uint16_t address, std::uint16_t quantityOrValue,
                   ByteView data = {}) {
    Bytes request{slave, functionCode};
    utils::AppendBigEndian(request, address);
    utils::AppendBigEndian(request, quantityOrValue);
    if (!data.empty()) request.push_back(static_cast<std::uint8_t>(data.size()));
    request.insert(request.end(), data.begin(), data.end());
    return request;
}

Registers toRegisters(ByteView data) {
    Registers values;
    // Written as at + 1 < size, since size - 1 would wrap around for empty data. The bytes 12 34
    // 00 05 become 0x1234 and 5; an odd last byte is left out.
    for (std::size_t at = 0; at + 1 < data.size(); at += 2)
        values.push_back(utils::ReadBigEndian<std::uint16_t>(data, at));
    return values;
}

}  // namespace

Client::Client(const platform::Clock& clock, const Framing& framing, Line line, std::string format)
    : clock(clock), framing(framing), line(std::move(line)), format(std::move(format)) {}

Result<std::unique_ptr<Client>> Client::ConnectASCII(const platform::Clock& clock, const Line& line) {
    return connect(clock, ASCII, line, "8N1");
}

Result<std::unique_ptr<Client>> Client::ConnectRTU(const platform::Clock& clock, const Line& line, std::string format) {
    return connect(clock, RTU, line, std::move(format));
}

Result<std::unique_ptr<Client>> Client::connect(const platform::Clock& clock, const Framing& framing, const Line& line,
                                                std::string format) {
    std::unique_ptr<Client> client(new Client(clock, framing, line, std::move(format)));
    // A port that fails to open here yields no client at all; one that is lost later is retried by
    // resetPort.
    if (const auto opened = client->openPort(); !opened) {
        Logf("{} Failed to open port {}: {}", framing.LogPrefix, line.Device, opened.error());
        return Fail(opened.error());
    }
    return client;
}

Result<> Client::openPort() {
    serial::Mode mode = TRY(parseFormat(format));
    mode.BaudRate = line.BaudRate;
    mode.RS485 = serial::PanelRS485;
    std::unique_ptr<serial::Port> opened = TRY(line.Open(line.Device, mode));
    TRY(opened->SetWriteTimeout(ResponseTimeout));
    // Taken over only when everything has succeeded, so a failure leaves the member as it was.
    port = std::move(opened);
    return {};
}

// An open port is closed and opened again after a pause. If that fails, the port stays null and
// the error count stays high, so each later operation comes back here, but tries again only once
// nextReopen has passed.
void Client::resetPort() {
    if (!port && clock.Now() < nextReopen) return;
    Logf("{} Too many errors on port {}, closing and reopening...", framing.LogPrefix, line.Device);
    if (port) {
        // The old port must be gone before the device is opened again. If the pause is cut short
        // by closing, the port stays null, and execute returns before using it.
        port.reset();
        if (!clock.SleepFor(reopenPause, closing.get_token())) return;
    }
    if (const auto opened = openPort(); !opened) {
        Logf("{} Failed to reopen port {}: {}", framing.LogPrefix, line.Device, opened.error());
        nextReopen = clock.Now() + reopenPause;
        return;
    }
    errorCount = 0;
    Logf("{} Reopened port {} successfully", framing.LogPrefix, line.Device);
}

template <class Operation>
std::invoke_result_t<Operation> Client::execute(Operation operation) {
    // Done ahead of the operation, so the one that finds the count too high still gets its try on
    // the fresh port.
    if (errorCount > toleratedErrors && !closing.stop_requested()) resetPort();
    // Neither case counts as a failure: nothing was tried.
    if (closing.stop_requested()) return Fail("{}", callTimedOut);
    if (!port) {
        // Waits as an unanswered operation would, so that a caller polling in a loop does not spin
        // while the port is away. Closing ends the wait.
        clock.SleepFor(callLimit, closing.get_token());
        return Fail("{}", callTimedOut);
    }

    // Closing the port from the thread that requests the stop is what ends a blocked read or
    // write. If the stop has come since the check above, the callback runs right here. Its
    // destructor waits for a callback still running, so the port cannot be replaced under it.
    const std::stop_callback wake(closing.get_token(), [this] { port->Close(); });
    auto result = operation();
    // Whatever error the closed port gave is a result of the stop, so it is neither passed on nor
    // counted.
    if (!result && closing.stop_requested()) return Fail("{}", framing.CutShort);
    errorCount = result ? 0 : errorCount + 1;
    return result;
}

Result<> Client::send(ByteView request) {
    // The silence comes before the flush, so that late bytes arriving during it are dropped too
    // and are not taken for the coming reply.
    clock.SleepFor(framing.InterFrameDelay(line.BaudRate), closing.get_token());
    TRY(framing.Flush(*port));
    TRY(port->ResetOutputBuffer());
    const auto written = port->Write(utils::BytesToString(framing.Encode(request)));
    // A transmitter that has stopped is as lost to the bus as a slave that has.
    if (!written && written.error().Is(std::errc::timed_out)) return Fail("Timeout");
    return written;
}

Result<Bytes> Client::requestAndWait(ByteView request) {
    TRY(send(request));
    ReplyReader reader(*port, clock);
    return framing.Receive(reader, request);
}

Result<Bytes> Client::read(ByteView request) {
    return execute([&]() -> Result<Bytes> {
        const Bytes reply = TRY(requestAndWait(request));
        // The reply is slave, function, byte count, then data, so the count can be read only from
        // three bytes on. For 01 03 04 12 34 00 05 the size 7 equals 3 + 4, and the last four
        // bytes are returned.
        if (reply.size() < 3) return Fail("invalid response type");
        if (reply.size() != 3U + reply[2]) return Fail("invalid response length");
        return Bytes(reply.begin() + 3, reply.end());
    });
}

Result<> Client::write(ByteView request) {
    return execute([&]() -> Result<> {
        // No slave answers a broadcast, so success here means only that the request was sent.
        if (request[0] == Broadcast) return send(request);
        const Bytes reply = TRY(requestAndWait(request));
        // A slave confirms a write by repeating the start of the request. The data of a multiple
        // write is not repeated, so only that first part is compared, and the reply may hold
        // nothing more.
        if (!std::ranges::equal(reply, request.first(FixedRequestSize)))
            return Fail("wrong slave response after write");
        return {};
    });
}

Result<BitSet> Client::ReadCoilStatus(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity) {
    return read(buildRequest(slave, function::ReadCoils, address, quantity));
}

Result<BitSet> Client::ReadInputStatus(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity) {
    return read(buildRequest(slave, function::ReadDiscreteInputs, address, quantity));
}

Result<Registers> Client::ReadHoldingRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity) {
    return toRegisters(TRY(read(buildRequest(slave, function::ReadHoldingRegisters, address, quantity))));
}

Result<Registers> Client::ReadInputRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity) {
    return toRegisters(TRY(read(buildRequest(slave, function::ReadInputRegisters, address, quantity))));
}

Result<> Client::WriteSingleCoil(std::uint8_t slave, std::uint16_t address, bool on) {
    return write(buildRequest(slave, function::WriteSingleCoil, address, on ? coilOn : 0));
}

Result<> Client::WriteSingleRegister(std::uint8_t slave, std::uint16_t address, std::uint16_t value) {
    return write(buildRequest(slave, function::WriteSingleRegister, address, value));
}

Result<> Client::WriteMultipleCoils(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity,
                                    const BitSet& coils) {
    // Eight coils to a byte, rounded up: 10 coils need 17 / 8 = 2 bytes. A set with fewer bytes is
    // refused, as first(size) would run past its end; bytes beyond the size are not sent.
    const std::size_t size = (quantity + 7) / 8;
    if (size > maxDataSize || size > coils.size()) return Fail("invalid arguments");
    return write(buildRequest(slave, function::WriteMultipleCoils, address, quantity, std::span(coils).first(size)));
}

Result<> Client::WriteMultipleRegisters(std::uint8_t slave, std::uint16_t address, const Registers& values) {
    Bytes data;
    for (const std::uint16_t value : values) utils::AppendBigEndian(data, value);
    // 127 registers make 254 bytes and pass; 128 make 256, which the count byte cannot hold.
    if (data.size() > maxDataSize) return Fail("invalid arguments");
    return write(buildRequest(slave, function::WriteMultipleRegisters, address, values.size(), data));
}

Result<> Client::Drain() {
    // Goes through execute like the requests, so a failure here counts towards reopening and
    // closing can interrupt it.
    return execute([this] { return port->Drain(); });
}

}  // namespace morva::modbus
