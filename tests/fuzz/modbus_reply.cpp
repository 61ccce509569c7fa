// A slave's reply on the line, in either framing. The first byte chooses the framing and the request.

#include <array>

#include "fuzz/entry.h"
#include "fuzz/fake_line.h"
#include "modbus/framing.h"
#include "modbus/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morva::modbus;
    if (size == 0) return 0;
    constexpr std::array functions{function::ReadCoils, function::ReadHoldingRegisters, function::WriteSingleRegister,
                                   function::WriteMultipleRegisters};
    const Framing& framing = data[0] & 0x80 ? ASCII : RTU;
    const std::array<std::uint8_t, 6> request{1, functions[data[0] % functions.size()], 0, 10, 0, 2};

    morva::testing::FakeLine line(morva::testing::AsText(data + 1, size - 1));
    line.Open();
    const morva::platform::SystemClock clock;
    ReplyReader reader(line, clock);
    std::ignore = framing.Receive(reader, request);
    return 0;
}
