#pragma once

// The history as zip archives of CSV files. They are written as they are read, and wait for their sink, so they are
// not for the dispatcher. A failed read leaves a file short; only a failure of the sink is returned.

#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"
#include "hmi/records/minute_record.h"
#include "sm/alarm/store.h"

namespace morva::hmi {

/// What to export, and how.
struct Export {
    const db::DB& Database;
    /// Its CSV files are exported too.
    Path DataDir;
    /// The active ones, then the history.
    std::vector<sm::alarm::Entry> Alarms;
    /// The cabinet as it is now.
    GraphLayout Layout;
    platform::Zone Zone;
    platform::Timestamp From;
    platform::Timestamp Now;
    char DecimalSep = '.';

    /// "morva-data-2026-12-24.zip"
    std::string FileName(std::string_view content, std::string_view extension) const;
};

/// From the query parameter "days": 1 to 100, and 100 unless it is a number.
int GraphDataDays(std::string_view asked);

/// The minute log, events, alarms, timings and the data directory's CSV files, each in a file of its own.
Result<> DownloadGraphData(const Export& what, const utils::Sink& sink);

/// The same as one table, with a line for each minute.
Result<> DownloadMergedGraphData(const Export& what, const utils::Sink& sink);

Result<> DownloadSteampotAmpsData(const Export& what, const utils::Sink& sink);

}  // namespace morva::hmi
