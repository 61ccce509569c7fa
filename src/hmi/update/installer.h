#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "hmi/update/internet.h"
#include "platform/machine.h"
#include "restart/restart.h"

namespace morva::hmi {

/// Replaces the program's file with a signed one that has shown that it starts, and keeps the old one for the guard
/// to put back. It blocks; safe to use from any thread but the dispatcher.
class Installer {
public:
    /// `restart` tells the browsers, too, and is called from the installing thread.
    Installer(platform::Machine machine, const restart::Launch& launch, Path tempDir,
              std::function<void(restart::Options)> restart);

    /// A download that a power cut has left behind.
    void RemoveLeftovers() const;

    /// Checks the signature only.
    Result<> VerifyUpdate(const Path& package, const std::string& version) const;

    /// `source` is InternetSource or a package's path. One at a time; success ends in a restart.
    Result<> InstallUpdate(const std::string& source, const std::string& version, const DownloadProgress& progress,
                           const std::stop_token& stop);

private:
    Result<> installFrom(const std::string& source, const std::string& version, const DownloadProgress& progress,
                         const std::stop_token& stop) const;
    Result<> installUpdateFromZip(const Path& package, const std::string& version, const std::stop_token& stop) const;
    Result<> checkStarts(const Path& candidate, const std::string& version, const std::stop_token& stop) const;
    Result<> putInPlace(const Path& candidate, const std::string& version) const;

    const platform::Machine machine;
    const Path program;
    const Path programDir;
    const bool inContainer;
    const Path tempDir;
    const std::function<void(restart::Options)> restart;
    std::atomic<bool> installing = false;
};

}  // namespace morva::hmi
