#pragma once

#include <stop_token>
#include <vector>

#include "dtos/maintenance.h"
#include "platform/zip_reader.h"
#include "state/state.h"

namespace morva::backup {

/// One restore, in two steps, so that a bad archive or a full disk is found before anything is changed. It leaves no
/// scratch files. For the backup worker.
class Restore {
public:
    Restore(State& state, Path tempDir, dtos::RestoreOptions options);
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;
    ~Restore();

    /// Unpacks and checks the archive, and copies its files onto the data directory's disk.
    Result<> Prepare(const platform::ZipReader& archive, const std::stop_token& stop);

    /// Moves them into place, which needs no room. Closes the database if that is to go. From here on the writer holds
    /// back its saves and refuses changes made at once, unless this fails before the swap has begun.
    Result<> Apply();

    /// After a failure: whether the cabinet can no longer go on as it is, and only a start finishes the swap.
    bool HasBegunSwap() const { return swapBegun; }

    /// Finishes a swap that a kill or a power cut has cut short, and removes what a restore left before its swap.
    static void RemoveLeftovers(const Path& dataDir, const Path& tempDir);

private:
    Result<> decideOnDatabase();
    Result<> bringIn(const Path& name);

    State& state;
    const dtos::RestoreOptions options;
    const Path staging;
    const Path incoming;
    bool replaceDatabase = false;
    bool swapBegun = false;
};

}  // namespace morva::backup
