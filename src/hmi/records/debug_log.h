#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "objects/clients.h"

namespace morva::hmi {

/// The program's log: to standard error, and the last lines to the interface's debug page, at most 1000 of them and
/// about a mebibyte.
/// LogPrintf is safe to call from any thread.
class DebugLog {
public:
    /// Registers "StreamDebugLog".
    DebugLog(dispatch::Dispatcher& dispatcher, Clients& clients);

    void LogPrintf(std::string_view text);

    /// Oldest first.
    std::vector<std::string> GetDebugLogs() const;

private:
    dispatch::Dispatcher& dispatcher;
    ws::stream::Topics& topics;
    /// The journal stamps the lines itself.
    const bool toJournal;
    const bool toTerminal;
    mutable std::mutex mutex;
    std::deque<std::string> lines;
    std::size_t keptBytes = 0;
};

/// Colours a line's leading tag and its key=value pairs.
std::string ConsoleColor(std::string_view text);

}  // namespace morva::hmi
