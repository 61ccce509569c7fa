#pragma once

#include <span>
#include <string>

#include "utils/result.h"

namespace morva {

/// The command line. Usage() says what each flag is for.
struct Flags {
    bool Debug = true;
    bool Dev = false;
    bool FakeMedia = false;
    bool Help = false;
    std::string LtePort = "auto";
    std::string Port = "/dev/ttyAMA2";
    bool ScreenOff = false;
    bool ScreenOn = false;
    bool Version = false;
    bool EnableWatchdog = false;

    /// `arguments` is without the program's name. The first that is no flag ends the list.
    static Result<Flags> Parse(std::span<const std::string> arguments);
    static std::string Usage();
};

}  // namespace morva
