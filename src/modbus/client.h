#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "platform/clock.h"
#include "serial/port.h"
#include "utils/bytes.h"

namespace morva::modbus {

struct Framing;

/// Coils or inputs as they travel: the first in bit 0 of the first byte.
using BitSet = utils::Bytes;
using Registers = std::vector<std::uint16_t>;

/// The master of one RS-485 bus. An operation blocks for its exchange, so the client belongs to the bus's own thread;
/// only Close may come from another. After six failures in a row it reopens the port, which gets a bus going again
/// after a wedged UART or an unplugged adapter; while it cannot be reopened, each operation fails after a second.
/// Addresses count from 0.
class Client {
public:
    struct Line {
        serial::Opener Open;
        Path Device;
        int BaudRate = 0;
    };

    /// Always 8N1.
    static Result<std::unique_ptr<Client>> ConnectASCII(const platform::Clock& clock, const Line& line);
    /// `format` is data bits, parity and stop bits, such as "8E1".
    static Result<std::unique_ptr<Client>> ConnectRTU(const platform::Clock& clock, const Line& line,
                                                      std::string format);

    Result<BitSet> ReadCoilStatus(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity);
    Result<BitSet> ReadInputStatus(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity);
    /// The slave decides how many come back.
    Result<Registers> ReadHoldingRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity);
    Result<Registers> ReadInputRegisters(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity);

    // A write to Broadcast returns as soon as the port has taken it.

    Result<> WriteSingleCoil(std::uint8_t slave, std::uint16_t address, bool on);
    Result<> WriteSingleRegister(std::uint8_t slave, std::uint16_t address, std::uint16_t value);
    Result<> WriteMultipleCoils(std::uint8_t slave, std::uint16_t address, std::uint16_t quantity, const BitSet& coils);
    Result<> WriteMultipleRegisters(std::uint8_t slave, std::uint16_t address, const Registers& values);

    /// Waits until what was written has left the wire.
    Result<> Drain();

    /// Operations that have failed in a row.
    int ErrorCount() const { return errorCount; }

    /// Ends the exchange under way, which answers "closed" on ASCII and "Timeout" on RTU; later operations are refused
    /// at once.
    void Close() { closing.request_stop(); }

private:
    Client(const platform::Clock& clock, const Framing& framing, Line line, std::string format);
    static Result<std::unique_ptr<Client>> connect(const platform::Clock& clock, const Framing& framing,
                                                   const Line& line, std::string format);

    Result<utils::Bytes> read(utils::ByteView request);
    Result<> write(utils::ByteView request);
    Result<> send(utils::ByteView request);
    Result<utils::Bytes> requestAndWait(utils::ByteView request);
    /// Runs one operation on a port that is fit for it, and counts its outcome.
    template <class Operation>
    std::invoke_result_t<Operation> execute(Operation operation);
    Result<> openPort();
    void resetPort();

    const platform::Clock& clock;
    const Framing& framing;
    const Line line;
    const std::string format;
    /// Null while it cannot be reopened.
    std::unique_ptr<serial::Port> port;
    int errorCount = 0;
    platform::Time nextReopen;
    std::stop_source closing;
};

}  // namespace morva::modbus
