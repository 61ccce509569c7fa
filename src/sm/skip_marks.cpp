#include "sm/skip_marks.h"

namespace morva::sm {

void SkipMarks::Follow() {
    const int today = context.Clock.Local().Weekday();
    const int ended = std::exchange(lastWeekday, today);
    if (ended == today) return;

    dtos::SimpleSchedule schedule = *context.Config.SimpleSchedule();
    if (ended >= std::ssize(schedule.Days) || !std::exchange(schedule.Days[ended].Skip, false)) return;
    if (context.Config.SaveSimpleSchedule(std::move(schedule))) saved = context.Config.SimpleSchedule();
}

}  // namespace morva::sm
