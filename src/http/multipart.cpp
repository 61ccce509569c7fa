/*
 * Splits a form body into parts while it is being read. ReadMultipart checks the request's headers
 * and then drives a Scanner, which moves from one delimiter to the next and hands the bytes
 * between them to a sink. For each part the headers are collected first, described as a FormPart
 * and shown to onPart, whose sink then receives the content. The Scanner's buffer carries over
 * what was read beyond a delimiter, so its calls must follow the order of the body.
 */
#include "http/multipart.h"

#include <array>

#include "utils/text.h"

namespace morva::http {
namespace {

Failure tooLarge() {
    return Fail(Error{"multipart: the body is too large", std::make_error_code(std::errc::file_too_large)});
}

/// Takes a value, bare or in double quotes, off the front of the text.
std::string takeValue(std::string_view& text) {
    // A bare value ends before the next ";", which stays in the text for the caller's loop to
    // find.
    if (!text.starts_with('"')) {
        const std::string_view value = utils::Cut(text, ";").Before;
        text.remove_prefix(value.size());
        return std::string(utils::Trim(value));
    }
    std::string value;
    for (text.remove_prefix(1); !text.empty() && !text.starts_with('"'); text.remove_prefix(1)) {
        if (text.starts_with("\\\"") || text.starts_with("\\\\")) text.remove_prefix(1);
        value += text.front();
    }
    return value;
}

/// Of a header such as `form-data; name="backup"`. Empty when it is not there.
std::string parameter(std::string_view header, std::string_view wanted) {
    while (utils::Contains(header, ";")) {
        // Each turn drops everything up to the next ";", including a closing quote that takeValue
        // left. As the value is taken off first, a ";" within quotes does not split it: in
        // `form-data; name="a;b"; filename="c"` the second turn begins at filename.
        const utils::Halves pair = utils::Cut(utils::Cut(header, ";").After, "=");
        header = utils::Trim(pair.After);
        std::string value = takeValue(header);
        if (utils::EqualIgnoringCase(utils::Trim(pair.Before), wanted)) return value;
    }
    return {};
}

FormPart describe(std::string_view headers) {
    // The text starts with the line break that ended the delimiter's line, so the first line is
    // empty and matches nothing.
    for (const std::string_view line : utils::Split(headers, "\r\n")) {
        const auto [name, value, found] = utils::Cut(line, ":");
        if (utils::EqualIgnoringCase(name, "Content-Disposition"))
            return {parameter(value, "name"), parameter(value, "filename")};
    }
    return {};
}

class Scanner {
public:
    Scanner(const Request& request, std::uint64_t maxBytes) : request(request), room(maxBytes) {}

    /// Passes on all that comes before the delimiter, and drops that.
    Result<> Until(std::string_view delimiter, const utils::Sink& sink) {
        while (true) {
            const std::size_t found = buffer.find(delimiter);
            // The buffer's end may be the start of a delimiter.
            const std::size_t certain =
                found != buffer.npos ? found : buffer.size() - std::min(buffer.size(), delimiter.size());
            // Without a delimiter in a buffer of 100 bytes and a delimiter of 10, the first 90
            // bytes are passed on and 10 are held back. The sink gets a view into the buffer,
            // valid only during the call, and the piece may be empty.
            if (sink) TRY(sink(std::string_view(buffer).substr(0, certain)));
            buffer.erase(0, found != buffer.npos ? found + delimiter.size() : certain);
            if (found != buffer.npos) return {};
            TRY(fill());
        }
    }

    // Only looks ahead: the text stays in the buffer for the next call.
    Result<bool> Follows(std::string_view text) {
        while (buffer.size() < text.size()) TRY(fill());
        return buffer.starts_with(text);
    }

private:
    Result<> fill() {
        std::array<char, 32 * 1024> piece;
        const std::size_t count = TRY(request.ReadBody(piece));
        // More is read only while something is still missing, so the end of the body is always an
        // error here.
        if (count == 0) return Fail("multipart: unexpected EOF");
        // Counts the bytes that really arrive, which also limits a body without a Content-Length.
        // Comparing before subtracting keeps the unsigned room from wrapping around.
        if (count > room) return tooLarge();
        room -= count;
        buffer.append(piece.data(), count);
        return {};
    }

    const Request& request;
    std::uint64_t room;
    std::string buffer = "\r\n";  // so that the first delimiter looks like the others
};

}  // namespace

Result<> ReadMultipart(const Request& request, std::uint64_t maxBytes,
                       const std::function<utils::Sink(const FormPart&)>& onPart) {
    constexpr std::size_t maxHeaderBytes = 16 * 1024;
    constexpr std::size_t maxBoundaryBytes = 70;

    // Refuses an oversized body before reading any of it. A missing length parses to no value,
    // which compares as less than any limit and passes on to the Scanner's count.
    if (utils::ParseInt<std::uint64_t>(request.Header.Get("Content-Length")) > maxBytes) return tooLarge();
    const std::string_view type = request.Header.Get("Content-Type");
    const std::string boundary = parameter(type, "boundary");
    // Only this check uses the lowercased type; the boundary was taken from the original, because
    // its case matters.
    if (!utils::ToLower(type).starts_with("multipart/form-data") || boundary.empty() ||
        boundary.size() > maxBoundaryBytes) {
        return Fail("multipart: the body is not a form");
    }
    const std::string delimiter = "\r\n--" + boundary;

    Scanner scanner(request, maxBytes);
    // Passes over whatever precedes the first delimiter.
    TRY(scanner.Until(delimiter, {}));
    // A delimiter followed by "--" is the last one; what comes after it is not read.
    while (!TRY(scanner.Follows("--"))) {
        std::string headers;
        TRY(scanner.Until("\r\n\r\n", [&](std::string_view piece) -> Result<> {
            headers += piece;
            // Checked after each piece, so headers without an end cannot pile up in memory.
            if (headers.size() > maxHeaderBytes) return Fail("multipart: a part's headers are too long");
            return {};
        }));
        TRY(scanner.Until(delimiter, onPart(describe(headers))));
    }
    return {};
}

}  // namespace morva::http
