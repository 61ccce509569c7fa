// What the modem says on its AT port, to each of the queries that the supervisor makes.

#include "fuzz/entry.h"
#include "fuzz/fake_line.h"
#include "modem/module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace morva::modem;
    const std::string_view said = morva::testing::AsText(data, size);
    const morva::platform::SystemClock clock;
    const auto ask = [&](const auto& query) {
        // Each query gets a fresh line with all the bytes. On a shared one, the first query could
        // use them up and leave the others only a closed port.
        AtChannel channel(std::make_unique<morva::testing::FakeLine>(said), clock, {});
        channel.SetTrace(false);
        Module module(channel);
        ModemStatus status;
        query(module, status);
    };
    ask([](Module& module, ModemStatus& status) { module.UpdateSignalQuality(status); });
    ask([](Module& module, ModemStatus& status) { module.UpdateOperatorInfo(status); });
    ask([](Module& module, ModemStatus& status) { module.UpdateSIMStatus(status); });
    ask([](Module& module, ModemStatus&) { module.CheckRegistration(); });
    // The same bytes also go line by line to the checks for unsolicited messages, which need no
    // channel. A later check runs only if those before it said no.
    for (const std::string_view line : morva::utils::Split(said, "\n")) {
        std::ignore = UrcEndsSession(line) || UrcSignalsDataLoss(line) || UrcSignalsDataBack(line);
    }
    return 0;
}
