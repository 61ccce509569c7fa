#include "platform/time.h"
#include "support/testing.h"
#include "utils/mounts.h"
#include "utils/numeric.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

TEST(Text, DurationsAndQuotesReadAsInTheLog) {
    const std::pair<std::chrono::nanoseconds, const char*> durations[] = {
        {0s, "0s"}, {1500ns, "1.5µs"}, {250ms, "250ms"}, {10s, "10s"}, {15min, "15m0s"}, {-(1h + 1500ms), "-1h0m1.5s"}};
    for (const auto& [duration, text] : durations) EXPECT_EQ(utils::FormatDuration(duration), text);
    EXPECT_EQ(utils::Quote("Køl \"1\"\n\x01\xc3\xed\xa0\x80"), R"("Køl \"1\"\n\x01\xc3\xed\xa0\x80")");
}

TEST(Numbers, OutsideValuesNeverOverflow) {
    EXPECT_EQ(utils::ToInt(-1.9), -1);
    EXPECT_EQ(utils::ToInt<std::int64_t>(1e300), INT64_MAX);
    EXPECT_EQ(utils::ToInt<std::uint16_t>(-5), 0);
    EXPECT_EQ(utils::ToInt(NAN), 0);
    EXPECT_GT(platform::FromUnix(INT64_MAX) - platform::FromUnix(INT64_MIN), 0s);
    for (const char* text : {"", "1x", " 1", "+-1", "1e999", "nan", "inf"}) {
        EXPECT_FALSE(utils::ParseInt(text) || utils::ParseDouble(text)) << text;
    }
}

TEST(Mounts, UsbDisksAreListedNewestFirstAndUnescaped) {
    const char* table =
        "/dev/mmcblk0p2 / ext4 rw 0 0\n/dev/sda1 /mnt/a\\134040 vfat rw 0 0\n/dev/sdb1 /media/usb\\040stick vfat rw 0 "
        "0\n";
    EXPECT_THAT(utils::USBDriveMounts(table), ElementsAre("/media/usb stick", "/mnt/a\\040"));
    EXPECT_TRUE(utils::USBDriveInMedia(table));
    EXPECT_FALSE(utils::USBDriveInMedia("/dev/sda1 /mnt/a vfat rw 0 0"));
}

}  // namespace
}  // namespace morva::testing
