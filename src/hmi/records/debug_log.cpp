/*
 * Sends every log line to standard error and keeps a bounded ring of recent ones for the debug
 * page. A line is written first, then stored under the mutex, then posted to the dispatcher, which
 * relays it to the open streams. A new stream is started with the lines kept so far.
 */
#include "hmi/records/debug_log.h"

#include <cctype>
#include <cstdio>

#include <unistd.h>

#include "platform/commands.h"

namespace morva::hmi {
namespace {

constexpr std::size_t keptLines = 1000;
/// A line and the whole ring in bytes, so that a client that logs megabytes costs the panel no more than honest lines.
constexpr std::size_t maxLineBytes = 4 * 1024;
constexpr std::size_t maxKeptBytes = 1024 * 1024;
constexpr std::string_view cutMark = "…";

/// Within the limit, and never inside a character.
std::string_view cut(std::string_view text) {
    if (text.size() <= maxLineBytes) return text;
    // Leaves room for the mark, then steps back over UTF-8 continuation bytes (10xxxxxx) to the
    // start of a character.
    std::size_t end = maxLineBytes - cutMark.size();
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}
constexpr const char* topic = "debuglog";

// The numbers are the ANSI codes for foreground colours.
enum class Colour { Red = 31, Green = 32, Yellow = 33, Magenta = 35, Cyan = 36 };

std::string paint(Colour colour, std::string_view text) {
    return fmt::format("\x1b[{}m{}\x1b[0m", static_cast<int>(colour), text);
}

bool isWordCharacter(unsigned char c) {
    return std::isalnum(c) || c == '_';
}

/// A run of characters without white space.
std::string paintPair(std::string_view word) {
    // The bounds leave at least one character on either side of the sign. The first sign that
    // follows a word character wins: in "(mode=auto" the bracket stays plain, "mode" turns cyan
    // and "auto" yellow.
    for (std::size_t equals = 1; equals + 1 < word.size(); ++equals) {
        if (word[equals] != '=' || !isWordCharacter(word[equals - 1])) continue;
        std::size_t key = equals;
        while (key > 0 && isWordCharacter(word[key - 1])) --key;
        const std::string_view value = word.substr(equals + 1);
        const Colour colour = value == "true" ? Colour::Green : value == "false" ? Colour::Red : Colour::Yellow;
        return fmt::format("{}{}={}", word.substr(0, key), paint(Colour::Cyan, word.substr(key, equals - key)),
                           paint(colour, value));
    }
    return std::string(word);
}

}  // namespace

// systemd sets JOURNAL_STREAM for services whose output goes to the journal. Colours are used only
// on a terminal.
DebugLog::DebugLog(dispatch::Dispatcher& dispatcher, Clients& clients)
    : dispatcher(dispatcher),
      topics(clients.Topics),
      toJournal(!platform::Environment("JOURNAL_STREAM").empty()),
      toTerminal(::isatty(STDERR_FILENO) == 1) {
    clients.Methods.HookInvoke("StreamDebugLog", [this] { return topics.Start(topic, GetDebugLogs()); });
}

void DebugLog::LogPrintf(std::string_view text) {
    const platform::Clock& clock = dispatcher.Clock();
    const std::string stamp = clock.LocalZone().Format("%Y-%m-%d %H:%M:%S ", clock.Wall());
    // Put together first and written in one call, so that lines from several threads do not mix.
    const std::string console = fmt::format("{}{}\n", toJournal ? "" : stamp, toTerminal ? ConsoleColor(text) : text);
    std::fwrite(console.data(), 1, console.size(), stderr);

    std::string line = stamp + std::string(cut(text));
    // Shorter than stamp and text together means that the text was cut.
    if (line.size() < stamp.size() + text.size()) line += cutMark;
    {
        const std::scoped_lock lock(mutex);
        lines.push_back(line);
        keptBytes += line.size();
        // Drops the oldest until both limits hold. A single line is far below the byte limit, so
        // the newest one stays.
        while (lines.size() > keptLines || keptBytes > maxKeptBytes) {
            keptBytes -= lines.front().size();
            lines.pop_front();
        }
    }
    // Relaying the news of a dropped line would drop that too, and so on for ever.
    if (text.starts_with("[ws/stream] Dropped message for \"debuglog\"")) return;
    // Logging may happen on any thread, so relaying is left to the dispatcher. The job holds the
    // topics themselves and not this object.
    dispatcher.Post([&topics = topics, line = std::move(line)] { topics.Relay(topic, line); });
}

std::vector<std::string> DebugLog::GetDebugLogs() const {
    const std::scoped_lock lock(mutex);
    return {lines.begin(), lines.end()};
}

std::string ConsoleColor(std::string_view text) {
    std::string painted;
    // An empty "[]" is not taken for a tag.
    if (const auto end = text.find(']'); text.starts_with('[') && end != std::string_view::npos && end > 1) {
        painted = paint(Colour::Magenta, text.substr(0, end + 1));
        text.remove_prefix(end + 1);
    }
    // The list of words is made once, before the text is shortened. The text then starts where the
    // last word ended, so the first match is the word itself, and the white space before it is
    // kept.
    for (const std::string_view word : utils::Words(text)) {
        const utils::Halves around = utils::Cut(text, word);
        painted += around.Before;
        painted += paintPair(word);
        text = around.After;
    }
    return painted += text;
}

}  // namespace morva::hmi
