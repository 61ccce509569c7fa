/*
 * Checks that a service PIN, worked out from a key file and the UTC day, is accepted on its own
 * day and refused on the next, and that an unusable key file lets no PIN through. The fixture
 * builds the checker before any test writes the file, so the key has to be read after
 * construction.
 */
#include "servicepin/service_pin.h"

#include "support/testing.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

// The bytes 224 to 255. The PINs were worked out with Python's hmac module.
const std::string key = "4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8=";
constexpr auto midnight = platform::FromUnix(1768089600);  // 2026-01-11 UTC

struct ServicePin : Test {
    LogCapture log;
    TempDir dir;
    servicepin::ServicePin pin{dir / "key"};
};

TEST_F(ServicePin, ChangesAtMidnightUTC) {
    dir.Write("key", key);
    EXPECT_TRUE(pin.Valid("0083", midnight));
    EXPECT_TRUE(pin.Valid("0083", midnight + 24h - 1s));
    EXPECT_FALSE(pin.Valid("0083", midnight + 24h));
    EXPECT_TRUE(pin.Valid("6098", midnight + 24h));
    // The PIN is text of four digits: 083 is the same number as 0083 and is refused.
    for (const char* wrong : {"", "083", "008", "00830"}) EXPECT_FALSE(pin.Valid(wrong, midnight)) << wrong;
}

TEST_F(ServicePin, TheKeyMayBeUnpaddedAndUrlSafe) {
    dir.Write("key", " " + utils::ReplaceAll(utils::ReplaceAll(utils::Trim(key, "="), "+", "-"), "/", "_") + "\n");
    EXPECT_TRUE(pin.Valid("0083", midnight));
}

TEST_F(ServicePin, NoPinWorksWithoutAUsableKeyAndTheLogSaysWhyOnce) {
    // 42 base64 characters carry 252 bits, which makes 31 whole bytes.
    dir.Write("short", key.substr(0, 42));
    dir.Write("garbled", "*" + key);
    for (const auto& [file, reason] :
         {std::pair{"missing", "cannot be read"}, {"short", "is 31 bytes, want 32"}, {"garbled", "is not base64"}}) {
        servicepin::ServicePin unusable(dir / file);
        EXPECT_FALSE(unusable.Valid("0083", midnight));
        EXPECT_FALSE(unusable.Valid(servicepin::Code("", midnight), midnight));
        EXPECT_EQ(log.Count(reason), 1);
    }
    EXPECT_FALSE(log.Has(key.substr(0, 8)));
}

}  // namespace
}  // namespace morva::testing
