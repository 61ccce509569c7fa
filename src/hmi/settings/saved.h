#pragma once

#include "diskwrite/writer.h"
#include "ws/deferred.h"

namespace morva::hmi {

/// The answer to a call that saves settings. It comes once the writer has tried the files that the call handed over,
/// and after the screens have heard which of them could not be written, so that a screen says "Saved" only of what
/// is written and can say of the rest that it waits. The dispatcher does not wait for it.
ws::Deferred<> AnswerOnceTried(diskwrite::Writer& writer, const Result<>& saved);

}  // namespace morva::hmi
