/*
 * Looks for a USB drive, searches it for versions newer than the running one, and asks the
 * operator about the best that verifies. Control alternates between two places: the pool reads
 * drives, verifies and installs, while the dispatcher sets USBDetected and handles prompts. Each
 * step posts the next one, with copies of what it needs.
 */
#include "hmi/update/usb_check.h"

#include <algorithm>

#include "hmi/update/markers.h"
#include "hmi/update/package.h"
#include "hmi/update/semver.h"
#include "switchboard/table.h"
#include "utils/log.h"
#include "utils/mounts.h"

namespace morva::hmi {
namespace {

constexpr const char* promptGroup = "system";
constexpr const char* promptId = "usb_update_prompt";

}  // namespace

UsbCheck::UsbCheck(platform::Machine machine, Installer& installer, switchboard::TheData& data,
                   ws::ui::Prompts& prompts, dispatch::Dispatcher& dispatcher, dispatch::Pool& tasks)
    : machine(std::move(machine)),
      installer(installer),
      data(data),
      prompts(prompts),
      dispatcher(dispatcher),
      tasks(tasks) {}

void UsbCheck::CheckForUSB() {
    const bool present = utils::USBDriveInMedia(utils::ReadTrimmed(machine.At("/proc/mounts"))) ||
                         utils::Exists(machine.At("/media/fake-usb-drive"));
    // Posted before the search is, so that the flag is set by the time promptUSBUpdate looks at
    // it.
    dispatcher.Post([this, present] {
        data.USBDetected.SetBool(present);
        if (!present) prompts.Dismiss(promptGroup, promptId);
    });
    if (present) tasks.Post([this] { checkUSBForUpdates(); });
}

void UsbCheck::checkUSBForUpdates() {
    std::vector<Candidate> candidates;
    // A search that fails or a package that cannot be read counts as empty, so one bad package
    // does not hide the others.
    for (const std::string& package : FindPackages(machine.At("/media")).value_or(std::vector<std::string>())) {
        for (const dtos::UpdateInfo& update : GetUpdatesFromZip(package).value_or(std::vector<dtos::UpdateInfo>())) {
            // Strictly newer: with v1.16 running, a package with v1.16.0 is not offered.
            if (semver::IsNewer(update.Version, semver::Running())) candidates.push_back({update.Version, package});
        }
    }
    // Stable, so of two packages with the same version the more recently changed one, which
    // FindPackages lists first, is tried first.
    std::ranges::stable_sort(candidates, semver::IsNewer, &Candidate::Version);

    for (const Candidate& candidate : candidates) {
        if (tasks.StopToken().stop_requested()) return;
        const Result<> verified = installer.VerifyUpdate(candidate.ZipPath, candidate.Version);
        // The first candidate to verify ends the search. If v1.18.0 fails and v1.17.0 passes,
        // v1.17.0 is offered. The candidate is copied because the list is gone when the dispatcher
        // runs this.
        if (verified) return dispatcher.Post([this, candidate] { promptUSBUpdate(candidate); });
        Logf("[main] Not offering {} from {}: {}", candidate.Version, candidate.ZipPath, verified.error());
    }
}

void UsbCheck::promptUSBUpdate(const Candidate& candidate) {
    // The position of "Yes" in Choices, counted from 0; the two have to change together. Any other
    // answer installs nothing.
    constexpr int yes = 1;
    // The drive may have been pulled while it was being read.
    if (data.USBDetected.Get() == 0) return;
    prompts.Prompt({.Group = promptGroup,
                    .Id = promptId,
                    .Args = {candidate.Version},
                    .Due = machine.Clock.Wall() + 5min,
                    .Choices = {"No", "Yes"},
                    .Callback = [this, candidate](int answer) {
                        // Installing blocks, so the answer only queues it on the pool.
                        if (answer == yes) tasks.Post([this, candidate] { installUSBUpdate(candidate); });
                    }});
}

void UsbCheck::installUSBUpdate(const Candidate& candidate) {
    const Result<> installed = installer.InstallUpdate(candidate.ZipPath, candidate.Version, {}, tasks.StopToken());
    if (installed) return Logf("[main] USB update installation initiated for version {}", candidate.Version);

    Logf("[main] Failed to install USB update: {}", installed.error());
    // Back to the dispatcher for the prompt, with the text copied out of a result that ends with
    // this method.
    dispatcher.Post(
        [this, text = installed.error().Text] { PromptUpdateFailed(prompts, text, machine.Clock.Wall() + 30s); });
}

}  // namespace morva::hmi
