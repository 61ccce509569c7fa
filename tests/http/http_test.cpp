/*
 * Checks three parts of the HTTP layer without a socket: the roles a request may claim,
 * conditional and ranged answers, and the embedded website. Requests are built as plain values and
 * handed straight to the code under test, and the results are compared as text or status.
 */
#include "http/content.h"
#include "http/website.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using http::Request;

TEST(ClientRoles, OnlyThePanelItselfCanClaimThem) {
    // Flattens the roles into one string, so that a flag set by mistake fails the comparison as
    // surely as a missing one.
    const auto roles = [](const char* peer, http::Headers headers) {
        const bool loopback = std::string_view(peer) != "10.0.0.7";
        const ws::Roles r = Request{.Header = std::move(headers), .Peer = peer, .FromLoopback = loopback}.ClientRoles();
        return fmt::format("{}{}{}{}{}{}", r.IsLocal ? "local " : "", r.ViaNetwork ? "network " : "",
                           r.IsKiosk ? "kiosk " : "", r.IsAgent ? "agent " : "", r.IsGuest ? "guest " : "", r.AuthUser);
    };
    EXPECT_EQ(roles("[::1]", {}), "local kiosk ");
    EXPECT_EQ(roles("127.0.0.1", {{"x-client-type", "tarvisk"}}), "local agent ");
    EXPECT_EQ(roles("127.0.0.1", {{"X-Client-Type", "ras"}, {"X-Client-UserName", "eva"}}), "local eva");
    // The peer is loopback, but the forwarded address is not, so the request counts as neither
    // local nor kiosk.
    EXPECT_EQ(roles("127.0.0.1", {{"X-Forwarded-For", "10.0.0.5, 127.0.0.1"}, {"X-Client-Guest", "1"}}), "guest ");
    EXPECT_EQ(roles("10.0.0.7", {{"X-Real-IP", "127.0.0.1"}, {"X-Client-Type", "tarvisk"}}), "network ");
}

TEST(Content, HonoursConditionsAndOneRange) {
    struct Case {
        http::Headers Asked;
        unsigned Status;
        const char* Body;
    };
    // The content is ten bytes long. An end past it is cut to the last byte, even the largest
    // 64-bit number, where adding one would wrap to 0; a start at 10 is already outside and gives
    // 416.
    const Case cases[] = {
        {{{"Range", "bytes=7-"}}, 206, "789"},
        {{{"Range", "bytes=-2"}}, 206, "89"},
        {{{"Range", "bytes=8-18446744073709551615"}}, 206, "89"},
        {{{"Range", "bytes=10-"}}, 416, ""},
        {{{"Range", "bytes=5-4"}}, 416, ""},
        {{{"Range", "bytes=0-1"}, {"If-Range", "\"old\""}}, 200, "0123456789"},
        {{{"If-None-Match", "\"old\", W/\"new\""}}, 304, ""},
        {{{"If-Match", "\"old\""}}, 412, ""},
    };
    for (const Case& c : cases) {
        const http::Response response = http::ServeContent({.Header = c.Asked}, {{"ETag", "\"new\""}}, "0123456789");
        EXPECT_EQ(response.Status, c.Status) << c.Asked.All()[0].second;
        EXPECT_EQ(response.Static, c.Body);
    }
}

TEST(Website, TheManifestCarriesTheUnitsName) {
    const utils::EmbeddedFile files[] = {{"app.webmanifest", R"({"name":"Morva","display":"fullscreen"})"}};
    std::string name;
    // The name is fetched anew for each manifest, so a rename shows without a new Website; while
    // it is empty, the file is served unchanged.
    http::Website site(files, [&] { return name; });
    EXPECT_EQ(site.Serve({.Path = "/app.webmanifest"}).Body, files[0].Content);
    name = "Rye";
    EXPECT_EQ(site.Serve({.Path = "/app.webmanifest"}).Body,
              R"({"name":"Rye","display":"fullscreen","short_name":"Rye"})");
}

TEST(Website, TheChecksumFollowsPagesButOnlyTheNamesOfHashedAssets) {
    const auto checksum = [](const char* asset, const char* script, const char* page) {
        const utils::EmbeddedFile files[] = {{asset, script}, {"index.html", page}};
        return http::BundleChecksum(files);
    };
    const std::string original = checksum("assets/a.js", "1", "page");
    // A changed script under the same name leaves the checksum alone, so asset names must change
    // with their content.
    EXPECT_EQ(checksum("assets/a.js", "2", "page"), original);
    EXPECT_NE(checksum("assets/b.js", "1", "page"), original);
    EXPECT_NE(checksum("assets/a.js", "1", "PAGE"), original);
}

}  // namespace
}  // namespace morva::testing
