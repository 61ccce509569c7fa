/*
 * Serves two export downloads as zip attachments. A route picks the content's name and its
 * download function, `serve` gathers what the export needs into one `hmi::Export`, and the
 * response carries that function bound to it, to run when `Produce` is called.
 */
#include "export_routes.h"

#include "hmi/records/csv.h"
#include "hmi/records/exports.h"
#include "http/content.h"
#include "switchboard/table.h"

namespace morva {
namespace {

using Download = Result<> (*)(const hmi::Export&, const utils::Sink&);

// Reads the configuration, so `serve` runs it through `dispatcher.Do` and not directly.
hmi::GraphLayout layoutOf(const config::Store& config) {
    const int evaporators = switchboard::EvaporatorCount(*config.General());
    return {static_cast<std::size_t>(evaporators), config.IsEquipmentMapped("SF_PROBE")};
}

http::Response serve(const http::Request& request, dispatch::Dispatcher& dispatcher, const State& state,
                     std::string_view content, Download download) {
    const platform::Clock& clock = dispatcher.Clock();
    const hmi::Export what{
        .Database = state.Database,
        .DataDir = state.DataDir,
        .Alarms = state.Alarms.All(),
        .Layout = dispatcher.Do([&] { return layoutOf(state.Config); }).value_or(hmi::GraphLayout{}),
        .Zone = clock.LocalZone(),
        .From = clock.Wall() - std::chrono::days(hmi::GraphDataDays(request.Query("days"))),
        .Now = clock.Wall(),
        .DecimalSep = hmi::csv::LocaleDecimalSep(request.Query("decsep"), request.Header.Get("Accept-Language"))};
    // `bind_front` copies `what`, so the producer still has its data after this function has
    // returned.
    return {.Header = http::ZipAttachment(what.FileName(content, "zip")), .Produce = std::bind_front(download, what)};
}

}  // namespace

void AddExportRoutes(http::Routes& routes, dispatch::Pool& pool, dispatch::Dispatcher& dispatcher, const State& state) {
    // The handlers outlive this call. `[&]` works because it reaches objects of the caller, which
    // must live as long as the routes; a local captured this way would dangle.
    const auto graph = [&](const http::Request& request) {
        const bool merged = request.Query("merge") == "1";
        return serve(request, dispatcher, state, "data",
                     merged ? hmi::DownloadMergedGraphData : hmi::DownloadGraphData);
    };
    const auto amps = [&](const http::Request& request) {
        return serve(request, dispatcher, state, "steampot-amps", hmi::DownloadSteampotAmpsData);
    };
    routes["/cmd/download-graph"] = {&pool, graph};
    routes["/cmd/download-steampot-amps"] = {&pool, amps};
}

}  // namespace morva
