#pragma once

// The methods that keep no state of their own, by topic. The context must outlive the dispatcher's last job.

#include "hmi/context.h"

namespace morva::hmi {

/// The alarm list, its acknowledgement and test, and the alarm settings.
void RegisterAlarmMethods(const Context& context);

/// The settings of the four general-purpose timers.
void RegisterGPTimerMethods(const Context& context);

/// The operator's commands, the manual operation of outputs, the buzzer and the panel itself.
void RegisterHardwareMethods(const Context& context);

}  // namespace morva::hmi
