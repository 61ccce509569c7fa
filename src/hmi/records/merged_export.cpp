/*
 * Writes one CSV table with a line for every minute that the minute log or one of the column
 * groups has. Extra CSV files, events, alarms and timings are first read whole into groups and
 * sorted by minute. The minute log is then read record by record and merged with them: before each
 * record come the minutes that only groups have, and each finished line uses up the groups' rows
 * for its minute. This needs both sides in ascending time.
 */
#include <deque>
#include <limits>
#include <map>

#include <fcntl.h>

#include "hmi/records/export_archive.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

/// Unix minutes.
using Minute = std::int32_t;
// Stands for no minute at all: an empty group returns it and so drops out of the minimum, and as
// an end it lets all remaining rows through.
constexpr Minute never = std::numeric_limits<Minute>::max();

// Rounded down, also for negative times: 119 gives 1, 120 gives 2 and -1 gives -1.
Minute minuteOf(std::int64_t unixSeconds) {
    return utils::ToInt<Minute>(std::floor(static_cast<double>(unixSeconds) / 60));
}

/// Columns that stand beside the minute log, with a row for some minutes. 100 days of them are held at once, so a row
/// is only its place in one text.
class ColumnGroup {
public:
    explicit ColumnGroup(std::span<const std::string> names) : width(names.size()), header(joined(names)) {}

    /// In any order; of several for one minute the last counts. Padded or cut to the group's width.
    void Add(Minute minute, std::span<const std::string> fields) {
        // An offset stays right when the text grows and moves. At 32 bits it limits a group's text
        // to 4 GiB.
        rows.push_back({minute, static_cast<std::uint32_t>(text.size())});
        text += joined(fields.first(std::min(fields.size(), width)));
        // One separator for each absent field: a single "a" in a group of three becomes ";a;;".
        text.append(width - std::min(fields.size(), width), ';');
        rows.back().Length = text.size() - rows.back().Offset;
    }

    /// After the last Add.
    void Sort() {
        // Stable, so that of several rows for one minute the last added stays last, which is the
        // one AppendFields takes.
        if (!std::ranges::is_sorted(rows, {}, &Row::At)) std::ranges::stable_sort(rows, {}, &Row::At);
    }

    const std::string& Header() const { return header; }
    Minute NextMinute() const { return rows.empty() ? never : rows.front().At; }

    /// Minutes are asked for in ascending order.
    void AppendFields(std::string& line, Minute minute) {
        std::optional<Row> found;
        // Rows are removed as they are used. A minute that has a row must not be skipped, or that
        // row stays in front and blocks all later ones.
        for (; !rows.empty() && rows.front().At == minute; rows.pop_front()) found = rows.front();
        found ? line.append(text, found->Offset, found->Length) : line.append(width, ';');
    }

private:
    struct Row {
        Minute At;
        std::uint32_t Offset;
        std::uint32_t Length = 0;
    };

    // The separator stands before each field, so a group can be appended straight to a line that
    // has begun.
    static std::string joined(std::span<const std::string> fields) {
        std::string line;
        for (const std::string& field : fields) csv::AppendField(line += ';', field);
        return line;
    }

    std::size_t width;
    std::string header;
    std::string text;
    std::deque<Row> rows;
};

struct TimedText {
    std::int64_t Time;
    std::size_t Column;
    std::string Text;
};

/// Texts that fall into one minute and column are joined in the order of their times.
ColumnGroup newTextColumns(const std::vector<std::string>& names, std::vector<TimedText> texts) {
    std::ranges::stable_sort(texts, {}, &TimedText::Time);
    std::map<Minute, std::vector<std::string>> minutes;
    for (const TimedText& text : texts) {
        // The first text of a minute creates a row with an empty field for each name, so `Column`
        // has to be below the number of names.
        std::string& field = minutes.try_emplace(minuteOf(text.Time), names.size()).first->second[text.Column];
        field += (field.empty() ? "" : " | ") + csv::OneLine(text.Text);
    }
    ColumnGroup group(names);
    for (const auto& [minute, fields] : minutes) group.Add(minute, fields);
    return group;
}

/// A CSV file whose first column is a local time. Empty when it has no header.
Result<std::optional<ColumnGroup>> readExtraCSVColumns(const Export& what, const Path& path) {
    utils::File file = TRY(utils::File::Open(path, O_RDONLY));
    std::optional<ColumnGroup> group;
    TRY(csv::ReadFile(file, [&](const std::vector<std::string>* record) {
        if (!record) return true;
        std::vector<std::string> fields(record->begin() + 1, record->end());
        // The first record gives the column names. Later ones are dropped when their time can't be
        // parsed or lies before `From`.
        if (!group) {
            group.emplace(fields);
        } else if (const auto at = what.Zone.Parse(csv::TimePattern, record->front()); at && *at >= what.From) {
            for (std::string& field : fields) field = WithDecimalSep(field, what);
            group->Add(minuteOf(platform::ToUnix(*at)), fields);
        }
        return true;
    }));
    return group;
}

ColumnGroup eventColumns(const std::vector<db::EventRecord>& events) {
    std::vector<TimedText> texts;
    for (const auto& [time, type, details] : events)
        texts.push_back({time, 0, details.empty() ? type : type + ": " + details});
    return newTextColumns({"events"}, std::move(texts));
}

ColumnGroup alarmColumns(const Export& what) {
    std::vector<TimedText> texts;
    for (const sm::alarm::Entry& alarm : what.Alarms) {
        // An alarm that began before the range is left out whole, even if it ended within it.
        if (alarm.Start < platform::ToUnix(what.From)) continue;
        const std::string name = fmt::format("{} {}", static_cast<int>(alarm.Code), String(alarm.Code));
        const std::string device = alarm.Dev.empty() ? "" : " (" + alarm.Dev + ")";
        texts.push_back({alarm.Start, 0, name + device + (alarm.Text.empty() ? "" : ": " + alarm.Text)});
        if (alarm.End != 0) texts.push_back({alarm.End, 1, name});
    }
    return newTextColumns({"alarm_start", "alarm_end"}, std::move(texts));
}

ColumnGroup timingColumns(std::string_view series, const std::vector<db::TimingRecord>& records) {
    ColumnGroup group(std::array{fmt::format("{}_count", series), fmt::format("{}_seconds", series)});
    for (auto record = records.begin(); record != records.end();) {
        const Minute minute = minuteOf(record->Timestamp);
        int count = 0;
        int seconds = 0;
        // Summed here because the group would keep only the last record of a minute: counts of 2
        // at second 60 and 3 at second 119 give 5 for minute 1. Only neighbours are joined, so the
        // records have to be in time order.
        for (; record != records.end() && minuteOf(record->Timestamp) == minute; ++record) {
            count += record->Count;
            seconds += record->Seconds;
        }
        group.Add(minute, std::array{std::to_string(count), std::to_string(seconds)});
    }
    return group;
}

std::vector<ColumnGroup> readGroups(const Export& what, std::vector<Error>& errors) {
    // A failed read gives an empty list, so its columns stay in the table without values. An extra
    // CSV file that fails gets no columns at all.
    const auto noted = [&]<class T>(Result<T> read) {
        if (!read) errors.push_back(read.error());
        return read ? std::move(*read) : T();
    };
    std::vector<ColumnGroup> groups;
    for (const Path& path : ExtraCSVFiles(what)) {
        auto group = readExtraCSVColumns(what, path);
        if (!group) errors.push_back(Wrap(group.error(), "{}", path.filename()).value());
        if (group && *group) groups.push_back(std::move(**group));
    }
    groups.push_back(eventColumns(noted(what.Database.Events.ReadRange(what.From, EndOfEvents(what)))));
    groups.push_back(alarmColumns(what));
    for (const std::string_view series : TimingSeries) {
        groups.push_back(
            timingColumns(series, noted(what.Database.Timings.ReadRange(series, what.From, EndOfEvents(what)))));
    }
    for (ColumnGroup& group : groups) group.Sort();
    return groups;
}

class MergedTable {
public:
    // Writes the header at once, so the archive's file must have been begun. The order of the
    // groups is the order of their columns.
    MergedTable(const Export& what, CsvArchive& archive, std::vector<ColumnGroup> columns)
        : what(what), archive(archive), groups(std::move(columns)) {
        archive.Line() += MultilogCSVHeader(what);
        for (const ColumnGroup& group : groups) archive.Line() += group.Header();
        archive.EndLine();
    }

    void Add(const MinuteRecord& record) {
        // Earlier minutes go first to keep the lines in order. If two records fall into one
        // minute, the first gets the groups' fields and the second gets empty ones.
        AddMinutesBefore(minuteOf(record.Timestamp));
        AppendMinuteRecord(archive.Line(), what, record);
        endLine(minuteOf(record.Timestamp));
    }

    /// Those that some group has and the minute log lacks.
    void AddMinutesBefore(Minute end) {
        // endLine removes this minute's rows from the groups, so nextMinute moves on and the loop
        // ends.
        for (Minute minute = nextMinute(); minute < end; minute = nextMinute()) {
            // Widened before multiplying, as 32 bits would overflow from minute 35,791,395 on.
            csv::AppendTime(archive.Line(), what.Zone, std::int64_t{minute} * 60);
            // Stands in for the minute log's values; the number of separators has to match its
            // header, or the groups' fields shift.
            archive.Line().append(BaseColumns + (what.Layout.IncludeSF ? 1 : 0), ';');
            endLine(minute);
        }
    }

private:
    Minute nextMinute() const {
        Minute next = never;
        for (const ColumnGroup& group : groups) next = std::min(next, group.NextMinute());
        return next;
    }

    void endLine(Minute minute) {
        for (ColumnGroup& group : groups) group.AppendFields(archive.Line(), minute);
        archive.EndLine();
    }

    const Export& what;
    CsvArchive& archive;
    std::vector<ColumnGroup> groups;
};

}  // namespace

Result<> DownloadMergedGraphData(const Export& what, const utils::Sink& sink) {
    std::vector<Error> errors;
    CsvArchive archive(what, sink);
    archive.BeginFile(what.FileName("data", "csv"));

    MergedTable table(what, archive, readGroups(what, errors));
    const Result<> read = ForEachMinuteRecord(what, archive, [&](const MinuteRecord& record) { table.Add(record); });
    // Writes the minutes after the last record. It also runs when the minute log failed, so the
    // groups' rows still get into the table.
    table.AddMinutesBefore(never);

    const Result<> sent = archive.Finish();
    for (const Result<>& step : {read, sent}) {
        if (!step) errors.push_back(step.error());
    }
    if (!errors.empty()) Logf("[hmi] Merged graph data download: {}", utils::Join(errors, "\n"));
    return sent;
}

}  // namespace morva::hmi
