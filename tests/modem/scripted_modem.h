#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "serial/port.h"
#include "support/machine/machine_rig.h"

namespace morva::testing {

/// A SIM7600 that is set up and registered, on the USB port 1-1 of a made-up /sys. Its AT port is ttyUSB2.
class ScriptedModem {
public:
    explicit ScriptedModem(MachineRig& rig);

    void Plug();
    void Unplug();

    /// All that it says to the command from now on; nothing when that is empty. By default it says "OK".
    void Answer(const std::string& command, std::string lines);
    /// Says this unasked.
    void Report(const std::string& lines);
    /// Answers no command at all.
    void SetMute(bool on);

    /// The commands since the last call, without the queries.
    std::vector<std::string> TakeOrders();

    serial::Opener Opener();
    /// All that it has said has been taken in.
    bool Settled() const;

private:
    class Port;

    void say(const std::string& lines);

    MachineRig& rig;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> answers;
    std::vector<std::string> orders;
    std::string output;
    bool mute = false;
    bool plugged = false;
    bool open = false;
    bool readerIdle = false;
};

}  // namespace morva::testing
