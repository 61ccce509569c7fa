#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "sm/devices/devices.h"

namespace morva::sm::indication {

/// Sounds one of the module's patterns, 1 to 4, until it is given another; 0 is silence.
using Buzzer = std::function<void(int pattern)>;

/// Calls the bakers with the buzzer and the room light: to an alarm, a finished program, an expired timer or a door
/// that is left open, in that order of rank. Owned by the dispatcher.
class Controller {
public:
    Controller(const Context& context, Devices& devices, Buzzer buzzer)
        : context(context), devices(devices), buzzer(std::move(buzzer)) {}

    void Visit(double dt);

    /// The bits of dtos::Indication start it; none ends it, as opening the door does.
    void AutoProgramDone(std::optional<std::uint8_t> indication);
    void TimerCompleted(bool completed);

private:
    struct Reasons {
        bool Alarm = false;
        bool AlarmBeep = false;
        bool DoneBeep = false;
        bool DoneBlink = false;
        bool Timer = false;
        bool DoorWarning = false;

        bool operator==(const Reasons&) const = default;
    };
    struct Signal {
        int Pattern = 0;
        bool Blink = false;
    };

    Signal choose() const;
    void beepDoorWarning(double dt);
    void sound(int pattern);

    const Context& context;
    Devices& devices;
    const Buzzer buzzer;
    Reasons wanted;
    Reasons shown;
    int sounding = 0;
    double alarmBeepCountdown = 0;
    double doorWarningTimer = 0;
    bool doorWarningBeeping = false;
};

}  // namespace morva::sm::indication
