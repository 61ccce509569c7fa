#pragma once

#include <optional>

#include "dtos/auto_program.h"
#include "sm/devices/door.h"
#include "utils/lifetime.h"

namespace morva::sm::proceed {

/// The prompts that belong to a run of the automatic program.
inline constexpr const char* PromptGroup = "auto";

/// What a wait is resumed from. Times are Unix seconds.
struct SavedState {
    std::int64_t BeginTime = 0;
    std::int64_t EndTime = 0;
    bool Done = false;
    /// Read but never written, so that it lasts only until the wait is next restored.
    bool ShowingMessage = false;
    double Countdown = 0;

    static constexpr auto Fields() {
        using R = SavedState;
        return std::tuple{Field(&R::BeginTime, "beginTime").OmitEmpty(), Field(&R::EndTime, "endTime").OmitEmpty(),
                          Field(&R::Done, "done").OmitEmpty(), Field(&R::ShowingMessage, "showingMessage").OmitEmpty(),
                          Field(&R::Countdown, "countdown").OmitEmpty()};
    }
};

/// Refuses a rule that lacks the value its action needs.
Result<> Check(const dtos::Proceed& rule);

/// When the clock on the wall next shows these seconds after midnight.
platform::Timestamp NextTimeOfDay(const platform::Zone& zone, platform::Timestamp after, double secondOfDay);

/// Waits for what a phase's rule says must happen before the program goes on. Owned by the dispatcher.
class Controller {
public:
    /// `rule` has passed Check. Without a saved state the wait begins now.
    Controller(const Context& context, const devices::Door& door, const dtos::Proceed& rule,
               const SavedState& saved = {});

    void Visit(double dt, bool setpointReached);
    /// Takes its question off the screen, so that a successor can put its own.
    void End();

    bool IsComplete() const { return done; }
    bool WaitingOnDoor() const { return waitingOnDoor; }
    double Progress() const;
    std::optional<platform::Timestamp> EndTime() const { return endTime; }
    /// The countdown's seconds left, also while the door is open; otherwise until the end time, if there is one.
    std::optional<platform::Duration> Remaning() const;
    SavedState Save() const;

private:
    void ask();
    void countDown(double dt);
    void startCountdown(double seconds);
    void complete(std::string_view reason);

    const Context& context;
    const devices::Door& door;
    const dtos::ProceedAction action;
    const double value;
    const platform::Timestamp beginTime;
    const bool showingMessage;
    std::optional<platform::Timestamp> endTime;
    double countdown = 0;
    bool done;
    bool waitingOnDoor = false;
    bool prompted = false;
    utils::Lifetime lifetime;
};

}  // namespace morva::sm::proceed
