#pragma once

#include <string>

#include "dispatch/pool.h"
#include "hmi/update/installer.h"
#include "ws/ui/prompts.h"

namespace morva::switchboard {
class TheData;
}

namespace morva::hmi {

/// Shows whether a USB drive is plugged in, and offers the newest genuine update on it. It reads the drive on the tasks
/// pool and asks the operator from the dispatcher.
class UsbCheck {
public:
    UsbCheck(platform::Machine machine, Installer& installer, switchboard::TheData& data, ws::ui::Prompts& prompts,
             dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks);

    /// Returns at once. Safe to use from any thread.
    void CheckForUSB();

private:
    struct Candidate {
        std::string Version;
        std::string ZipPath;
    };

    void checkUSBForUpdates();
    void promptUSBUpdate(const Candidate& candidate);
    void installUSBUpdate(const Candidate& candidate);

    const platform::Machine machine;
    Installer& installer;
    switchboard::TheData& data;
    ws::ui::Prompts& prompts;
    dispatch::Dispatcher& dispatcher;
    dispatch::Pool& tasks;
};

}  // namespace morva::hmi
