#pragma once

#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "utils/file.h"

namespace morva::waveshare {

/// Sets the display's brightness: over DDC/CI where `ddcutil` is installed, else through the kernel's backlight files.
/// A change can take seconds, so it is not for the dispatcher; safe to use from any other thread.
class Display {
public:
    Display(platform::Commands& commands, const platform::Clock& clock, Path root = "/");

    /// 0 to 255; 0 blanks an HDMI display.
    Result<> SetBrightness(int level, const std::stop_token& stop = {});
    /// At half brightness, whether or not the display is thought to be blanked.
    Result<> TurnOnScreen();

private:
    Result<> setBrightness(int level, bool forceWake, const std::stop_token& stop);
    Result<> setOverDDC(int level, bool forceWake, const std::stop_token& stop);
    Result<> setBacklight(int level) const;
    Result<> ddcCommand(const std::vector<std::string>& arguments, const std::stop_token& stop);
    std::vector<std::string> detectDDCPrefix(const std::stop_token& stop);
    /// Locked for as long as it is open; empty when that is not possible.
    std::optional<utils::File> lockDDCFile(const std::stop_token& stop) const;

    platform::Commands& commands;
    const platform::Clock& clock;
    const Path root;
    const Path ddcutil;
    const bool hasDDC;

    std::mutex mutex;
    /// The program and the global arguments that its version understands; empty until first needed.
    std::vector<std::string> ddcPrefix;
    bool hdmiBlanked;
};

}  // namespace morva::waveshare
