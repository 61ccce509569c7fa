#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/event_log.h"
#include "utils/file.h"
#include "ws/ui/prompts.h"

namespace morva::hmi {

/// Beside the program: the version that has been installed and has yet to prove itself.
inline constexpr std::string_view UpdateInfoMarker = ".update_info";

void PromptUpdateFailed(ws::ui::Prompts& prompts, const std::string& text, platform::Timestamp due);

/// Finds out from the marker files whether this start follows an update or its rollback, and reports that to the
/// history and the operator. Owned by the dispatcher.
class UpdateMarkers {
public:
    UpdateMarkers(Path workDir, Path programDir, EventLog& events, ws::ui::Prompts& prompts,
                  const platform::Clock& clock);

    /// Returns whether it does.
    bool TakeUpdateRestart();

    /// Only a version that gets as far as controlling the cabinet has started; until then the guard may roll it back.
    void OnControlStarted();

private:
    const Path newVersionFile;  // left by another installer
    const Path infoFile;
    const Path failedFile;
    EventLog& events;
    ws::ui::Prompts& prompts;
    const platform::Clock& clock;

    bool outcomeIsOpen = false;
    std::optional<std::string> infoAtStart;
};

}  // namespace morva::hmi
