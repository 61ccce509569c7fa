/*
 * Serves the embedded web interface, and derives a checksum, a zip archive and a ready-made
 * refusal from the same files. Serve turns the path into a file name, looks it up, picks an
 * encoding that the client accepts and leaves conditions and ranges to ServeContent. Compressed
 * bytes and tags are made at the first request for them and kept in a cache shared by later
 * requests. The lookups use binary search, so the tree must be sorted by path.
 */
#include "http/website.h"

#include <algorithm>

#include "codec/json.h"
#include "http/content.h"
#include "platform/crypto.h"
#include "platform/zip_writer.h"

namespace morva::http {
namespace {

constexpr const char* neverCache = "max-age=0,no-cache,no-store,post-check=0,pre-check=0";
constexpr std::size_t minCompressedBytes = 1024;
constexpr int brotliQuality = 6;
constexpr int gzipLevel = 9;

/// The names of these files hold a hash of their content.
bool isHashed(std::string_view name) {
    return name.starts_with("assets/");
}

bool isCompressible(std::string_view name) {
    constexpr std::array extensions{".js", ".css", ".html", ".json", ".md", ".svg", ".map", ".txt"};
    // Images such as .png and fonts such as .woff2 are not listed, as their formats are compressed
    // already.
    return std::ranges::any_of(extensions, [&](const char* extension) { return name.ends_with(extension); });
}

const char* cacheControl(std::string_view name) {
    // Comes first, so a page is never kept, even one under "assets/". A hashed file may be kept
    // for a year because new content gets a new name. With "no-cache" the browser may keep its
    // copy but has to ask each time, and its tag can earn a 304.
    if (name.ends_with(".html")) return neverCache;
    return isHashed(name) ? "public, max-age=31536000, immutable" : "no-cache";
}

std::string fileName(std::string_view path) {
    std::vector<std::string_view> kept;
    for (const std::string_view segment : utils::Split(path, "/")) {
        // A ".." removes the segment before it and does nothing at the top, so the result never
        // climbs out of the tree: "/a/../b//./c" becomes "b/c", and "/.." becomes "index.html".
        if (segment == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!segment.empty() && segment != ".") {
            kept.push_back(segment);
        }
    }
    return kept.empty() ? "index.html" : utils::Join(kept, "/");
}

/// Of the embedded interface, which speaks every language the interface does.
constexpr std::string_view refusalPage = "busy.html";
/// A browser that is refused asks again after this long; the page itself tries as often.
constexpr int refusalRetrySeconds = 5;

std::string contentHash(std::string_view bytes) {
    const platform::Digest digest = platform::Sha256::Of(bytes);
    // The first 8 bytes of the digest give 16 hex digits.
    return utils::ToHex(std::span(digest).first(8));
}

}  // namespace

// The cache gets one entry per file, at the same position as in the tree; representation relies on
// that.
Website::Website(utils::EmbeddedTree files, std::function<std::string()> unitName)
    : files(files), unitName(std::move(unitName)), cache(files.size()) {}

Response Website::Serve(const Request& request) {
    Response response = route(request);
    // Set after routing, so that errors and redirects carry these headers too, as does a 416, for
    // which ServeContent discards the headers it was given.
    response.Header.Set("X-Content-Type-Options", "nosniff");
    response.Header.Set("Referrer-Policy", "strict-origin-when-cross-origin");
    return response;
}

Response Website::route(const Request& request) {
    if (request.Path == "/framed.html" || request.Path == "/scaled.html") {
        return {.Status = 301, .Header = {{"Location", "/"}}};
    }
    // Has to come before the general lookup, which would find the embedded manifest and send it
    // without the unit's name.
    if (request.Path == "/app.webmanifest") return manifest();
    if (request.Method != "GET" && request.Method != "HEAD") return TextResponse(405, "Method Not Allowed");
    return file(request, fileName(request.Path));
}

Response Website::manifest() const {
    const utils::EmbeddedFile* file = find("app.webmanifest");
    if (!file) return TextResponse(404, "manifest not found");
    auto manifest = codec::ParseJson(file->Content);
    if (!manifest || !manifest->As<codec::Value::Object>()) return TextResponse(500, "invalid manifest");
    // The name is asked for at each request, which is why the answer must not be cached. An empty
    // name leaves the manifest's own names in place.
    if (const std::string name = unitName(); !name.empty()) {
        manifest->Set("name", name);
        manifest->Set("short_name", name);
    }
    auto json = codec::WriteJson(*manifest);
    if (!json) return TextResponse(500, "failed to encode manifest");
    return {.Header = {{"Content-Type", std::string(MediaType(file->Path))}, {"Cache-Control", neverCache}},
            .Body = std::move(*json)};
}

Response Website::file(const Request& request, std::string_view name) {
    const utils::EmbeddedFile* found = find(name);
    if (!found) return TextResponse(404, "404 page not found");
    Headers headers{{"Content-Type", std::string(MediaType(name))}, {"Cache-Control", cacheControl(name)}};

    if (const Encoding encoding = chooseEncoding(request, name); encoding != Encoding::Identity) {
        // An empty result means that compression did not pay, and the plain file is sent below.
        if (const Representation& packed = representation(*found, encoding); !packed.Compressed.empty()) {
            headers.Set("Content-Encoding", encoding == Encoding::Brotli ? "br" : "gzip");
            headers.Set("Vary", "Accept-Encoding");
            // ServeContent compares the client's conditions with this header, so it must be the
            // tag of the representation actually sent.
            headers.Set("ETag", packed.ETag);
            return ServeContent(request, std::move(headers), packed.Compressed);
        }
    }
    headers.Set("ETag", representation(*found, Encoding::Identity).ETag);
    return ServeContent(request, std::move(headers), found->Content);
}

Website::Encoding Website::chooseEncoding(const Request& request, std::string_view name) {
    Encoding chosen = Encoding::Identity;
    if (!isCompressible(name)) return chosen;
    // Brotli wins wherever it stands in the list, while gzip is only remembered in case brotli
    // follows. Weights matter only when they are zero: "gzip;q=0.5, br" gives brotli, and "gzip,
    // br;q=0" gives gzip.
    for (const std::string_view item : utils::Split(request.Header.Get("Accept-Encoding"), ",")) {
        const utils::Halves halves = utils::Cut(item, ";");
        const std::string coding = utils::ToLower(utils::Trim(halves.Before));
        const std::string_view parameters = utils::Trim(halves.After);
        if (parameters.starts_with("q=") && utils::ParseDouble(parameters.substr(2)) == 0.0) continue;
        if (coding == "br") return Encoding::Brotli;
        if (coding == "gzip") chosen = Encoding::Gzip;
    }
    return chosen;
}

const Website::Representation& Website::representation(const utils::EmbeddedFile& file, Encoding encoding) {
    // The index comes from the file's address, so `file` must be an element of the tree itself, as
    // find returns it, and not a copy.
    Representation& entry = cache[&file - files.data()][static_cast<std::size_t>(encoding)];
    // Requests that come at the same time wait here while one of them does the work. The entry
    // does not change afterwards, so callers can read it without a lock.
    std::call_once(entry.Made, [&] {
        const std::string_view bytes = file.Content;
        if (encoding == Encoding::Identity) {
            entry.ETag = fmt::format("\"{}\"", contentHash(bytes));
        } else if (bytes.size() >= minCompressedBytes) {
            const bool brotli = encoding == Encoding::Brotli;
            std::string packed = brotli ? platform::Brotli(bytes, brotliQuality) : platform::Gzip(bytes, gzipLevel);
            // Stays empty when packing saves nothing, just as for a file below minCompressedBytes.
            if (packed.size() < bytes.size()) entry.Compressed = std::move(packed);
            // The hash is that of the plain bytes, so the suffix tells the encodings apart. Being
            // weak, the tag can give a 304 but never satisfies If-Range, so resuming a compressed
            // download by tag starts from the beginning.
            entry.ETag = fmt::format("W/\"{}-{}\"", contentHash(bytes), brotli ? "br" : "gzip");
        }
    });
    return entry;
}

const utils::EmbeddedFile* Website::find(std::string_view name) const {
    const auto found = std::ranges::lower_bound(files, name, {}, &utils::EmbeddedFile::Path);
    // The search yields the first path that is not less than the name, which may be a different
    // file or the end.
    return found != files.end() && found->Path == name ? &*found : nullptr;
}

std::string BundleChecksum(utils::EmbeddedTree files) {
    platform::Sha256 hash;
    for (const auto& [path, content] : files) {
        // The zero byte ends the path and the size tells where the content ends, so bytes cannot
        // shift from one file to the next and leave the sum unchanged. Hashed files count by name
        // alone, since their content cannot change without it.
        std::string heading = std::string(path) + '\0';
        if (!isHashed(path)) utils::AppendLittleEndian<std::uint64_t>(heading, content.size());
        hash.Add(heading);
        if (!isHashed(path)) hash.Add(content);
    }
    return utils::ToHex(hash.Finish());
}

std::string RefusalAnswer(utils::EmbeddedTree files) {
    const auto found = std::ranges::lower_bound(files, refusalPage, {}, &utils::EmbeddedFile::Path);
    const std::string_view page =
        found != files.end() && found->Path == refusalPage ? found->Content : "Too many connections. Try again.";
    // A complete answer in raw form, to be written to the connection as it stands. Content-Length
    // is taken from the page or from the short text that replaces it, so it has to be computed
    // from the same view that is sent.
    return fmt::format(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
        "Retry-After: {}\r\nCache-Control: {}\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n{}",
        page.size(), refusalRetrySeconds, neverCache, page);
}

Result<std::string> ZipWebsite(utils::EmbeddedTree files) {
    std::string archive;
    platform::ZipWriter zip(utils::AppendTo(archive));
    for (const auto& [path, content] : files) {
        // Source maps are left out of the archive.
        if (path.ends_with(".map")) continue;
        TRY(zip.Begin(path));
        TRY(zip.Write(content));
    }
    // A zip file's directory stands at its end, so the archive is complete only after this call.
    TRY(zip.Finish());
    return archive;
}

}  // namespace morva::http
