#pragma once

#include <array>

#include "sm/shared/context.h"

namespace morva::sm::devices {

/// Watches the safety contacts, the room's upper temperature limit and the auxiliary alarm inputs, once a second.
class System {
public:
    explicit System(const Context& context) : context(context) {}

    void Visit(double dt, Visitor& visitor);
    bool RoomOverheating() const { return overheating; }

private:
    void superviseContact(const switchboard::Value& healthy, alarm::Code code) const;
    void superviseRoom(double maxTemp);
    void superviseAux(std::size_t index, const dtos::AuxAlarm& aux, double dt);
    bool isActive(const dtos::AuxAlarmInput& input) const;

    const Context& context;
    double sincePass = 0;
    std::array<double, 4> auxAlarmTimers{};
    bool overheating = false;
};

}  // namespace morva::sm::devices
