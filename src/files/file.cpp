#include "files/file.h"

#include "files/corrupt.h"
#include "utils/text.h"

namespace morva::files {

Result<codec::Value> Parse(std::string_view text) {
    if (utils::Trim(text).empty()) return Fail("the file is empty");
    return codec::ParseToml(text);
}

File::File(Path path, diskwrite::Writer& writer, const platform::Clock& clock)
    : path(std::move(path)), writer(writer), clock(clock) {}

Result<std::string> File::read() {
    fault.reset();
    Result<std::string> text = utils::ReadFile(path, MaxSize);
    if (text) {
        condition = Condition::Whole;
        return text;
    }
    if (utils::IsNoFileContent(text.error())) {
        // Such as a FIFO or a symlink to a device, left by a mistake at a shell or a card mounted elsewhere.
        damaged(text.error());
    } else {
        condition = text.error().IsNotFound() ? Condition::Missing : Condition::Unreadable;
        fault = text.error();
    }
    return text;
}

void File::damaged(Error cause) {
    condition = Condition::Damaged;
    writer.TellDamaged(path, cause);
    fault = std::move(cause);
    kept = KeepCorruptCopy(path, clock);
}

Result<> File::refuseWhileRestoring() {
    if (writer.IsSuspended(path)) return Fail("a backup is being restored; the cabinet restarts in a moment");
    return {};
}

Result<> File::mayWriteOver() {
    if (condition == Condition::Unreadable)
        return Fail("{} could not be read at start, and nothing is saved over it", path);
    if (condition == Condition::Damaged && !kept) {
        // The card may have room for the copy by now.
        kept = KeepCorruptCopy(path, clock);
        if (!kept) return Fail("{} is damaged and could not be preserved", path);
    }
    return {};
}

Result<> File::SaveLazily(diskwrite::Writer::Producer produce) {
    TRY(mayWrite<codec::Value>());
    writer.SaveLazily(path, std::move(produce));
    return {};
}

}  // namespace morva::files
