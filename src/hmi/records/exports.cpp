/*
 * Writes the downloads, each as a zip archive of CSV files. Every writer begins its file, adds the
 * header line and then a line for each record, all through the one archive. A failed database read
 * only shortens or empties its file, while a failure of the archive is kept there and returned by
 * Finish.
 */
#include <fcntl.h>

#include "hmi/records/export_archive.h"

namespace morva::hmi {
namespace {

constexpr int maxDays = 100;

/// What a read gave, or nothing when it failed.
template <class T>
std::vector<T> orNone(Result<std::vector<T>> read) {
    // With an empty list the file still gets its header line.
    return read ? std::move(*read) : std::vector<T>();
}

void writeMinuteLog(CsvArchive& archive, const Export& what) {
    archive.BeginFile(what.FileName("data", "csv"));
    archive.AddLine(MultilogCSVHeader(what));
    // The result may be dropped: the archive remembers its own failure, and a failed read merely
    // ends the file early.
    std::ignore = ForEachMinuteRecord(what, archive, [&](const MinuteRecord& record) {
        AppendMinuteRecord(archive.Line(), what, record);
        archive.EndLine();
    });
}

void writeEvents(CsvArchive& archive, const Export& what) {
    archive.BeginFile(what.FileName("events", "csv"));
    archive.AddLine("timestamp;type;details");
    // Reads a day past the present, for events stamped before the clock was set back.
    for (const db::EventRecord& event : orNone(what.Database.Events.ReadRange(what.From, EndOfEvents(what)))) {
        csv::AppendTime(archive.Line(), what.Zone, event.Timestamp);
        archive.AddLine(fmt::format(";{};{}", csv::Escape(event.Type), csv::Escape(event.Details)));
    }
}

void writeAlarms(CsvArchive& archive, const Export& what) {
    archive.BeginFile(what.FileName("alarms", "csv"));
    archive.AddLine("start;end;code;description;device;text");
    for (const sm::alarm::Entry& alarm : what.Alarms) {
        // The alarms come as a ready list and not from a ranged read, so the start of the range is
        // applied here, by the time at which the alarm began.
        if (alarm.Start < platform::ToUnix(what.From)) continue;
        csv::AppendTime(archive.Line(), what.Zone, alarm.Start);
        archive.Line() += ';';
        // Zero means that there is no end, and the field stays empty between its separators.
        if (alarm.End != 0) csv::AppendTime(archive.Line(), what.Zone, alarm.End);
        archive.AddLine(fmt::format(";{};{};{};{}", static_cast<int>(alarm.Code), csv::Escape(String(alarm.Code)),
                                    csv::Escape(alarm.Dev), csv::Escape(alarm.Text)));
    }
}

void writeTimings(CsvArchive& archive, const Export& what) {
    archive.BeginFile(what.FileName("timings", "csv"));
    archive.AddLine("timestamp;type;count;duration_seconds");
    // One series after the other, so the file as a whole is not in order of time.
    for (const std::string_view series : TimingSeries) {
        for (const auto& record : orNone(what.Database.Timings.ReadRange(series, what.From, EndOfEvents(what)))) {
            csv::AppendTime(archive.Line(), what.Zone, record.Timestamp);
            archive.AddLine(fmt::format(";{};{};{}", series, record.Count, record.Seconds));
        }
    }
}

/// Up to the first record that is malformed or has another width than the first.
void copyExtraFile(CsvArchive& archive, const Export& what, const Path& path) {
    Result<utils::File> file = utils::File::Open(path, O_RDONLY);
    // Left before BeginFile, so that an unreadable file leaves no empty entry in the archive.
    if (!file) return;
    archive.BeginFile(path.filename().native());
    std::size_t width = 0;
    std::ignore = csv::ReadFile(*file, [&](const std::vector<std::string>* record) {
        // Zero stands for no record yet, which is unambiguous because a record has at least one
        // field. Returning false ends the reading, and the lines already added stay.
        if (!record || (width != 0 && record->size() != width)) return false;
        width = record->size();
        std::string_view separator;
        for (const std::string& field : *record) {
            // The exchange yields nothing before the first field and a semicolon before the
            // others. The decimal separator is set before quoting, so that AppendField judges the
            // final text.
            csv::AppendField(archive.Line() += std::exchange(separator, ";"), WithDecimalSep(field, what));
        }
        archive.EndLine();
        return true;
    });
}

}  // namespace

std::string Export::FileName(std::string_view content, std::string_view extension) const {
    // The date is that of the export in the unit's own zone.
    return fmt::format("morva-{}-{}.{}", content, Zone.ToCivil(Now).DateText(), extension);
}

int GraphDataDays(std::string_view asked) {
    // Parsed in 64 bits and clamped before it is narrowed: "0" gives 1, "5000000000" gives 100,
    // and so does text that is no number.
    return static_cast<int>(utils::Clamp(utils::ParseInt<std::int64_t>(asked).value_or(maxDays), 1, maxDays));
}

Result<> DownloadGraphData(const Export& what, const utils::Sink& sink) {
    CsvArchive archive(what, sink);
    writeMinuteLog(archive, what);
    writeEvents(archive, what);
    writeAlarms(archive, what);
    writeTimings(archive, what);
    for (const Path& path : ExtraCSVFiles(what)) copyExtraFile(archive, what, path);
    // The one place where a failure in any of the steps above comes out.
    return archive.Finish();
}

Result<> DownloadSteampotAmpsData(const Export& what, const utils::Sink& sink) {
    CsvArchive archive(what, sink);
    archive.BeginFile(what.FileName("steampot-amps", "csv"));
    archive.AddLine("timestamp;amps");
    // A failed read leaves an archive whose file holds only the header.
    for (const auto& [at, amps] :
         orNone(what.Database.PointLog.ReadRange(SteampotAmpsSeries, what.From, what.Now, false))) {
        csv::AppendTime(archive.Line(), what.Zone, platform::ToUnix(at));
        // A missing value leaves the field after the separator empty.
        csv::AppendFloat(archive.Line() += ';', amps, what.DecimalSep);
        archive.EndLine();
    }
    return archive.Finish();
}

}  // namespace morva::hmi
