/*
 * Maps short texts to calls on the steam pot, the modes, the statistics and the controllers, and
 * records user actions as events. Run() sorts out the "auto." texts first, then tries its own
 * names and hands the rest to the current mode's controller. runAutomatic() does likewise for the
 * automatic program.
 */
#include "sm/commands.h"

namespace morva::sm {

Result<> Commands::Run(std::string_view text) {
    if (text.starts_with("auto.")) return runAutomatic(text);
    if (text == "steamer.clean") return steampot.Clean();
    if (text == "steamer.empty") return steampot.Empty();

    if (text == "oven.off") {
        modes.ReleaseOven();
        context.Main.AddEvent("oven.off", "Oven turned off by user");
    } else if (text == "steamer.clearStats") {
        statistics.SteamerClearStats();
        context.Main.AddEvent("steamer.stats-cleared", "Steamer stats cleared by user");
    } else if (text == "uvlight.clearStats") {
        statistics.ClearUVLightStats();
        context.Main.AddEvent("uvlight.stats-cleared", "UV light stats cleared by user");
    } else {
        return modes.Controller() ? modes.Controller()->Command(text) : Fail("unknown command: {}", text);
    }
    return {};
}

Result<> Commands::runAutomatic(std::string_view text) {
    automatic::Controller* program = modes.Automatic();
    // Checked ahead of all the "auto." texts, since each of them needs the program.
    if (!program) return Fail("auto controller is not initialized");
    if (text == "auto.nextPhase") return program->JumpToNextPhase();

    if (text == "auto.stop") {
        // Recorded before the call, so that the request precedes whatever events the stop itself
        // brings.
        context.Main.AddEvent("auto.user-stop", "Stop requested by user");
        program->Stop();
    } else if (text == "auto.restart") {
        context.Main.AddEvent("auto.user-restart", "Restart requested by user");
        program->Restart();
    } else {
        return program->Command(text);
    }
    return {};
}

}  // namespace morva::sm
