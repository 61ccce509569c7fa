/*
 * Reports the outcome of an update by reading small marker files that outlive the restart. The
 * work has two steps: TakeUpdateRestart tells whether this start follows an update and remembers
 * what it saw, and OnControlStarted later removes the markers, writes the history and prompts the
 * operator. The two share outcomeIsOpen and infoAtStart, so the second does nothing unless the
 * first has found a marker beside the program.
 */
#include "hmi/update/markers.h"

#include "utils/text.h"

namespace morva::hmi {
namespace {

constexpr const char* group = "system";

std::optional<std::string> read(const Path& path) {
    const Result<std::string> content = utils::ReadFile(path);
    return content ? std::optional<std::string>(utils::Trim(*content)) : std::nullopt;
}

// Removes the file even if it could not be read. A failed removal is ignored, and the marker would
// then be found again at the next start.
std::optional<std::string> takeFile(const Path& path) {
    std::optional<std::string> content = read(path);
    std::ignore = utils::RemoveFile(path);
    return content;
}

}  // namespace

void PromptUpdateFailed(ws::ui::Prompts& prompts, const std::string& text, platform::Timestamp due) {
    prompts.Prompt({.Group = group,
                    .Id = "prompts.usb_update_error",
                    .Args = {text},
                    .Due = due,
                    .Choices = {"OK"},
                    .Default = -1});
}

UpdateMarkers::UpdateMarkers(Path workDir, Path programDir, EventLog& events, ws::ui::Prompts& prompts,
                             const platform::Clock& clock)
    : newVersionFile(std::move(workDir) / ".new_version"),
      infoFile(programDir / UpdateInfoMarker),
      failedFile(std::move(programDir) / ".update_failed"),
      events(events),
      prompts(prompts),
      clock(clock) {}

bool UpdateMarkers::TakeUpdateRestart() {
    // Only read here, not taken: the marker has to stay until control has started.
    infoAtStart = read(infoFile);
    outcomeIsOpen = infoAtStart || utils::Exists(failedFile);
    if (outcomeIsOpen) return true;

    // Reached only with neither marker beside the program, so there is no outcome to wait for and
    // the file can be taken at once.
    const std::optional<std::string> installed = takeFile(newVersionFile);
    if (installed) events.Add(group, "NEW VERSION INSTALLED " + *installed);
    return installed.has_value();
}

void UpdateMarkers::OnControlStarted() {
    // A marker that has changed belongs to an update that was installed since, and whose start is still to come.
    if (!std::exchange(outcomeIsOpen, false) || read(infoFile) != infoAtStart) return;

    // Taken before the other markers, so that the next start does not report this version as newly
    // installed.
    const bool byAnotherInstaller = takeFile(newVersionFile).has_value();
    if (const auto version = takeFile(infoFile)) {
        events.Add(group, "UPDATED TO VERSION " + *version);
        if (!byAnotherInstaller)
            prompts.Prompt({.Group = group, .Id = "update_complete", .Args = {*version}, .Due = clock.Wall() + 30s});
    }
    if (const auto version = takeFile(failedFile)) {
        events.Add(group, "UPDATE TO VERSION " + *version + " DID NOT START, ROLLED BACK");
        PromptUpdateFailed(prompts, *version + " did not start, the previous version was restored", clock.Wall() + 60s);
    }
}

}  // namespace morva::hmi
