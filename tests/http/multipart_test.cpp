/*
 * Feeds a multipart body to ReadMultipart in pieces of a chosen size and writes what it reports
 * into one string. The same form must give the same parts wherever the cuts fall, and a body that
 * is incomplete or too long must give an error.
 */
#include "http/multipart.h"

#include "support/testing.h"

namespace morva::testing {
namespace {

/// The parts as ";name|file name|content", or the failure.
std::string parse(std::string_view body, std::size_t pieceSize = 1000, std::uint64_t limit = 100'000) {
    const http::Request request{.Header = {{"Content-Type", "multipart/form-data; charset=utf-8; boundary=\"xyz\""}},
                                .ReadBody = [&](std::span<char> buffer) {
                                    // Ignores the buffer's size, so pieceSize must not exceed it;
                                    // at the end of the body the count is 0.
                                    const std::size_t count = body.copy(buffer.data(), pieceSize);
                                    body.remove_prefix(count);
                                    return count;
                                }};
    std::string seen;
    const Result<> read = http::ReadMultipart(request, limit, [&](const http::FormPart& part) {
        seen += fmt::format(";{}|{}|", part.Name, part.FileName);
        return utils::AppendTo(seen);
    });
    return read ? seen : read.error().Text;
}

// The second part holds a quoted "name=" ahead of its real name, and content that begins like the
// boundary but is not.
constexpr std::string_view form =
    "--xyz\r\nContent-Disposition: form-data; name=note\r\n\r\n\r\n"
    "--xyz\r\ncontent-disposition: form-data; filename=\"a; name=\\\"b\\\".zip\"; name=\"backup\"\r\nContent-Type: "
    "x\r\n\r\n"
    "PK\r\n--xy\r\n\r\n--xyz--\r\n";

TEST(Multipart, PartsAreFoundHoweverTheBodyIsCut) {
    for (const std::size_t pieceSize : {1, 2, 7, 1000}) {
        EXPECT_EQ(parse(form, pieceSize), ";note||;backup|a; name=\"b\".zip|PK\r\n--xy\r\n");
    }
}

TEST(Multipart, ABodyThatIsCutShortOrEndlessFails) {
    // Stops short of the full closing boundary, since the line break after it is not required.
    for (std::size_t length = 0; length < form.size() - 2; ++length)
        EXPECT_EQ(parse(form.substr(0, length)), "multipart: unexpected EOF");
    EXPECT_EQ(parse(form, 7, 100), "multipart: the body is too large");
    EXPECT_EQ(parse("--xyz\r\n" + std::string(20'000, 'h')), "multipart: a part's headers are too long");
}

}  // namespace
}  // namespace morva::testing
