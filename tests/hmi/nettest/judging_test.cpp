/*
 * Feeds ready-made samples, ping lines, modem states, DHCP bytes, leases and web pages to the
 * functions that judge them, with no network or machine behind them. Told renders an outcome as
 * one line of status, code, advice and values, so one string checks them together. Several tests
 * pin which trouble is named when more than one applies, so changing the order of checks in the
 * judging code shows up here.
 */
#include "hmi/nettest/dhcp_message.h"
#include "hmi/nettest/monitor.h"
#include "hmi/nettest/page_text.h"
#include "hmi/nettest/ping.h"
#include "hmi/nettest/probes.h"
#include "hmi/nettest/verdict.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using namespace hmi::nettest;
using enum MonitorSamples::Target;

/// Each character is a second: "." a quick reply, "s" a slow one and "x" none. Quick ones fill it up to 200.
void record(MonitorSamples& samples, MonitorSamples::Target target, std::string seconds) {
    // Padding to 200 seconds makes one lost second exactly 0.5% of the samples.
    seconds.resize(200, '.');
    for (int i = 0; const char second : seconds)
        samples.Record(target, i++, second == 'x' ? Series::Lost : second == 's' ? 301 : 20);
}

TEST(Monitor, ItTellsOutagesFromLossAndTheBakeryFromTheProvider) {
    struct Case {
        // An empty Gateway string is a gateway that answered throughout; a null one means that no
        // gateway is watched.
        std::string Internet;
        const char* Gateway;
        const char* Verdict;
    };
    // Three lost seconds (1.5%) pass and four (2.0%) warn, as long as no run is longer than two;
    // three in a row already make an outage. Thirty in a row are 15% and count as down. Ten slow
    // replies among 200 are reported as 301 ms, where the median would be 20 ms and the mean about
    // 34 ms.
    const Case cases[] = {
        {"xx.x", "", "pass monitor_ok loss=1.5% ms=20 ms"},
        {"xx.xx", "", "warn monitor_loss intermittent loss=2.0%"},
        {"xxxx", "xx", "warn monitor_outages intermittent_local count=1 longest=4 s"},
        {"xxx", "x", "warn monitor_outages intermittent_isp count=1 longest=3 s"},
        {"xxx.xxxx", "xxx", "warn monitor_outages intermittent count=2 longest=4 s"},
        {std::string(30, 'x'), nullptr, "fail monitor_down intermittent longest=30 s loss=15.0%"},
        {std::string(10, 's'), "", "warn monitor_slow slow_connection ms=301 ms"},
    };
    for (const Case& c : cases) {
        MonitorSamples samples(c.Gateway != nullptr);
        record(samples, Internet, c.Internet);
        // The gateway's losses decide who is blamed. Two of the four seconds missing there as well
        // make it local, one of three leaves it with the provider, and one shared outage beside
        // one that is not gives plain "intermittent".
        if (c.Gateway) record(samples, Gateway, c.Gateway);
        Values values;
        EXPECT_EQ(Told(samples.Summarize(false, values)), c.Verdict);
    }

    MonitorSamples silentGateway(true);
    // No gateway sample is recorded at all. A gateway that stays silent is no evidence of local
    // trouble, so the provider is blamed.
    record(silentGateway, Internet, "xxx");
    Values values;
    EXPECT_EQ(Told(silentGateway.Summarize(false, values)),
              "warn monitor_outages intermittent_isp count=1 longest=3 s");

    MonitorSamples samples(false);
    values.clear();
    EXPECT_EQ(Told(samples.Summarize(false, values)), "fail monitor_no_data check_internet");
    record(samples, Internet, "xxx");
    // The same kind of outage gets different advice when the first argument is true.
    EXPECT_EQ(samples.Summarize(true, values).Advice, "ethernet_eee");
    // Recording the same 200 indexes again replaces the lost seconds, so that the lookups are the
    // one trouble left.
    record(samples, Internet, "");
    // 9.96 ms is shown rounded as 10.0. The failed lookup counts in the total but not in the
    // median.
    samples.RecordLookup(9960us);
    samples.RecordLookup(std::nullopt);
    EXPECT_EQ(Told(samples.Summarize(false, values)), "warn monitor_dns check_dns failed=1 total=2");
    EXPECT_EQ(values["dns"], "2 lookups, 1 failed, median 10.0 ms");
}

TEST(Monitor, LateRepliesCountAndForgedSequenceNumbersDoNot) {
    MonitorSamples samples(false);
    // The reply to 1 arrives late and replaces its loss, and the repeated "no answer yet" does not
    // undo it. Number 3 is lost, and 2, which no line mentions, counts as lost too. 0, 65535 and
    // the number too long for an integer leave no sample, so the total stays 3.
    for (const char* line : {"PING 8.8.8.8 (8.8.8.8) from 10.0.0.2 eth0: 56(84) bytes of data.",
                             "no answer yet for icmp_seq=1", "64 bytes from 8.8.8.8: icmp_seq=1 ttl=57 time=1203.25 ms",
                             "no answer yet for icmp_seq=1", "From 10.0.0.1 icmp_seq=3 Destination Net Prohibited",
                             "64 bytes from 8.8.8.8: icmp_seq=0 ttl=57 time=1 ms", "no answer yet for icmp_seq=65535",
                             "64 bytes from 8.8.8.8: icmp_seq=99999999999999999999999 ttl=57 time=1 ms",
                             "3 packets transmitted, 1 received, 66.6% packet loss, time 2003ms"}) {
        if (const auto sample = ParsePingLine(line)) samples.Record(Internet, sample->Index.value(), sample->Ms);
    }
    EXPECT_THAT(samples.Snapshot(true).Series.at(0).Samples, ElementsAre(1203.3, -1, -1));
    EXPECT_EQ(samples.Snapshot(true).Total, 3);
    // "time<1ms" gives no exact figure and is read as 1.
    EXPECT_EQ(ParsePingLine("Reply from 8.8.8.8: bytes=32 time<1ms TTL=57")->Ms, 1);
}

TEST(Judging, TheModemsFirstTroubleIsNamed) {
    const auto told = [](const std::function<void(modem::ModemStatus&)>& change) {
        // This starting point passes: RSSI 8 is the weakest signal here that draws no warning.
        // Each case below changes something about it.
        modem::ModemStatus status{.SIMReady = true, .RSSI = 8, .RAT = 2, .Registered = true, .Activity = "online"};
        change(status);
        Values values;
        const Outcome outcome = ModemOutcome(status, values);
        return Told(outcome) + " on " + values["rat"];
    };
    EXPECT_EQ(told([](auto&) {}), "pass on UMTS");
    // The whole status is replaced, so several things are wrong at once and the SIM is named
    // first. A RAT without a name is shown as its number.
    EXPECT_EQ(told([](auto& status) { status = {.RAT = -1}; }), "fail lte_sim_not_ready check_sim on -1");
    // 99 is how modems report an unknown signal, so it must not be taken for a very strong one.
    EXPECT_EQ(told([](auto& status) { status.RSSI = 99, status.RAT = 3; }), "fail lte_no_signal check_antenna on EDGE");
    EXPECT_EQ(told([](auto& status) { status.Activity = "recovering"; }), "warn lte_busy wait_retry on UMTS");
    // RSSI 7 is -113 + 2 × 7 = -99 dBm, and 7 of 31 steps are 22% once the fraction is dropped.
    EXPECT_EQ(told([](auto& status) { status.RSSI = 7; }),
              "warn lte_signal_weak check_antenna signal=-99 dBm (22%) on UMTS");
}

TEST(Judging, OnlyAnAckOrANakOfTheTransactionAnswersTheInform) {
    const utils::Bytes transaction{1, 2, 3, 4};
    const auto answer = [&](std::vector<std::uint8_t> options) -> std::string {
        utils::Bytes datagram(240);
        // The fixed part of a DHCP message takes 240 bytes, the last four of them the cookie
        // written below at 236. Options start right behind it.
        datagram[0] = 2;
        std::ranges::copy(transaction, &datagram[4]);
        std::ranges::copy(std::array<std::uint8_t, 4>{99, 130, 83, 99}, &datagram[236]);
        datagram.insert(datagram.end(), options.begin(), options.end());
        const auto reply = ParseDHCPReply(datagram, transaction);
        return !reply ? "none" : (reply->Acknowledged ? "ACK " : "NAK ") + reply->Server;
    };
    EXPECT_EQ(answer({53, 1, 5, 54, 4, 10, 0, 0, 1, 255}), "ACK 10.0.0.1");
    // The leading 0 is padding without a length byte. Of two message types the later one counts
    // here, and with no server option the name stays empty.
    EXPECT_EQ(answer({0, 53, 1, 5, 53, 1, 6, 255}), "NAK ");
    // A type that is neither ACK nor NAK rules the datagram out, even with an ACK behind it.
    EXPECT_EQ(answer({53, 1, 2, 53, 1, 5, 255}), "none");
    EXPECT_EQ(answer({54, 4, 10, 0, 0, 1, 255}), "none");
}

TEST(Judging, ALeaseWithSeveralProblemsListsThemAll) {
    const Facts facts{.Address = {{192, 168, 1, 42}, 24}, .Gateway = platform::IpAddress(192, 168, 1, 1)};
    // A renewal time that has passed matters only beside a lifetime that is still running: with no
    // expiry, as here, it is no problem, and 1 h of remaining lifetime turns it into a warning.
    EXPECT_EQ(Told(LeaseProblems({.Address = "192.168.1.42", .RenewIn = -1s}, facts)), "pass");
    EXPECT_EQ(Told(LeaseProblems({.ExpiresIn = 1h, .RenewIn = -1s}, facts)), "warn dhcp_renew_missed check_dhcp");
    EXPECT_EQ(Told(LeaseProblems({.ExpiresIn = 0s, .RebindIn = -1s}, facts)), "pass");
    EXPECT_EQ(LeaseProblems({.Router = "192.168.1.2"}, facts).Code, "dhcp_router_mismatch");

    // The code comes from the first problem and the detail joins both. The overdue rebinding is
    // not listed beside an expired lease.
    const Outcome both = LeaseProblems({.Address = "192.168.1.50", .ExpiresIn = -2min, .RebindIn = -1h}, facts);
    EXPECT_EQ(both.Code, "dhcp_expired");
    EXPECT_EQ(
        both.Detail,
        "the lease expired 2m0s ago; lease address 192.168.1.50 differs from the configured address 192.168.1.42");
}

TEST(Judging, LatencyIsJudgedByLossThenDelayThenJitter) {
    // A target is a name, the replies that came and the number sent. Two replies to three pings
    // are 33% loss, named although their mean of 500 ms is also higher than in the row that
    // passes. 900 and 300 ms average 600. In the jitter row the mean is just 60 ms, but
    // neighbouring replies differ by 150.
    const std::pair<LatencyTarget, const char*> cases[] = {
        {{"a", {500ms, 400ms}, 2}, "pass latency_result ms=450 ms"},
        {{"a", {900ms, 100ms}, 3}, "warn latency_loss intermittent loss=33%"},
        {{"a", {900ms, 300ms}, 2}, "warn latency_high slow_connection ms=600 ms"},
        {{"a", {10ms, 160ms, 10ms}, 3}, "warn latency_jitter wifi_power_save ms=150 ms"},
        {{"a", {}, 3}, "fail latency_unreachable check_internet"}};
    for (const auto& [target, verdict] : cases) {
        Values values;
        EXPECT_EQ(Told(SummarizeLatency({target}, true, values)), verdict);
    }
}

TEST(Judging, APageBecomesOneShortLineWhateverIsOnIt) {
    // The title comes first, then a colon and the text. <header> must not be taken for <head>, the
    // byte that is not UTF-8 is dropped, and a "<" that opens no tag stays.
    EXPECT_EQ(
        PageText(" <HEAD><Title id=a> No\nway </TITLE></head><!-- <b> --><header>Ask\xff <b>IT</b></header> 1 < 2"),
        "No way: Ask IT 1 < 2");
    EXPECT_EQ(PageText("<title>Blocked</title><style>p {}</style>"), "Blocked");
    // Text that does not open with a tag is not treated as HTML: its <b> stays, and it ends at the
    // first line break.
    EXPECT_EQ(PageText("no  <b>entry\r\nsecond line"), "no <b>entry");
    EXPECT_EQ(PageText("<p>Access\u00a0\u00a0denied\u3000</p>"), "Access denied");
    // Each ä takes two bytes, so a cut at 400 bytes would split the first one; the cut moves back
    // to 399.
    EXPECT_EQ(PageText(std::string(399, 'a') + "ääää"), std::string(399, 'a') + "…");

    // Searching the rest of the page at each opening would take hours here.
    std::string unclosed;
    while (unclosed.size() < 2'000'000) unclosed += "<script <!--";
    // 400 bytes of text and the three bytes of the ellipsis.
    EXPECT_THAT(PageText(unclosed), SizeIs(403));
}

}  // namespace
}  // namespace morva::testing
