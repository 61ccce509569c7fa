/*
 * Finds update packages on drives, lists the versions inside one, and hands out a program only
 * after its signature has been checked. A caller goes from FindPackages to GetUpdatesFromZip with
 * one of the paths, and then to ReadSignedBinary with one of the versions. They share no state,
 * and each call that takes a package opens it anew, so a package may have changed between listing
 * and reading.
 */
#include "hmi/update/package.h"

#include <algorithm>
#include <map>

#include "hmi/update/semver.h"
#include "platform/file_time.h"
#include "platform/signature.h"
#include "platform/zip_reader.h"
#include "utils/directory.h"
#include "utils/log.h"
#include "utils/text.h"

namespace morva::hmi {

using platform::ZipReader;
using std::filesystem::file_type;

// A media folder that does not exist gives an empty list, not an error.
Result<std::vector<std::string>> FindPackages(const Path& mediaDir) {
    std::vector<std::pair<platform::Timestamp, std::string>> found;
    const auto isDrive = [](const Path& folder) { return !folder.has_parent_path(); };
    const auto names = utils::ListTree(mediaDir, utils::OnUnreadable::Skip, isDrive);
    if (!names && !names.error().IsNotFound()) return Fail(names.error());

    for (const Path& name : names.value_or(std::vector<Path>())) {
        const std::string file = name.filename();
        // Names are relative to mediaDir. One without a parent lies beside the drives rather than
        // on one, so "usb/morva-updates-1.zip" counts and a bare "morva-updates-1.zip" does not.
        if (!name.has_parent_path() || !file.starts_with("morva-updates") || !file.ends_with(".zip")) continue;
        const Path path = mediaDir / name;
        const auto modified = platform::ModifiedAt(path);
        if (!modified || utils::TypeOf(path) != file_type::regular) continue;
        Logf("Found update package: {}", path);
        found.emplace_back(*modified, path);
    }
    std::ranges::stable_sort(found, std::greater(), [](const auto& package) { return package.first; });

    std::vector<std::string> paths;
    for (auto& [modified, path] : found) paths.push_back(std::move(path));
    return paths;
}

Result<std::vector<dtos::UpdateInfo>> GetUpdatesFromZip(const Path& package) {
    constexpr std::uint64_t maxNotesBytes = 1048576;
    constexpr std::uint64_t maxBytesOfAllNotes = 16 * maxNotesBytes;

    const ZipReader archive = TRY(ZipReader::Open(package));
    // The keys are views of the names in the archive, so the archive has to outlive this map.
    std::map<std::string_view, dtos::UpdateInfo> folders;
    std::uint64_t notesBytes = 0;
    for (const ZipReader::Entry& entry : archive.Entries()) {
        // Cut at the first slash only: "v1.2.0/docs/info.md" leaves "docs/info.md", which matches
        // none of the names below. Program and notes may come in either order, as both fill the
        // same map element.
        const auto [folder, name, inFolder] = utils::Cut(entry.Name, "/");
        if (!semver::IsValid(folder)) continue;
        if (name == ProgramName) {
            folders[folder].Version = folder;
            folders[folder].Size = static_cast<std::int64_t>(entry.Size);
        } else if (name == "info.md" || name == "info.txt") {
            folders[folder].Info = TRY(archive.ReadAll(entry, maxNotesBytes));
            notesBytes += entry.Size;
            // The sum may reach the limit exactly: sixteen notes of 1048576 bytes pass, and one
            // byte more fails the whole listing.
            if (notesBytes > maxBytesOfAllNotes)
                return Fail("release notes exceed size limit ({} bytes)", maxBytesOfAllNotes);
        }
    }

    std::vector<dtos::UpdateInfo> updates;
    for (auto& [folder, update] : folders) {
        // A folder with notes but no program never got a Version, so it is left out.
        if (!update.Version.empty()) updates.push_back(std::move(update));
    }
    // The map is in text order, which puts "v1.10.0" before "v1.9.0".
    std::ranges::stable_sort(updates, semver::IsNewer, &dtos::UpdateInfo::Version);
    return updates;
}

Result<std::string> ReadSignedBinary(const Path& package, const std::string& version, const Path& keyFile) {
    constexpr std::uint64_t signatureBytes = 64;

    const ZipReader archive = TRY(ZipReader::Open(package));
    // A valid version holds no slash, so the entry name built from it below stays within one
    // top-level folder.
    if (!semver::IsValid(version)) return Fail("Invalid version");
    const Result<std::string> key = utils::ReadFile(keyFile);
    if (!key) return Wrap(key.error(), "This unit has no update key, so no update can be verified");

    const std::string name = fmt::format("{}/{}", version, ProgramName);
    const ZipReader::Entry* programEntry = archive.Find(name);
    if (!programEntry) return Fail("open {}: file does not exist", name);
    const ZipReader::Entry* signatureEntry = archive.Find(name + ".sig");
    if (!signatureEntry) return Fail("Update is not signed by vendor");

    const std::string signature = TRY(archive.ReadAll(*signatureEntry, signatureBytes));
    // The bytes that are verified are the ones returned. A caller that read the package again
    // instead would lose that guarantee.
    std::string program = TRY(archive.ReadAll(*programEntry, MaxPackageBytes));
    const Result<bool> genuine = platform::VerifyEd25519(*key, program, signature);
    // An error means that the check could not be made with this key; false means that it was made
    // and the signature does not match.
    if (!genuine) return Wrap(genuine.error(), "The update key {} is unusable", keyFile);
    if (!*genuine) return Fail("Update signature verification failed");
    return program;
}

}  // namespace morva::hmi
