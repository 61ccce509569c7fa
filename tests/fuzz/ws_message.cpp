// A message from a browser on the socket.

#include "fuzz/entry.h"
#include "ws/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::ignore = morva::ws::ReadMessage(morva::testing::AsText(data, size));
    return 0;
}
