#pragma once

// How a restore puts its files in place so that a power cut at any moment leaves the old files or the new ones, never
// some of each. The new files wait in ".incoming" of the data directory, on the same disk, so each move is a rename.
// A mark there says that all of them are in and what is to be replaced; from then on the swap is finished, by the
// restore or else by the next start. What is replaced whole is first put aside in ".replaced", by rename.

#include "codec/field.h"
#include "utils/file.h"

namespace morva::backup {

/// What a swap replaces. Kept in the mark, so that the next start can finish it.
struct SwapPlan {
    bool ClearDirectory = false;
    bool Programs = false;
    bool Presets = false;
    bool ReplaceDatabase = false;
    bool DeleteDatabase = false;

    static constexpr auto Fields() {
        return std::tuple{Field(&SwapPlan::ClearDirectory, "clear_directory"), Field(&SwapPlan::Programs, "programs"),
                          Field(&SwapPlan::Presets, "presets"), Field(&SwapPlan::ReplaceDatabase, "replace_database"),
                          Field(&SwapPlan::DeleteDatabase, "delete_database")};
    }
};

inline constexpr std::string_view IncomingFolder = ".incoming";
inline constexpr std::string_view ReplacedFolder = ".replaced";

bool IsDatabaseName(std::string_view name);

/// The point of no return: every file is in ".incoming".
Result<> BeginSwap(const Path& dataDir, const SwapPlan& plan);

/// Puts aside or removes what is replaced, and moves the new files in. The database must be closed if it is replaced
/// or deleted. Can be made again after a failure or a kill at any step.
Result<> FinishSwap(const Path& dataDir, const SwapPlan& plan);

/// At start, before anything reads the data directory: finishes a swap that was cut short, or takes away what a restore
/// left before its swap began.
void RecoverSwap(const Path& dataDir);

}  // namespace morva::backup
