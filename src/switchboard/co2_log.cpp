/*
 * Keeps a CSV log from growing without end. Append opens the file afresh for each row, while
 * Maintain reads it whole and either deletes it, rewrites it without its old rows or leaves it
 * alone. Both use one time pattern, so what Append formats Maintain can parse.
 */
#include "switchboard/co2_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "utils/log.h"
#include "utils/text.h"

namespace morva::switchboard {
namespace {

constexpr std::string_view header = "time,co2_ppm\n";
constexpr auto timePattern = "%Y-%m-%d %H:%M:%S";
constexpr int keptDays = 100;
constexpr int staleMonths = 6;

// Judges a row by the text before the comma alone; the reading plays no part.
Result<platform::Timestamp> rowTime(const platform::Zone& zone, std::string_view line) {
    const auto [time, reading, found] = utils::Cut(line, ",");
    if (!found) return Fail("invalid CO2 CSV row: {}", utils::Quote(line));
    return zone.Parse(timePattern, time);
}

// Syncs before the caller renames the file into place, or a power cut could leave the log's name
// on content that never reached the disk. O_TRUNC clears what an interrupted trim left behind.
Result<> writeDurably(const Path& path, std::string_view content) {
    utils::File file = TRY(utils::File::Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK));
    TRY(file.Write(content));
    TRY(file.Sync());
    return file.Close();
}

}  // namespace

void CO2Log::Append(platform::Timestamp minute, double ppm) const {
    const auto appended = append(fmt::format("{},{:.0f}\n", clock.LocalZone().Format(timePattern, minute), ppm));
    if (!appended) Logf("[switchboard] CO2 CSV open error: {}", appended.error());
}

Result<> CO2Log::append(const std::string& row) const {
    // A FIFO in its place would hold up the minute's job, waiting for a reader that never comes.
    utils::File log = TRY(utils::File::Open(file, O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK, 0644));
    // The offset of the end is the file's size, so the header goes into a new or empty file only.
    if (::lseek(log.Fd(), 0, SEEK_END) == 0) TRY(log.Write(header));
    return log.Write(row);
}

void CO2Log::Maintain() const {
    const auto content = utils::ReadFile(file);
    if (!content) {
        if (!content.error().IsNotFound()) Logf("[switchboard] CO2 CSV maintenance read error: {}", content.error());
        return;
    }
    const auto lines = utils::Split(utils::Trim(*content, "\n"), "\n");
    // A header alone has nothing to age.
    if (lines.size() < 2) return;

    const platform::Zone zone = clock.LocalZone();
    platform::Civil stale = clock.Local();
    stale.Month -= staleMonths;
    // Rows are appended as time passes, so the last one speaks for the file. If it cannot be
    // parsed, the file is not purged and the loop below drops that row.
    if (const auto newest = rowTime(zone, lines.back()); newest && *newest < zone.FromCivil(stale)) {
        if (const auto removed = utils::RemoveFile(file); !removed)
            return Logf("[switchboard] CO2 CSV purge error: {}", removed.error());
        return Logf("[switchboard] CO2 CSV purged (stale beyond {} months)", staleMonths);
    }

    const platform::Timestamp oldestKept = zone.FromCivil(clock.Local().AddDays(-keptDays));
    std::vector kept{lines.front()};
    for (const std::string_view row : std::span(lines).subspan(1)) {
        if (const auto time = rowTime(zone, row); time && *time >= oldestKept) kept.push_back(row);
    }
    // Trim took the last newline off; without it the next appended row would run on from this one.
    if (kept.size() < lines.size()) replaceWith(utils::Join(kept, "\n") + "\n");
}

void CO2Log::replaceWith(std::string_view content) const {
    const Path temporary = file.native() + ".tmp";
    if (const auto written = writeDurably(temporary, content); !written) {
        Logf("[switchboard] CO2 CSV trim error: {}", written.error());
        std::ignore = utils::RemoveFile(temporary);
    } else if (const auto renamed = utils::Rename(temporary, file); !renamed) {
        Logf("[switchboard] CO2 CSV trim rename error: {}", renamed.error());
    }
}

}  // namespace morva::switchboard
