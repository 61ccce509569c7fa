/*
 * Answers a request with bytes held in memory or with a file, as a whole, as one byte range or as
 * a bare status. ServeContent and ServeFile both put the content's headers into a response and
 * pass it to negotiate, which reads the validators back from there, sets the status and returns
 * the range to send. So "ETag" and "Last-Modified" must be set before that call. An empty range
 * means no body; otherwise the range becomes a view of the bytes or a producer that reads the file
 * while sending.
 */
#include "http/content.h"

#include <algorithm>
#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/zone.h"
#include "utils/text.h"

namespace morva::http {
namespace {

struct Range {
    std::uint64_t Offset = 0;
    std::uint64_t Length = 0;
};

enum class Comparison { Weak, Strong };

// Weak comparison ignores the "W/" prefix on both sides, so W/"a" matches "a". Strong comparison
// needs identical text and a tag that is not weak: W/"a" does not even match itself. A "*" in the
// list matches whatever the tag is.
bool listsTag(std::string_view list, std::string_view tag, Comparison comparison) {
    const auto opaque = [](std::string_view text) { return text.starts_with("W/") ? text.substr(2) : text; };
    return std::ranges::any_of(utils::Split(list, ","), [&](std::string_view item) {
        item = utils::Trim(item);
        if (item == "*") return true;
        return comparison == Comparison::Weak ? opaque(item) == opaque(tag) : item == tag && !tag.starts_with("W/");
    });
}

/// The status with which a condition answers the request, if one does.
std::optional<unsigned> conditionalStatus(const Request& request, const Headers& content) {
    const std::string_view tag = content.Get("ETag");
    const std::string_view ifMatch = request.Header.Get("If-Match");
    // A failed If-Match decides first, before the conditions that could give 304.
    if (!ifMatch.empty() && !listsTag(ifMatch, tag, Comparison::Strong)) return 412;

    const bool reading = request.Method == "GET" || request.Method == "HEAD";
    if (const auto ifNoneMatch = request.Header.Get("If-None-Match"); !ifNoneMatch.empty()) {
        // Only GET and HEAD can be told that their copy is still good; for other methods a match
        // means that the precondition failed. When If-None-Match is present but does not match,
        // If-Modified-Since is not looked at, since the tag is the more exact of the two.
        if (listsTag(ifNoneMatch, tag, Comparison::Weak)) return reading ? 304 : 412;
    } else if (const auto since = request.Header.Get("If-Modified-Since"); reading && !since.empty()) {
        // The dates are compared as text, not by order: the client is expected to send back the
        // very string it was given. Any other date, even a later one, gets the content again.
        if (since == content.Get("Last-Modified")) return 304;
    }
    return std::nullopt;
}

bool wantsOneRange(const Request& request, const Headers& content) {
    const std::string_view range = request.Header.Get("Range");
    if (!range.starts_with("bytes=") || utils::Contains(range, ",")) return false;
    const std::string_view ifRange = request.Header.Get("If-Range");
    // If-Range guards a resumed download: the part is sent only if the client's earlier part is of
    // the same content, shown by an equal date or a strong tag match. Otherwise the whole content
    // goes out with 200. A weak tag never qualifies.
    return ifRange.empty() || ifRange == content.Get("Last-Modified") ||
           listsTag(ifRange, content.Get("ETag"), Comparison::Strong);
}

/// "10-19", "10-" or "-10"; empty when that is no range of the content.
std::optional<Range> parseRange(std::string_view text, std::uint64_t size) {
    const auto [from, to, found] = utils::Cut(utils::Trim(text), "-");
    const auto first = utils::ParseInt<std::uint64_t>(from);
    // For "10-" the last position is that of the final byte. With a size of 0 the subtraction
    // wraps around, but the next line returns before the value is used.
    const auto last = to.empty() ? std::optional(size - 1) : utils::ParseInt<std::uint64_t>(to);
    if (!found || !last || size == 0) return std::nullopt;
    // In "-10" the number is a count from the end, not a position. With a size of 100 it gives
    // offset 90 and length 10, while "-500" is cut down to the whole content, offset 0 and length
    // 100.
    if (from.empty() && !to.empty() && *last > 0) return Range{size - std::min(*last, size), std::min(*last, size)};
    if (!first || *first >= size || *last < *first) return std::nullopt;
    // Both ends are inclusive, hence the + 1: "10-19" has length 10. An end beyond the content is
    // clamped, so "90-200" of 100 bytes gives offset 90 and length 10.
    return Range{*first, std::min(*last, size - 1) - *first + 1};
}

/// Sets the status and the range headers, and returns the part of the content that is to be the body.
Range negotiate(const Request& request, Response& response, std::uint64_t size) {
    if (const auto status = conditionalStatus(request, response.Header)) {
        response.Status = *status;
        return {};
    }
    response.Header.Set("Accept-Ranges", "bytes");
    if (!wantsOneRange(request, response.Header)) return {0, size};

    const auto range = parseRange(utils::Cut(request.Header.Get("Range"), "=").After, size);
    if (!range) {
        // Replaces the whole response, so that the headers describing the content, such as its
        // type and tag, do not go out with the error.
        response = {.Status = 416, .Header = {{"Content-Range", fmt::format("bytes */{}", size)}}};
        return {};
    }
    response.Status = 206;
    response.Header.Set("Content-Range",
                        fmt::format("bytes {}-{}/{}", range->Offset, range->Offset + range->Length - 1, size));
    return *range;
}

Result<> copyRange(utils::File& file, Range range, const utils::Sink& sink) {
    if (::lseek(file.Fd(), static_cast<off_t>(range.Offset), SEEK_SET) < 0) return FailErrno("seek");
    std::array<char, 64 * 1024> buffer;
    while (range.Length > 0) {
        const std::size_t wanted = std::min<std::uint64_t>(range.Length, buffer.size());
        // A read may return less than was wanted, so the loop counts what really came. It stops at
        // the range's end even if the file has grown since its size was taken.
        const std::size_t count = TRY(file.Read({buffer.data(), wanted}));
        // The length was announced before the body, so an early end has to be a failure and not a
        // short success.
        if (count == 0) return Fail("the file has become shorter");
        TRY(sink({buffer.data(), count}));
        range.Length -= count;
    }
    return {};
}

}  // namespace

Response ServeContent(const Request& request, Headers headers, std::string_view bytes) {
    Response response{.Header = std::move(headers)};
    const Range range = negotiate(request, response, bytes.size());
    // For 304, 412 and 416 the range is empty, and so is this view; the response then falls back
    // to its empty Body.
    response.Static = bytes.substr(range.Offset, range.Length);
    return response;
}

Result<Response> ServeFile(const Request& request, Headers headers, const Path& path) {
    // Shared because the producer below keeps the file open after this function has returned, and
    // a std::function needs a callable that can be copied.
    const auto file = std::make_shared<utils::File>(TRY(utils::File::Open(path, O_RDONLY)));
    struct stat status{};
    // Asks the open descriptor and not the path, so size and time belong to the file that will be
    // read, even if the path is replaced meanwhile.
    if (::fstat(file->Fd(), &status) != 0) return FailErrno("stat", path.native());
    headers.Set("Last-Modified",
                platform::Zone().Format("%a, %d %b %Y %H:%M:%S GMT", platform::FromUnix(status.st_mtime)));

    Response response{.Header = std::move(headers)};
    const Range range = negotiate(request, response, status.st_size);
    if (range.Length > 0) {
        response.ProducedLength = range.Length;
        response.Produce = [file, range](const utils::Sink& sink) { return copyRange(*file, range, sink); };
    }
    return response;
}

Headers ZipAttachment(std::string_view name) {
    std::string quoted;
    // Quotes and backslashes get a backslash, so a"b becomes a\"b within the quoted name. Control
    // characters, CR and LF among them, are dropped, which keeps the name on its one header line.
    // The unsigned type matters: as negative chars, the bytes of UTF-8 text would fail the
    // comparison with a space.
    for (const unsigned char character : name) {
        if (character == '"' || character == '\\') quoted += '\\';
        if (character >= ' ' && character != 0x7f) quoted += static_cast<char>(character);
    }
    return {{"Content-Type", "application/zip"},
            {"Content-Disposition", fmt::format("attachment; filename=\"{}\"", quoted)}};
}

std::string_view MediaType(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".css", "text/css; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".ico", "image/x-icon"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".md", "text/markdown; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
        {".webmanifest", "application/manifest+json"},
        {".woff2", "font/woff2"},
    };
    for (const auto& [extension, type] : types) {
        // The case of the extension counts, and only the end of the name does: "app.js.map" is a
        // ".map".
        if (name.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace morva::http
