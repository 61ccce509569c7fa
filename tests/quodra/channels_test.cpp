#include "quodra/channels.h"

#include "support/testing.h"

namespace morva::testing {
namespace {

using dtos::EquipmentMapping;
using dtos::Scaling;

const Scaling tenVolts{.External = {0, 10}, .Internal = {0, 100}};

TEST(Channels, AReadingIsScaledOffsetRoundedAndHeldToItsRange) {
    EXPECT_EQ(quodra::Transform({.Scaling = tenVolts}, 2.345), 23.45);
    EXPECT_EQ(quodra::Transform({.Scaling = tenVolts}, 12), 100);
    EXPECT_EQ(quodra::Transform({.Scaling = tenVolts, .Offset = -5}, 0.2), 0);
    EXPECT_EQ(quodra::Transform({.Offset = 1}, 22.456), 23.46);
    EXPECT_EQ(quodra::Transform({}, -0.005), -0.01);
    EXPECT_EQ(quodra::Transform({.Id = "CURRENT_MEASUREMENT_COIL", .Offset = 10}, 5), 5.5);
}

TEST(Channels, AnOutputChangesOnlyItsOwnChannel) {
    quodra::Outputs outputs{.DO = 0b1, .AO = {9, 9}};
    outputs.ApplyMapping({.Type = "DO", .Num = 16}, 0.5);
    outputs.ApplyMapping({.Type = "DO", .Num = 1}, 0);
    outputs.ApplyMapping({.Type = "DI", .Num = 2}, 1);
    EXPECT_EQ(outputs.ApplyMapping({.Type = "AO", .Num = 2, .Scaling = tenVolts}, 55), 5.5);
    EXPECT_EQ(outputs, (quodra::Outputs{.DO = 0x8000, .AO = {9, 5}}));
}

TEST(Channels, ANegativeAnalogueValueIsOffRatherThanFullSpeed) {
    quodra::Outputs outputs{.AO = {50, 50}};
    outputs.ApplyMapping({.Type = "AO", .Num = 1}, -1);
    EXPECT_EQ(outputs.AO[0], 0);
}

TEST(Channels, MappingsThatCannotWorkAreRefused) {
    const std::vector<EquipmentMapping> refused{
        {.Type = "DO", .Num = 0},
        {.Type = "DO", .Num = 17},
        {.Type = "AO", .Num = 3},
        {.Type = "AO", .Num = 1, .Scaling = Scaling{{0, 10}, {5, 5}}},
        {.Type = "AI", .Num = 1, .Scaling = Scaling{{4, 4}, {0, 100}}},
        {.Type = "PT", .Num = 1, .Scaling = Scaling{{0}, {0, 100}}},
    };
    for (const auto& mapping : refused) EXPECT_FALSE(quodra::CheckMapping(mapping)) << &mapping - refused.data();
    EXPECT_OK(quodra::CheckMapping({.Type = "DO", .Num = 16, .Scaling = Scaling{}}));
}

}  // namespace
}  // namespace morva::testing
