/*
 * Collects CSV text in one buffer and passes it to the zip writer in large pieces. The first
 * failure stays in the status, and from then on nothing more is written, so callers may go on
 * adding lines and need to look only at what Finish returns. The functions after the class turn
 * minute records into lines and find the extra files for both exports.
 */
#include "hmi/records/export_archive.h"

#include "utils/directory.h"

namespace morva::hmi {
namespace {

/// Several times faster than the default on the panel's processor, for an archive a fifth larger.
constexpr int deflateLevel = 2;
constexpr std::size_t bufferBytes = 64 * 1024;

}  // namespace

// Every file in the archive bears the time of the export.
CsvArchive::CsvArchive(const Export& what, const utils::Sink& sink)
    : zip(sink, deflateLevel), modified(what.Zone.ToCivil(what.Now)) {}

void CsvArchive::BeginFile(std::string_view name) {
    // The buffer may still hold the end of the previous file, which must go out before the next
    // entry begins.
    flush();
    if (status) status = zip.Begin(name, modified);
    buffer = csv::ByteOrderMark;
}

void CsvArchive::EndLine() {
    buffer += '\n';
    // Looked at only between lines, so the buffer may exceed the limit by one line.
    if (buffer.size() >= bufferBytes) flush();
}

void CsvArchive::AddLine(std::string_view line) {
    buffer += line;
    EndLine();
}

Result<> CsvArchive::Finish() {
    flush();
    return status ? zip.Finish() : status;
}

void CsvArchive::flush() {
    if (status && !buffer.empty()) status = zip.Write(buffer);
    // Emptied after a failure too, or it would grow for as long as the caller goes on.
    buffer.clear();
}

std::string MultilogCSVHeader(const Export& what) {
    // The names must keep the order in which AppendMinuteRecord writes the columns.
    return fmt::format("timestamp;cur_T;cur_H;set_T;set_H;heat_time;steam_time{}",
                       what.Layout.IncludeSF ? ";sf_probe" : "");
}

void AppendMinuteRecord(std::string& line, const Export& what, const MinuteRecord& record) {
    const std::vector<double>& values = record.Values;
    csv::AppendTime(line, what.Zone, record.Timestamp);
    for (std::size_t column = 0; column < BaseColumns; ++column) {
        // The separator goes before each value, as the time is already there. Columns that a short
        // record lacks are written as 0.
        csv::AppendFloat(line += ';', column < values.size() ? values[column] : 0, what.DecimalSep);
    }
    if (what.Layout.IncludeSF) {
        // A record without the probe leaves the field empty, so that the line keeps its width.
        csv::AppendFloat(line += ';', what.Layout.HasProbe(values) ? values.back() : Missing, what.DecimalSep);
    }
}

Result<> ForEachMinuteRecord(const Export& what, const CsvArchive& archive,
                             const std::function<void(const MinuteRecord&)>& visit) {
    for (platform::Timestamp from = what.From; from <= what.Now && !archive.Failed(); from += 24h) {
        std::vector<MinuteRecord> day;
        const auto keep = [&](platform::Timestamp at, std::span<const double> values) {
            // Copied, so that visiting can wait until the read is over.
            day.push_back({platform::ToUnix(at), {values.begin(), values.end()}});
            return Result<>();
        };
        // Ends a second before the next day begins, so that a record on the boundary is not taken
        // twice.
        const platform::Timestamp to = std::min<platform::Timestamp>(from + 24h - 1s, what.Now);
        const Result<> read = what.Database.PointLog.ReadMultiRange(db::MultiLog, from, to, false, keep);
        // What was read before a failure is still visited, and only then is the error returned.
        std::ranges::for_each(day, visit);
        TRY(read);
    }
    return {};
}

std::vector<Path> ExtraCSVFiles(const Export& what) {
    std::vector<Path> files;
    // A directory that cannot be listed counts as empty.
    for (const std::string& name : utils::ListDirectory(what.DataDir).value_or(std::vector<std::string>())) {
        if (name.ends_with(".csv")) files.push_back(what.DataDir / name);
    }
    return files;
}

std::string WithDecimalSep(std::string_view field, const Export& what) {
    // Replaces every point in the field: with a comma as separator, 21.5 becomes 21,5.
    return utils::ReplaceAll(field, ".", {&what.DecimalSep, 1});
}

}  // namespace morva::hmi
