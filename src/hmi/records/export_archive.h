#pragma once

// What the separate and the merged export share.

#include <functional>

#include "hmi/records/csv.h"
#include "hmi/records/exports.h"
#include "platform/zip_writer.h"

namespace morva::hmi {

/// A zip archive of CSV files. Once the sink has failed, the rest is thrown away and Finish returns that failure.
class CsvArchive {
public:
    CsvArchive(const Export& what, const utils::Sink& sink);

    void BeginFile(std::string_view name);
    /// Where the present line is put together.
    std::string& Line() { return buffer; }
    void EndLine();
    void AddLine(std::string_view line);

    bool Failed() const { return !status; }
    Result<> Finish();

private:
    void flush();

    platform::ZipWriter zip;
    const platform::Civil modified;
    std::string buffer;
    Result<> status;
};

/// A clock that has been set back leaves events and timings in the future.
inline platform::Timestamp EndOfEvents(const Export& what) {
    return what.Now + 24h;
}

std::string MultilogCSVHeader(const Export& what);
void AppendMinuteRecord(std::string& line, const Export& what, const MinuteRecord& record);

/// Reads a day at a time, so that no read is open while `visit` waits for a slow download.
Result<> ForEachMinuteRecord(const Export& what, const CsvArchive& archive,
                             const std::function<void(const MinuteRecord&)>& visit);

/// In the order of their names.
std::vector<Path> ExtraCSVFiles(const Export& what);

/// A field of such a file.
std::string WithDecimalSep(std::string_view field, const Export& what);

}  // namespace morva::hmi
