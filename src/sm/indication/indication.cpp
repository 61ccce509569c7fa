#include "sm/indication/indication.h"

#include <algorithm>

#include "dtos/auto_program.h"

namespace morva::sm::indication {
namespace {

constexpr int silence = 0;
constexpr int alarmPattern = 2;
constexpr int donePattern = 4;
constexpr int doorPattern = 4;

constexpr double alarmBeepSeconds = 600;
constexpr double doorCycleSeconds = 10;
constexpr double doorBeepSeconds = 3;

int timerPattern(int setting) {
    switch (setting & 0xff) {
        case dtos::TimerIndication::BeepConstant:
            return 1;
        case dtos::TimerIndication::BeepDoubleSlow:
            return 2;
        case dtos::TimerIndication::BeepDoubleFast:
            return 3;
        case dtos::TimerIndication::BeepLongDouble:
            return 4;
        default:
            return silence;
    }
}

}  // namespace

void Controller::AutoProgramDone(std::optional<std::uint8_t> indication) {
    wanted.DoneBeep = indication && (wanted.DoneBeep || (*indication & dtos::Indication::Beeper) != 0);
    wanted.DoneBlink = indication && (wanted.DoneBlink || (*indication & dtos::Indication::BlinkLight) != 0);
    Visit(0);
}

void Controller::TimerCompleted(bool completed) {
    wanted.Timer = completed;
    Visit(0);
}

void Controller::Visit(double dt) {
    const bool alarm = context.Alarms.NumUnacknowledged() > 0;
    alarmBeepCountdown = alarm && !wanted.Alarm ? alarmBeepSeconds : std::max(alarmBeepCountdown - dt, 0.0);
    wanted.Alarm = alarm;
    wanted.AlarmBeep = alarm && alarmBeepCountdown > 0;
    if (devices.Door.JustOpened()) wanted.DoneBeep = wanted.DoneBlink = false;
    wanted.DoorWarning = devices.Door.IndicateDoorWarning();

    if (wanted != std::exchange(shown, wanted)) {
        const Signal signal = choose();
        sound(signal.Pattern);
        devices.Light.Blink(signal.Blink);
    }
    if (wanted.DoorWarning && !wanted.Alarm) beepDoorWarning(dt);
}

Controller::Signal Controller::choose() const {
    if (wanted.AlarmBeep) return {.Pattern = alarmPattern};
    if (wanted.DoneBeep || wanted.DoneBlink) return {wanted.DoneBeep ? donePattern : silence, wanted.DoneBlink};
    if (!wanted.Timer) return {};
    const int setting = context.Config.General()->System.TimerIndication;
    return {timerPattern(setting), (setting & dtos::TimerIndication::BlinkLight) != 0};
}

void Controller::beepDoorWarning(double dt) {
    if (doorWarningTimer >= doorCycleSeconds) doorWarningTimer = 0;
    if (doorWarningTimer == 0) {
        sound(doorPattern);
        doorWarningBeeping = true;
    } else if (doorWarningTimer >= doorBeepSeconds && std::exchange(doorWarningBeeping, false)) {
        sound(silence);
    }
    doorWarningTimer += dt;
}

void Controller::sound(int pattern) {
    if (std::exchange(sounding, pattern) != silence || pattern != silence) buzzer(pattern);
}

}  // namespace morva::sm::indication
