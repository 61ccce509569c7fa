/*
 * Builds the services in the order in which the header declares them, then logs the mode,
 * registers the remaining methods and installs the invoke handler last.
 */
#include "hmi/operator.h"

#include "equipment/equipment.h"
#include "hmi/connection/invoke_handler.h"
#include "hmi/settings/methods.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

Recording recordingOf(const Context& context, dispatch::Executor& recorder) {
    return {context.Dispatcher, recorder, context.State.Database, context.Clients.Topics};
}

// Setpoints are doubles, so the mode is compared with each constant. A value that matches none
// gives an empty name.
std::string_view modeName(double mode) {
    if (mode == switchboard::ModeAuto) return "auto";
    if (mode == switchboard::ModeStorage) return "storage";
    if (mode == switchboard::ModeProofing) return "proofing";
    return mode == switchboard::ModeOff ? "off" : "";
}

}  // namespace

// Members are initialised in the order of their declaration, whatever the order here. The context
// comes first because the others are built from it, Connections precedes configuration and
// programs, and minuteLogger precedes history, which takes its Records. Moving a member in the
// header can break this.
Operator::Operator(const Context& cabinet, Options options)
    : context(cabinet),
      Connections(context, std::move(options.ClientCodeSha256)),
      Pins(context.Equipment.ServicePin, context.State, options.Clock, context.Clients.Methods),
      values(context),
      configuration(context, Connections, options.Clock, std::move(options.RequestCountry)),
      programs(context, Connections),
      minuteLogger(recordingOf(context, options.Recorder), context.State.Config, context.Equipment.Switchboard.Data,
                   context.Equipment.Switchboard.Stats),
      ampsLogger(recordingOf(context, options.Recorder), context.Equipment.Switchboard.Data),
      history(context.Dispatcher, options.Reads, context.State.Database, minuteLogger.Records, context.Clients),
      housekeeping(context) {
    // An older release has left it behind.
    std::ignore = utils::RemoveFile(context.State.DataDir / "io-config.json");
    Logf("[hmi] Mode: {}", modeName(context.Equipment.Switchboard.Data.Setpoints.Mode.Get()));

    RegisterAlarmMethods(context);
    RegisterGPTimerMethods(context);
    RegisterHardwareMethods(context);
    invokeHandler::Install(context, Connections);
}

}  // namespace morva::hmi
