/*
 * Turns the command line into a Flags and writes the help text, both from one table that ties each
 * flag's name to the member it sets. Parse walks the arguments from the left and stops at the
 * first that is no flag or at the first error.
 */
#include "flags.h"

#include <algorithm>
#include <optional>

#include "utils/text.h"

namespace morva {
namespace {

/// Either a switch or a text.
struct Flag {
    std::string_view Name;
    // Exactly one of Switch and Text must be set: Parse writes through Text whenever Switch is
    // null.
    bool Flags::* Switch;
    std::string Flags::* Text;
    std::string_view Usage;
};

// Help is not in here, as Parse answers it before the lookup. Usage lists the rows in this order.
constexpr Flag table[] = {
    {"debug", &Flags::Debug, nullptr, "Debug logging enabled"},
    {"dev", &Flags::Dev, nullptr, "Run app in development mode"},
    {"fakemedia", &Flags::FakeMedia, nullptr, "Create fake USB-drive media"},
    {"lteport", nullptr, &Flags::LtePort,
     "LTE modem: 'auto' to detect it, 'usb:1e0e:9011' for a specific USB ID, or the AT port itself, e.g. /dev/ttyUSB2"},
    {"port", nullptr, &Flags::Port, "UNUSED! Quodra serial port (default: /dev/ttyAMA2)"},
    {"screenoff", &Flags::ScreenOff, nullptr, "Turn off screen"},
    {"screenon", &Flags::ScreenOn, nullptr, "Turn on screen"},
    {"version", &Flags::Version, nullptr, "Show version"},
    {"watchdog", &Flags::EnableWatchdog, nullptr, "Enable watchdog"},
};

std::optional<bool> parseBool(std::string_view text) {
    const std::string word = utils::ToLower(text);
    if (word == "1" || word == "t" || word == "true") return true;
    if (word == "0" || word == "f" || word == "false") return false;
    return std::nullopt;
}

}  // namespace

Result<Flags> Flags::Parse(std::span<const std::string> arguments) {
    Flags flags;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (!argument.starts_with('-') || argument == "-" || argument == "--") break;
        // One dash or two are the same: "--lteport=usb:1e0e:9011" gives "lteport" and
        // "usb:1e0e:9011".
        const auto [name, value, hasValue] = utils::Cut(argument.substr(argument.starts_with("--") ? 2 : 1), "=");
        // Help wins over what was parsed before it, and the rest is not looked at.
        if (name == "h" || name == "help") return Flags{.Help = true};

        const Flag* flag = std::ranges::find(table, name, &Flag::Name);
        if (flag == std::end(table)) return Fail("flag provided but not defined: -{}", name);
        if (flag->Switch) {
            // A switch takes a value only after "=". With "-debug false" the switch goes on, and
            // "false" then ends the list.
            const auto on = hasValue ? parseBool(value) : true;
            if (!on) return Fail("invalid boolean value {} for -{}", utils::Quote(value), name);
            flags.*flag->Switch = *on;
        } else if (hasValue) {
            flags.*flag->Text = value;
        } else if (++i < arguments.size()) {
            // The next argument is taken whatever it looks like: "-lteport -dev" sets the port to
            // "-dev".
            flags.*flag->Text = arguments[i];
        } else {
            return Fail("flag needs an argument: -{}", name);
        }
    }
    return flags;
}

std::string Flags::Usage() {
    const Flags defaults;
    std::string usage = "Usage of morva:\n";
    for (const Flag& flag : table) {
        usage += fmt::format("  -{}{}\n    \t{}", flag.Name, flag.Text ? " string" : "", flag.Usage);
        // Read from a fresh Flags, so the text follows the member initialisers.
        if (flag.Text) usage += fmt::format(" (default {})", utils::Quote(defaults.*flag.Text));
        if (flag.Switch && defaults.*flag.Switch) usage += " (default true)";
        usage += '\n';
    }
    return usage;
}

}  // namespace morva
