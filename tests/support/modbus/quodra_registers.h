#pragma once

/// A Quodra module's registers, as addressed on the wire.
namespace morva::testing::reg {

inline constexpr int Restart = 20480;
inline constexpr int DO = 20481;
inline constexpr int AO1 = 20482;
inline constexpr int AO2 = 20483;
inline constexpr int Buzzer = 20488;
inline constexpr int InputsUsed = 20490;
inline constexpr int PT1 = 20737;
inline constexpr int AI1 = 20738;
inline constexpr int DI = 20739;
inline constexpr int DOReadBack = 20744;
inline constexpr int Ambient = 20748;
inline constexpr int Version = 20756;

}  // namespace morva::testing::reg
