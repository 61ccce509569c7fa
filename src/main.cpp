/*
 * Turns the command line into an exit code. Asking for the help, the version or a switch of the
 * screen does that one job and ends with 0, and a command line that does not parse ends with 2.
 * Anything else runs the app until it shuts down, or ends with 1 if it does not start.
 */
#include <cstdio>

#include "app.h"
#include "platform/signals.h"
#include "utils/version.h"

namespace morva {
namespace {

int serve(const Flags& flags, std::vector<std::string> arguments) {
    platform::HoldSignals();
    App app(flags, restart::Launch::OfThisProcess(std::move(arguments)));
    if (const Result<> started = app.Start(); !started) {
        fmt::print(stderr, "morva: {}\n", started.error());
        return 1;
    }
    return app.RunUntilShutdown();
}

/// For the kiosk's launch script, which hides the boot screen. It has no use for a failure.
void switchScreen(bool on) {
    fmt::print(stderr, "Turning {} screen\n", on ? "on" : "off");
    const platform::SystemClock clock;
    platform::SystemCommands commands(clock);
    waveshare::Display display(commands, clock);
    std::ignore = on ? display.TurnOnScreen() : display.SetBrightness(0);
}

int run(std::vector<std::string> arguments) {
    // The first argument is the program's own name and is skipped; an empty list has none, and a
    // subspan from 1 would be out of range.
    const Result<Flags> flags = Flags::Parse(std::span(arguments).subspan(arguments.empty() ? 0 : 1));
    if (!flags) {
        fmt::print(stderr, "{}\n{}", flags.error(), Flags::Usage());
        return 2;
    }
    if (flags->Help) {
        fmt::print(stderr, "{}", Flags::Usage());
        return 0;
    }
    if (flags->Version) {
        fmt::print("v{}\n", utils::Version());
        return 0;
    }
    // With both flags set, on wins.
    if (flags->ScreenOn || flags->ScreenOff) {
        switchScreen(flags->ScreenOn);
        return 0;
    }
    return serve(*flags, std::move(arguments));
}

}  // namespace
}  // namespace morva

int main(int argc, char** argv) {
    return morva::run({argv, argv + argc});
}
