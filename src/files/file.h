#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/toml.h"
#include "diskwrite/writer.h"
#include "platform/clock.h"
#include "utils/file.h"

namespace morva::files {

/// What the last look at a file found.
enum class Condition {
    Unknown,  // not looked at yet
    Missing,
    Whole,
    Damaged,     // empty, or not what its owner can read
    Unreadable,  // the system could not read it, so it may well be whole
};

/// Beside a file that the cabinet cannot do without, such as "equipment-config.toml.last-good": its content as it was
/// last read or saved whole. It belongs to this card, so backups leave it out.
inline constexpr std::string_view LastGoodMark = ".last-good";

/// The TOML of a file's text. An empty file is a damaged one: a save cut short by a power cut leaves nothing.
Result<codec::Value> Parse(std::string_view text);

/// One settings or state file, and the only way to it. It reads the file over its owner's record, keeps a damaged one
/// aside as ".corrupt-" before anything is written over it, writes nothing over one that the system could not read,
/// and saves behind the answer: the writer retries a failed write, and the screens show it while it fails. Not safe
/// for concurrent use: its owner's thread or lock guards it, as it guards the record.
class File {
public:
    /// A settings, program or state file holds a few thousand entries at most: anything larger is not one that the
    /// cabinet wrote, and reading it whole would cost the control its memory.
    static constexpr std::size_t MaxSize = 4 << 20;

    File(Path path, diskwrite::Writer& writer, const platform::Clock& clock);

    /// Reads over the present values of `record`, so that what the file does not say keeps its value; after damage
    /// `record` holds what could be read of it. Logs only the copy: the owner says what it does without the file.
    template <class T>
    Condition Load(T& record) {
        const Result<std::string> text = read();
        if (!text) return condition;
        if (const Result<> decoded = decode(*text, record); !decoded) damaged(decoded.error());
        return condition;
    }

    /// For content that reads as TOML but that the owner cannot use: the file counts as damaged, and is kept aside.
    void Reject(Error cause) { damaged(std::move(cause)); }

    Condition State() const { return condition; }
    /// Why the file is not whole, unless it is.
    const std::optional<Error>& Fault() const { return fault; }
    const Path& Name() const { return path; }

    /// Queues the record and returns. Fails when it cannot be encoded, while a restore puts its files in place, and
    /// when nothing may be written over the file: it could not be read, or it is damaged and no copy holds it.
    template <class T>
    Result<> Save(const T& record) {
        TRY(mayWrite<T>());
        writer.Save(path, TRY(codec::ToToml(record)));
        return {};
    }

    /// The same, with the content made on the writer's thread.
    Result<> SaveLazily(diskwrite::Writer::Producer produce);

    /// Writes at once, on the caller's thread, for a save whose failure the caller reports.
    template <class T>
    Result<> SaveNow(const T& record) {
        return writer.ChangeNow(path, [&]() -> Result<> {
            TRY(mayWrite<T>());
            return codec::SafeSaveToml(path, record);
        });
    }

private:
    template <class T>
    static Result<> decode(std::string_view text, T& record) {
        return codec::Decode(TRY(Parse(text)), record, codec::Format::Toml);
    }

    /// `T` is what the file holds: one that is saved before it was loaded may still be damaged, and is kept aside
    /// first.
    template <class T>
    Result<> mayWrite() {
        TRY(refuseWhileRestoring());
        if (condition == Condition::Unknown) {
            T scratch{};
            Load(scratch);
        }
        return mayWriteOver();
    }

    Result<std::string> read();
    void damaged(Error cause);
    Result<> refuseWhileRestoring();
    Result<> mayWriteOver();

    const Path path;
    diskwrite::Writer& writer;
    const platform::Clock& clock;
    Condition condition = Condition::Unknown;
    std::optional<Error> fault;
    bool kept = false;  // a ".corrupt-" copy holds the damaged content
};

}  // namespace morva::files
