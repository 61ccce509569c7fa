/*
 * Covers the small helpers for files, text, numbers and mount tables, mostly with input at or
 * beyond their limits. The file tests work on real FIFOs, links and folders in a temporary
 * directory, so a helper that blocks or reads without end would hang the test instead of failing
 * it.
 */
#include <sys/stat.h>

#include "platform/time.h"
#include "support/temp_dir.h"
#include "support/testing.h"
#include "utils/file.h"
#include "utils/mounts.h"
#include "utils/numeric.h"
#include "utils/text.h"

namespace morva::testing {
namespace {

TEST(Files, OnlyARegularFileIsReadAndOnlyUpToItsLimit) {
    const TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    dir.Write("large", "12345");
    dir.Write("small", "1234");
    std::filesystem::create_directory(dir / "folder");

    // A FIFO without a writer answers at once, /dev/zero would never end.
    for (const std::string_view name : {"fifo", "zero", "large"}) {
        const Result<std::string> read = utils::ReadFile(dir / name, 4);
        ASSERT_FALSE(read) << name;
        EXPECT_TRUE(utils::IsNoFileContent(read.error())) << read.error().Text;
    }
    // Exactly as long as the limit, which is still allowed; the five bytes of "large" were not.
    EXPECT_EQ(utils::ReadFile(dir / "small", 4), "1234");
    // The disk may hold a file there that cannot be reached: that is no damage.
    EXPECT_FALSE(utils::IsNoFileContent(utils::ReadFile(dir / "folder").error()));
    EXPECT_TRUE(utils::ReadFile(dir / "missing").error().IsNotFound());
    EXPECT_TRUE(utils::IsNoFileContent(utils::CopyFile(dir / "fifo", dir / "copy").error()));
    // The refused copy must not leave an empty target behind.
    EXPECT_FALSE(utils::Exists(dir / "copy"));

    // Nor does a write wait for a reader of a FIFO, in place or where the new content goes first.
    EXPECT_FALSE(utils::WriteFile(dir / "fifo", "x"));
    // The name under which new content is written before it replaces the file. With a FIFO in that
    // place the write fails and the old content stays.
    ASSERT_EQ(::mkfifo((dir / "small.$$$").c_str(), 0644), 0);
    EXPECT_FALSE(utils::WriteViaTemp(dir / "small", 0644, "5678"));
    EXPECT_EQ(utils::ReadFile(dir / "small"), "1234");
}

TEST(Text, DurationsAndQuotesReadAsInTheLog) {
    const std::pair<std::chrono::nanoseconds, const char*> durations[] = {
        {0s, "0s"}, {1500ns, "1.5µs"}, {250ms, "250ms"}, {10s, "10s"}, {15min, "15m0s"}, {-(1h + 1500ms), "-1h0m1.5s"}};
    for (const auto& [duration, text] : durations) EXPECT_EQ(utils::FormatDuration(duration), text);
    // The letter ø is valid UTF-8 and stays. The last three bytes encode a surrogate, which UTF-8
    // forbids, so they are escaped one by one.
    EXPECT_EQ(utils::Quote("Køl \"1\"\n\x01\xc3\xed\xa0\x80"), R"("Køl \"1\"\n\x01\xc3\xed\xa0\x80")");
}

TEST(Numbers, OutsideValuesNeverOverflow) {
    EXPECT_EQ(utils::ToInt(-1.9), -1);
    // Values beyond the target type end at its nearest limit, fractions are cut towards zero, and
    // NAN gives 0.
    EXPECT_EQ(utils::ToInt<std::int64_t>(1e300), INT64_MAX);
    EXPECT_EQ(utils::ToInt<std::uint16_t>(-5), 0);
    EXPECT_EQ(utils::ToInt(NAN), 0);
    // The extreme seconds must be limited on conversion, so far that even the difference of the
    // two times still fits.
    EXPECT_GT(platform::FromUnix(INT64_MAX) - platform::FromUnix(INT64_MIN), 0s);
    for (const char* text : {"", "1x", " 1", "+-1", "1e999", "nan", "inf"}) {
        // Fails if either parser accepts the text: the whole of it must be a finite number,
        // without blanks or a second sign.
        EXPECT_FALSE(utils::ParseInt(text) || utils::ParseDouble(text)) << text;
    }
}

TEST(Mounts, UsbDisksAreListedNewestFirstAndUnescaped) {
    const char* table =
        "/dev/mmcblk0p2 / ext4 rw 0 0\n/dev/sda1 /mnt/a\\134040 vfat rw 0 0\n/dev/sdb1 /media/usb\\040stick vfat rw 0 "
        "0\n";
    // Mount tables write a blank as \040 and a backslash as \134. The text \134040 thus becomes a
    // backslash followed by 040, and must not be decoded a second time into a blank. The later
    // line counts as the newer mount.
    EXPECT_THAT(utils::USBDriveMounts(table), ElementsAre("/media/usb stick", "/mnt/a\\040"));
    EXPECT_TRUE(utils::USBDriveInMedia(table));
    EXPECT_FALSE(utils::USBDriveInMedia("/dev/sda1 /mnt/a vfat rw 0 0"));
}

}  // namespace
}  // namespace morva::testing
