/*
 * Turns the door contact into an open and a closed timer, at least one of which is 0 after each
 * tick, and derives the prompt, the alarm, the cooler stop and the movement flags from them.
 */
#include "sm/devices/door.h"

namespace morva::sm::devices {
namespace {

constexpr int warningSeconds = 120;
constexpr const char* warningGroup = "global.door";

}  // namespace

void Door::Visit(double dt, Visitor& visitor) {
    const bool closed = context.Data.DoorClosed.GetBool();
    openTimer = closed || context.Mode() == Mode::Off ? 0 : openTimer + dt;
    closedTimer = closed ? closedTimer + dt : 0;
    updateWarning();

    if (openTimer > 0) {
        const std::chrono::minutes limit(context.Alarms.GetSettings()->GeneralDoorMaxTime);
        // A limit of 0 minutes switches the alarm off; without that test it would be raised on the
        // first open tick.
        if (limit != 0min && std::chrono::duration<double>(openTimer) >= limit) {
            context.Alarms.Set(alarm::Code::DoorIsOpen);
        }
    }
    if (!closed && openTimer > config.DelayStopCooler) visitor.StopCooler = true;

    // On the first tick there is no earlier state, so the door counts as unmoved. Both members
    // must be set before JustClosed() is asked below.
    changed = closed != wasClosed.value_or(closed);
    wasClosed = closed;
    if (JustClosed()) context.Alarms.Ack(alarm::Code::DoorIsOpen);
}

void Door::updateWarning() {
    const bool warn = openTimer > warningSeconds;
    // Acts on changes only, so the prompt is raised once per opening and not on every tick.
    if (warn == std::exchange(warningActive, warn)) return;
    if (warn) {
        context.Prompts.Prompt(
            {.Group = warningGroup, .Id = "prompts.door_warning", .Args = {warningSeconds}, .Choices = {"OK"}});
    } else {
        context.Prompts.DismissGroup(warningGroup);
    }
}

}  // namespace morva::sm::devices
