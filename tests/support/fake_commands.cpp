/*
 * Stands in for the system's commands: Run records the command line, looks for the first rule
 * whose prefix fits and returns what its handler gives. A mutex guards the rules, the missing
 * programs and the calls, so tests and worker threads can use one object.
 */
#include "support/fake_commands.h"

#include <algorithm>

#include "utils/text.h"

namespace morva::testing {

using platform::Command;
using platform::CommandResult;

void FakeCommands::On(std::string prefix, std::string output, int exitCode) {
    CommandResult result{.ExitCode = exitCode, .Out = std::move(output)};
    // A non-zero exit code also makes the status a failure, so callers see it in either place.
    if (exitCode != 0) result.Status = Fail("exit status {}", exitCode);
    On(std::move(prefix), [result](const Command&) { return result; });
}

void FakeCommands::On(std::string prefix, Handler handler) {
    const std::scoped_lock lock(mutex);
    // Inserted at the front, where the search begins.
    rules.emplace(rules.begin(), std::move(prefix), std::move(handler));
}

void FakeCommands::Uninstall(const std::string& program) {
    const std::scoped_lock lock(mutex);
    missing.insert(program);
}

std::vector<std::string> FakeCommands::Calls() const {
    const std::scoped_lock lock(mutex);
    return calls;
}

CommandResult FakeCommands::Run(const Command& command, const std::stop_token&) {
    // Checked before the lock is taken, because Has locks the same mutex. A missing program is not
    // recorded as a call.
    if (!Has(command.Args.at(0))) {
        return {FailSystem(make_error_code(std::errc::no_such_file_or_directory), "exec", command.Args[0]), -1};
    }
    const std::string line = utils::Join(command.Args, " ");
    std::unique_lock lock(mutex);
    calls.push_back(line);
    const auto rule = std::ranges::find_if(rules, [&](const auto& entry) { return line.starts_with(entry.first); });
    if (rule == rules.end()) return {};
    // Copied and run without the lock, so a handler may itself call On or Calls.
    const Handler handler = rule->second;
    lock.unlock();

    CommandResult result = handler(command);
    // Lines are handed over up to the last line break: "a\nb" delivers "a", while Out keeps both.
    for (auto rest = utils::Cut(result.Out, "\n"); command.OnLine && rest.Found; rest = utils::Cut(rest.After, "\n")) {
        command.OnLine(rest.Before);
    }
    return result;
}

bool FakeCommands::Has(const std::string& program) const {
    const std::scoped_lock lock(mutex);
    return !missing.contains(program);
}

}  // namespace morva::testing
