#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/commands.h"

namespace morva::testing {

/// Records the commands that are run and answers as it is told to; otherwise with success and no output.
class FakeCommands final : public platform::Commands {
public:
    using Handler = std::function<platform::CommandResult(const platform::Command&)>;

    /// For the commands whose words, joined by blanks, begin with `prefix`. A later rule wins over an earlier one.
    void On(std::string prefix, std::string output, int exitCode = 0);
    void On(std::string prefix, Handler handler);
    void Uninstall(const std::string& program);

    /// Each with its words joined by blanks.
    std::vector<std::string> Calls() const;

    platform::CommandResult Run(const platform::Command& command, const std::stop_token& stop) override;
    bool Has(const std::string& program) const override;

private:
    mutable std::mutex mutex;
    std::vector<std::pair<std::string, Handler>> rules;
    std::set<std::string> missing;
    std::vector<std::string> calls;
};

}  // namespace morva::testing
