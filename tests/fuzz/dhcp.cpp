// A DHCP server's answer to the network self-test.

#include "fuzz/entry.h"
#include "hmi/nettest/dhcp_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint8_t transaction[] = {0x12, 0x34, 0x56, 0x78};
    std::ignore = morva::hmi::nettest::ParseDHCPReply({data, size}, transaction);
    return 0;
}
