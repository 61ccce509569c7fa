#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "utils/result.h"

namespace morva::platform {

/// A program of the host with its arguments. No shell ever sees them.
struct Command {
    /// The first is the program, looked up on PATH.
    std::vector<std::string> Args;
    std::string Input;
    /// "NAME=value", on top of the service's own environment.
    std::vector<std::string> Env;
    /// The program is killed after this long.
    Duration Timeout = 60s;
    /// Standard error goes into `Out` too, in the order written.
    bool Combined = false;
    /// Gets each line of standard output as it comes, on the calling thread.
    std::function<void(std::string_view line)> OnLine;
};

struct CommandResult {
    /// Anything but exit status 0: "exit status 1", "signal: killed". Its code tells a missing program
    /// (no_such_file_or_directory), the time limit (timed_out) and the stop request (operation_canceled).
    Result<> Status;
    /// -1 unless the program ended by itself.
    int ExitCode = 0;
    std::string Out;
    std::string Err;
};

/// Runs the host's programs. It blocks, so it is not for the dispatcher; safe to use from any other thread.
class Commands {
public:
    virtual ~Commands() = default;

    /// Returns when the program has ended and been reaped. A stop request kills it.
    virtual CommandResult Run(const Command& command, const std::stop_token& stop) = 0;

    /// Whether the program is on PATH.
    virtual bool Has(const std::string& program) const = 0;

    /// The standard output of a program that must succeed.
    Result<std::string> Output(std::vector<std::string> args, const std::stop_token& stop = {});
};

class SystemCommands final : public Commands {
public:
    explicit SystemCommands(const Clock& clock) : clock(clock) {}

    CommandResult Run(const Command& command, const std::stop_token& stop) override;
    bool Has(const std::string& program) const override;

private:
    const Clock& clock;
};

/// An environment variable; empty when it is not set.
std::string Environment(const char* name);

/// The null-ended list of pointers that exec takes. It points into `texts`.
std::vector<char*> ExecList(std::vector<std::string>& texts);

}  // namespace morva::platform
