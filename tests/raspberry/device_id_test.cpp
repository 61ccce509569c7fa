#include "raspberry/system_info.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

TEST(DeviceId, FoldsTheProcessorsSerialAndFallsBackToAFixedOne) {
    EXPECT_EQ(raspberry::DeviceId(std::string("abc")), "F34C");
    EXPECT_EQ(raspberry::DeviceId(std::string()), "1CD9");
    EXPECT_EQ(raspberry::DeviceId(Fail("no serial")), "5AD1");
}

}  // namespace
}  // namespace morva::testing
