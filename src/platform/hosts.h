#pragma once

// Every machine on the internet that the service ever talks to, or knows by name.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ip.h"

namespace morva::platform::hosts {

// The maker's own. They are settings of the build: MORVA_UPDATE_HOST, MORVA_DEVICE_HOST and MORVA_SECOND_DEVICE_HOST.

std::string_view UpdateServer();
std::string_view DeviceEndpoint();
std::string_view SecondDeviceEndpoint();

/// MORVA_UPDATE_URL of the environment, or else the manifest on the update server.
std::string UpdateManifestUrl();
inline constexpr std::string_view UpdaterUserAgent = "morva-updater/1";

// Public services that answer anybody's probes.

inline constexpr IpAddress PublicResolver1{8, 8, 8, 8};
inline constexpr IpAddress PublicResolver2{1, 1, 1, 1};

/// MORVA_INTERNET_PROBE_URLS of the environment, or else three connectivity checks. Never empty.
std::vector<std::string> InternetProbeTargets();

inline constexpr std::string_view ConnectTestUrl = "http://www.msftconnecttest.com/connecttest.txt";
inline constexpr std::string_view ConnectTestText = "Microsoft Connect Test";
inline constexpr std::string_view SpeedTest = "speed.cloudflare.com";
inline constexpr std::string_view TimeServer = "pool.ntp.org";
inline constexpr std::string_view DocumentationDomain = "example.com";

/// Names that every working resolver knows.
std::array<std::string, 4> ResolvableNames();

/// Where Apple's phones look for a captive portal.
inline constexpr std::array<std::string_view, 6> AppleProbeDomains{
    "captive.apple.com", "appleiphonecell.com", "itools.info", "ibook.info", "airport.us", "thinkdifferent.us"};

}  // namespace morva::platform::hosts
