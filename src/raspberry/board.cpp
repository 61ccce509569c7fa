#include "raspberry/board.h"

#include <cstdio>

namespace morva::raspberry {
namespace {

constexpr unsigned ltePowerLine = 6;
constexpr unsigned heartbeatLine = 17;
constexpr unsigned heldHighLine = 10;
constexpr auto heartbeatHalfPeriod = 500ms;

std::unique_ptr<GpioChip> openFirstChip() {
    auto chip = OpenGpioChip("gpiochip0");
    if (chip) return std::move(*chip);
    // Said even when logging is switched off.
    std::fputs(fmt::format("Failed to open GPIO chip: {}\n", chip.error()).c_str(), stderr);
    return nullptr;
}

}  // namespace

Board::Board(dispatch::Dispatcher& dispatcher) : Board(dispatcher, openFirstChip().get()) {}

Board::Board(dispatch::Dispatcher& dispatcher, GpioChip* chip) {
    if (!chip) return;
    ltePower = chip->RequestOutput(ltePowerLine);
    heartbeat = chip->RequestOutput(heartbeatLine);
    heldHigh = chip->RequestOutput(heldHighLine);
    if (!heartbeat) return;
    beat = dispatcher.Periodic(heartbeatHalfPeriod, [this] {
        heartbeatHigh = !heartbeatHigh;
        heartbeat->Set(heartbeatHigh);
    });
}

void Board::SetLTEPower(bool on) {
    if (ltePower) ltePower->Set(on);
}

}  // namespace morva::raspberry
