// What a building-management system sends the cabinet's own slave on the serial line.

#include "fuzz/entry.h"
#include "fuzz/fake_line.h"
#include "modbus/slave/image.h"
#include "modbus/slave/rtu_server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morva::modbus::slave;
    const Image image(1);
    // The network server passes on only what has a slave id and a function code.
    if (size >= 2) std::ignore = image.Answer({data, size});

    morva::testing::FakeLine line(morva::testing::AsText(data, size));
    line.Open();
    std::ignore = Serve(image, line);
    return 0;
}
