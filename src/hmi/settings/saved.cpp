#include "hmi/settings/saved.h"

namespace morva::hmi {

ws::Deferred<> AnswerOnceTried(diskwrite::Writer& writer, const Result<>& saved) {
    ws::Deferred<> answer;
    if (!saved) {
        answer.Resolve(saved);
    } else {
        // A failed write leaves the change in force and is told by the writer's watcher, not by this answer.
        writer.WhenTried([answer] { answer.Resolve({}); });
    }
    return answer;
}

}  // namespace morva::hmi
