#include "http/bounds.h"

#include <algorithm>

namespace morva::http {

platform::Duration Bounds::AwaitHeader() {
    bodyStarted.reset();
    bodyBytes = 0;
    return HeaderLimit;
}

std::optional<platform::Duration> Bounds::AwaitBody() {
    const platform::Time now = clock.Now();
    if (!bodyStarted) bodyStarted = now;
    const platform::Duration owed = platform::FromSeconds(static_cast<double>(bodyBytes) / LeastBodyBytesPerSecond);
    const platform::Time due = *bodyStarted + std::max(BodyGrace, owed);
    if (now >= due) return std::nullopt;
    return std::min(StallLimit, due - now);
}

}  // namespace morva::http
