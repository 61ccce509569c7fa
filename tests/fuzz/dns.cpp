// A phone's question to the hotspot's name server.

#include "hotspot/dns.h"

#include "fuzz/entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto panel = *morva::platform::IpAddress::Parse("192.168.4.1");
    std::ignore = morva::hotspot::DnsReply({data, size}, panel);
    return 0;
}
