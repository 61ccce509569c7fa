#include "platform/hosts.h"

#include "platform/commands.h"
#include "utils/text.h"

namespace morva::platform::hosts {

std::string_view UpdateServer() {
    return MORVA_UPDATE_HOST;
}

std::string_view DeviceEndpoint() {
    return MORVA_DEVICE_HOST;
}

std::string_view SecondDeviceEndpoint() {
    return MORVA_SECOND_DEVICE_HOST;
}

std::string UpdateManifestUrl() {
    const std::string chosen(utils::Trim(Environment("MORVA_UPDATE_URL")));
    return chosen.empty() ? fmt::format("https://{}/morva-updates.json", UpdateServer()) : chosen;
}

std::vector<std::string> InternetProbeTargets() {
    const std::string chosen = Environment("MORVA_INTERNET_PROBE_URLS");
    std::vector<std::string> urls;
    for (const std::string_view piece : utils::Split(chosen, ",")) {
        if (const std::string_view url = utils::Trim(piece); !url.empty()) urls.emplace_back(url);
    }
    if (!urls.empty()) return urls;
    return {"https://connectivitycheck.gstatic.com/generate_204", "https://cp.cloudflare.com/generate_204",
            "https://detectportal.firefox.com/success.txt"};
}

std::array<std::string, 4> ResolvableNames() {
    // A build whose hosts are still placeholders must not find fault with every network's resolver.
    const auto real = [](std::string_view host, std::string_view standIn) {
        return std::string(host.ends_with(".example") ? standIn : host);
    };
    return {std::string(DocumentationDomain), real(UpdateServer(), "example.net"),
            real(DeviceEndpoint(), "example.org"), std::string(TimeServer)};
}

}  // namespace morva::platform::hosts
