#include "modbus/framing.h"
#include "modbus/protocol.h"

namespace morva::modbus {
namespace {

using utils::Bytes;
using utils::ByteView;

Result<> readUpTo(std::size_t size, ReplyReader& reader, Bytes& frame) {
    while (frame.size() < size) frame.push_back(TRY(reader.Next()));
    return {};
}

/// RTU has no end mark: the length follows from the function code and, for a read, the byte count.
Result<Bytes> readFrame(ReplyReader& reader) {
    Bytes frame;
    TRY(readUpTo(2, reader, frame));
    std::size_t size = 0;
    switch (frame[1]) {
        case function::ReadCoils:
        case function::ReadDiscreteInputs:
        case function::ReadHoldingRegisters:
        case function::ReadInputRegisters:
            TRY(readUpTo(3, reader, frame));
            size = 3 + frame[2];
            break;
        case function::WriteSingleCoil:
        case function::WriteSingleRegister:
        case function::WriteMultipleCoils:
        case function::WriteMultipleRegisters:
            size = FixedRequestSize;
            break;
        default:
            if (!(frame[1] & function::Exception)) return Fail("invalid response type");
            size = 3;
    }
    TRY(readUpTo(size + CrcSize, reader, frame));
    return frame;
}

Result<Bytes> receive(ReplyReader& reader, ByteView request) {
    Bytes reply = TRY(readFrame(reader));
    if (!HasValidCrc(reply)) return Fail("invalid CRC");
    if (reply[0] != request[0]) return Fail("modbus/rtu: unexpected slave ID in response");
    if ((reply[1] & ~function::Exception) != request[1]) return Fail("invalid response type");
    if (reply[1] & function::Exception) return Fail("modbus exception: FC=0x{:02X}, code={:02X}", request[1], reply[2]);
    reply.resize(reply.size() - CrcSize);
    return reply;
}

Result<> flush(serial::Port& port) {
    return port.ResetInputBuffer();
}

}  // namespace

// The gap is three and a half characters of eleven bits. The reply is read from the port itself, which Close ends as
// if the slave had said nothing.
constinit const Framing RTU{.LogPrefix = "[modbus/rtu]",
                            .CutShort = "Timeout",
                            .GapBits = 3.5 * 11,
                            .Encode = WithCrc,
                            .Receive = receive,
                            .Flush = flush};

}  // namespace morva::modbus
