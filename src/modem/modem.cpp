#include "modem/modem.h"

#include <random>

#include "modem/supervisor.h"
#include "platform/thread.h"
#include "utils/log.h"

namespace morva::modem {

void Modem::Init(const std::string& port, const std::function<void()>& switchOn) {
    if (port.empty()) return Logf("[modem] No port specified, modem disabled");
    if (machine.Dev) return runSimulated();

    switchOn();
    const Result<Selector> selector = ParseSpec(port);
    if (!selector) Logf("[modem] {}, detecting the modem automatically", selector.error());
    board.SetActivity("searching");
    supervisor = platform::StartThread("modem", [this, selector](const std::stop_token& stop) {
        Supervisor({machine, board, restarts, stop}, selector.value_or(Selector{}), open).Run();
    });
}

void Modem::Stop() {
    platform::StopThread(supervisor);
}

void Modem::runSimulated() {
    Logf("[modem] Development mode, faking modem presence");
    TrafficMeter traffic;
    board.Publish([&](ModemStatus& status) {
        status = {.SIMReady = true,
                  .RSSI = 22,
                  .RAT = 7,
                  .Operator = "Bakenet",
                  .Connected = true,
                  .Registered = true,
                  .Iface = "usb0",
                  .Activity = "online",
                  .Present = true,
                  .RXBytes = 4'200'000,
                  .TXBytes = 950'000};
        traffic.BytesPerHour(status.RXBytes + status.TXBytes, machine.Clock.Now());
    });
    simulation = dispatcher.Periodic(5s, [this, traffic, random = std::minstd_rand()]() mutable {
        board.Publish([&](ModemStatus& status) {
            status.RXBytes += 2000 + random() % 4000;
            status.TXBytes += 500 + random() % 1500;
            status.BytesPerHour = traffic.BytesPerHour(status.RXBytes + status.TXBytes, machine.Clock.Now());
        });
    });
}

}  // namespace morva::modem
