/*
 * Fetches the update manifest, lists its releases with the newest first, and downloads a chosen
 * one to a file while hashing it. Listing and downloading each fetch the manifest afresh, so no
 * state is kept between them. Both build their GETs with request(), which logs the response and
 * refuses an unsuccessful status; the download adds a stall limit, a size limit and progress
 * reports. ParseDuration reads the time limits that the environment may set.
 */
#include "hmi/update/internet.h"

#include <algorithm>
#include <map>

#include <fcntl.h>

#include "codec/json.h"
#include "hmi/update/package.h"
#include "hmi/update/semver.h"
#include "platform/commands.h"
#include "platform/crypto.h"
#include "platform/hosts.h"
#include "platform/http_client.h"
#include "platform/url.h"
#include "utils/log.h"

namespace morva::hmi {
namespace {

using platform::Duration;

struct Release {
    std::string Version;
    std::string Date;
    std::string Notes;
    /// Absolute, or relative to the manifest.
    std::string Zipfile;
    // In bytes. The download uses it as the total when the server states no length.
    std::int64_t Size = 0;
    // SHA-256 in hex digits of either case. A release without it is listed but cannot be
    // downloaded.
    std::string Checksum;

    static constexpr auto Fields() {
        return std::tuple{Field(&Release::Version, "version"), Field(&Release::Date, "date"),
                          Field(&Release::Notes, "notes"),     Field(&Release::Zipfile, "zipfile"),
                          Field(&Release::Size, "size"),       Field(&Release::Checksum, "checksum")};
    }
};

struct Manifest {
    std::vector<Release> Releases;

    static constexpr auto Fields() { return std::tuple{Field(&Manifest::Releases, "releases")}; }
};

Duration readDurationFromEnv(const char* name, Duration standard) {
    const std::string text(utils::Trim(platform::Environment(name)));
    if (text.empty()) return standard;
    // An empty optional compares as less than any value, so this one test turns away unreadable
    // text as well as zero: "90s" is used, "0s" and "soon" give the standard.
    if (const auto duration = ParseDuration(text); duration > Duration::zero()) return *duration;
    Logf("Invalid {}={}, using default {}", name, utils::Quote(text), utils::FormatDuration(standard));
    return standard;
}

std::string elapsedSince(platform::Time began, const platform::Clock& clock) {
    return utils::FormatDuration(std::chrono::round<std::chrono::milliseconds>(clock.Since(began)));
}

/// A GET that fails unless its status says success.
platform::HttpRequest request(const std::string& url, const platform::Clock& clock) {
    // The handler runs after this function has returned, so it holds its own copy of the URL. The
    // clock is held by reference and must outlive the request. The logged time counts from here,
    // where the request is built.
    return {.Url = url,
            .Headers = {{"User-Agent", std::string(platform::hosts::UpdaterUserAgent)}},
            .OnHeaders = [url, &clock, began = clock.Now()](const platform::HttpResponse& response) -> Result<> {
                Logf("Internet update GET {} -> {} in {}", platform::MaskPassword(url), response.Status,
                     elapsedSince(began, clock));
                if (!response.Successful()) return Fail("internet update download failed: {}", response.StatusText);
                return {};
            }};
}

Result<std::string> getManifestText(const std::string& url, const platform::Clock& clock, const std::stop_token& stop) {
    constexpr std::size_t maxBytes = 1048576;
    platform::HttpRequest get = request(url, clock);
    get.Timeout = readDurationFromEnv("MORVA_UPDATE_GET_TIMEOUT", 45s);
    // One byte above the limit, so that a body that is too long can be told from one that just
    // fits: 1048576 bytes pass, 1048577 are refused below.
    get.MaxBodyBytes = maxBytes + 1;
    std::string body = TRY(platform::Fetch(get, stop)).Body;
    if (body.size() > maxBytes) return Fail("update manifest exceeds size limit ({} bytes)", maxBytes);
    return body;
}

Result<Manifest> fetchManifest(const std::string& url, const platform::Clock& clock, const std::stop_token& stop) {
    const Result<std::string> text = getManifestText(url, clock, stop);
    if (!text) return Wrap(text.error(), "internet update manifest download failed");
    Result<Manifest> manifest = codec::FromJson<Manifest>(*text);
    if (!manifest) return Wrap(manifest.error(), "invalid update manifest");
    return manifest;
}

Result<> download(const std::string& url, std::uint64_t expectedSize, const utils::Sink& sink,
                  const DownloadProgress& progress, const platform::Clock& clock, const std::stop_token& stop) {
    constexpr auto progressInterval = 200ms;
    const Duration stall = readDurationFromEnv("MORVA_UPDATE_STALL_TIMEOUT", 120s);

    std::uint64_t total = 0;
    std::uint64_t received = 0;
    // Stays empty until the headers are accepted, which shows after the fetch whether copying ever
    // began.
    std::optional<platform::Time> copyBegan;
    platform::Time lastReport;

    platform::HttpRequest get = request(url, clock);
    // A slow mobile link may take as long as it needs, so long as it delivers.
    get.Timeout.reset();
    get.StallTimeout = stall;
    get.MaxBodyBytes = MaxPackageBytes + 1;
    // The capture copies request()'s handler before the assignment replaces it. Its status check
    // goes first, so an error page is reported by its status and not by its length.
    get.OnHeaders = [&, checkStatus = get.OnHeaders](const platform::HttpResponse& response) -> Result<> {
        TRY(checkStatus(response));
        // The server's length takes precedence over the manifest's size. With neither, the total
        // is 0, so a progress callback must cope with more received than the total.
        total = response.ContentLength().value_or(expectedSize);
        if (total > MaxPackageBytes)
            return Fail("update package too large: {} bytes (limit {})", total, MaxPackageBytes);
        copyBegan = clock.Now();
        return {};
    };
    get.OnBody = [&](std::string_view piece) -> Result<bool> {
        // Stored before it is counted, so `received` covers only what the sink has taken.
        TRY(sink(piece));
        received += piece.size();
        // Limits the reports to about five a second, however small the pieces are.
        if (clock.Since(lastReport) >= progressInterval) {
            lastReport = clock.Now();
            progress(received, total);
        }
        return true;
    };

    const auto fetched = platform::Fetch(get, stop);
    if (copyBegan) {
        Logf("Internet update download copy finished in {}", elapsedSince(*copyBegan, clock));
        // The last pieces may have fallen within the interval, so the final count is reported once
        // more, also when the fetch broke off midway.
        progress(received, total);
    }
    if (!fetched && fetched.error().Is(std::errc::timed_out)) {
        // The overall timeout is off, so a timeout is reported as a stall, with the limit that was
        // in force.
        return Fail("update download stalled: nothing received for {}", utils::FormatDuration(stall));
    }
    if (!fetched) return Fail(fetched.error());
    // The check of the headers trusts a stated length; this one counts the bytes that came, which
    // matters when the server stated none.
    if (received > MaxPackageBytes) return Fail("update package exceeds size limit ({} bytes)", MaxPackageBytes);
    return {};
}

}  // namespace

Result<std::vector<dtos::UpdateInfo>> ListReleases(const platform::Clock& clock, const std::stop_token& stop) {
    const Manifest manifest = TRY(fetchManifest(platform::hosts::UpdateManifestUrl(), clock, stop));
    std::vector<dtos::UpdateInfo> updates;
    for (const Release& release : manifest.Releases)
        updates.push_back({release.Version, release.Notes, release.Date, release.Size});
    // With IsNewer as the order, the newest comes first. Being stable, the sort keeps releases of
    // equal rank in the manifest's order.
    std::ranges::stable_sort(updates, semver::IsNewer, &dtos::UpdateInfo::Version);
    return updates;
}

Result<> DownloadRelease(const std::string& version, const Path& destination, const DownloadProgress& progress,
                         const platform::Clock& clock, const std::stop_token& stop) {
    const std::string manifestUrl = platform::hosts::UpdateManifestUrl();
    const Manifest manifest = TRY(fetchManifest(manifestUrl, clock, stop));
    const auto release = std::ranges::find(manifest.Releases, version, &Release::Version);
    if (release == manifest.Releases.end()) return Fail("version {} not found in update manifest", version);
    // Refused before the download, as there would be nothing to compare its hash with.
    if (release->Checksum.empty()) return Fail("update manifest entry has no checksum");
    // With the manifest at /updates/list.json, a zipfile "a.zip" becomes /updates/a.zip.
    const platform::Url url = TRY(TRY(platform::Url::Parse(manifestUrl)).Resolve(release->Zipfile));

    // O_EXCL makes this fail if the file exists, so nothing is overwritten. Removing the file
    // after a later failure is left to the caller.
    utils::File file = TRY(utils::File::Open(destination, O_WRONLY | O_CREAT | O_EXCL, 0600));
    platform::Sha256 hash;
    const auto store = [&](std::string_view piece) {
        // Hashing the pieces as they pass saves reading the file again.
        hash.Add(piece);
        return file.Write(piece);
    };
    // A negative size would turn into a huge number when made unsigned, and go over the package
    // limit; as 0 it means unknown.
    TRY(download(url.Text(), std::max<std::int64_t>(release->Size, 0), store, progress, clock, stop));
    // Closed explicitly because a write error may show up only now, where a destructor could not
    // report it.
    TRY(file.Close());

    const std::string checksum = utils::ToHex(hash.Finish());
    if (!utils::EqualIgnoringCase(checksum, release->Checksum)) {
        return Fail("update checksum mismatch: expected {}, got {}", release->Checksum, checksum);
    }
    return {};
}

// Adds up pairs of number and unit: "1m30s" is 60 + 30 = 90 seconds, "1.5h" is 5400. Signs and
// spaces are not accepted.
std::optional<Duration> ParseDuration(std::string_view text) {
    constexpr std::string_view numerals = "0123456789.";
    const std::map<std::string_view, double> secondsPer{{"ns", 1e-9}, {"us", 1e-6}, {"ms", 1e-3},
                                                        {"s", 1},     {"m", 60},    {"h", 3600}};

    double seconds = 0;
    // The body runs at least once, so an empty text is refused for its missing unit and does not
    // pass as zero.
    do {
        const std::string_view number = text.substr(0, text.find_first_not_of(numerals));
        text.remove_prefix(number.size());
        // The unit reaches to the next digit or dot, so "ms" is read whole and not as minutes. A
        // bare "5" has an empty unit and is refused.
        const std::string_view unit = text.substr(0, text.find_first_of(numerals));
        text.remove_prefix(unit.size());

        const std::optional<double> count = utils::ParseDouble(number);
        if (!count || !secondsPer.contains(unit)) return std::nullopt;
        seconds += *count * secondsPer.at(unit);
    } while (!text.empty());
    return platform::FromSeconds(seconds);
}

}  // namespace morva::hmi
