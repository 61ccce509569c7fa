#include "app.h"
#include "backup_routes.h"
#include "embedded.h"
#include "export_routes.h"
#include "utils/log.h"

namespace morva {
namespace {

http::Response listHeaders(const http::Request& request) {
    std::map<std::string, std::vector<std::string>> values;
    for (const auto& [name, value] : request.Header.All()) values[name].push_back(value);
    std::vector<std::string> lines;
    for (const auto& [name, list] : values) lines.push_back(fmt::format("{}: {}", name, utils::Join(list, ", ")));
    return http::TextResponse(200, utils::Join(lines, "\n"));
}

/// For the host's rule that mounts and unmounts drives.
http::Response triggerUsbCheck(const http::Request& request, hmi::UsbCheck& usb) {
    if (!request.FromLoopback) return http::TextResponse(403, "Forbidden");
    Logf("[main] USB check triggered");
    usb.CheckForUSB();
    return {};
}

}  // namespace

void App::startHTTPServer() {
    http::Routes routes;
    routes["/"] = {&runtime.Reads, [this](const http::Request& request) { return website.Serve(request); }};
    if (flags.Dev) routes["/headers"] = {&runtime.Reads, listHeaders};
    AddExportRoutes(routes, runtime.Transfers, runtime.Dispatcher, state);
    AddBackupRoutes(routes, runtime.Transfers, runtime.Uploads, maintenance.Transfers, runtime.Clock);
    routes["/trigger-usb-check"] = {
        &runtime.Reads, [this](const http::Request& request) { return triggerUsbCheck(request, maintenance.Usb); }};

    server.Start({std::move(routes), runtime.Dispatcher, clients.Sessions, http::RefusalAnswer(WebsiteFiles())});
}

/// Not from the dispatcher.
std::string App::unitName() {
    return runtime.Dispatcher.Do([this] { return state.Config.General()->General.Name; }).value_or("");
}

}  // namespace morva
