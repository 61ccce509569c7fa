/*
 * Puts questions to timedatectl and turns its text into values. Both queries go through ask, which
 * trims the output and, on failure, quotes it in the error; the boolean parser turns the NTP
 * answer into a status.
 */
#include "hmi/clock/timedatectl.h"

#include "utils/text.h"

namespace morva::hmi {
namespace {

/// `subject` is for the failure's text.
Result<std::string> ask(platform::Commands& commands, std::vector<std::string> args, std::string_view subject,
                        const std::stop_token& stop) {
    const platform::CommandResult ran = commands.Run({.Args = std::move(args), .Combined = true}, stop);
    const std::string_view output = utils::Trim(ran.Out);
    if (!ran.Status) return Fail("timedatectl {} failed: {} ({})", subject, ran.Status.error(), output);
    return std::string(output);
}

}  // namespace

Result<NTPStatus> GetNTPStatus(platform::Commands& commands, const std::stop_token& stop) {
    // No timedatectl is a valid answer, not a failure: both fields stay false, and Available lets
    // a caller tell this from NTP that is switched off.
    if (!commands.Has("timedatectl")) return NTPStatus{};
    const Result<bool> enabled =
        ParseTimedatectlBool(TRY(ask(commands, {"timedatectl", "show", "-p", "NTP", "--value"}, "show NTP", stop)));
    if (!enabled) return Wrap(enabled.error(), "parse NTP state");
    return NTPStatus{.Available = true, .Enabled = *enabled};
}

Result<std::vector<std::string>> RunTimedatectlMulti(platform::Commands& commands, const std::string& verb,
                                                     const std::vector<std::string>& names,
                                                     const std::stop_token& stop) {
    std::vector<std::string> args{"timedatectl", verb};
    for (const std::string& name : names) args.insert(args.end(), {"-p", name});
    const std::string output = TRY(ask(commands, std::move(args), utils::Join(names, ","), stop));

    std::vector<std::string> values(names.size());
    for (const std::string_view line : utils::Split(output, "\n")) {
        const auto [name, value, found] = utils::Cut(line, "=");
        // Values are matched by name, so the order of the lines does not matter: for NTP and
        // Timezone, the lines "Timezone=UTC" and "NTP=yes" give yes, UTC. A line without = is
        // skipped, and a name asked for twice is filled in twice.
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (found && names[i] == name) values[i] = value;
        }
    }
    return values;
}

// Ignores case. Any other word, the empty one included, is a failure and not a no.
Result<bool> ParseTimedatectlBool(std::string_view text) {
    const std::string word = utils::ToLower(text);
    if (word == "yes" || word == "true" || word == "1") return true;
    if (word == "no" || word == "false" || word == "0") return false;
    return Fail("unexpected boolean value {}", utils::Quote(text));
}

}  // namespace morva::hmi
