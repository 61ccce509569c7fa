/*
 * Tests the firewall on a simulated machine, where commands give scripted answers and the system's
 * files lie below Root. Inspect is held against altered rules, Listening against socket tables,
 * and Apply against the state of the boot loader and the rules already saved. The later tests
 * follow the settings through a start and through the staging of a restore. A later Commands.On
 * for the same command replaces its answer, which lets one test move through several states in
 * order.
 */
#include "firewall/firewall.h"

#include "diskwrite/writer.h"
#include "support/machine/machine_rig.h"
#include "support/testing.h"

namespace morva::testing {
namespace {

using firewall::FirewallConfig;

// The order of the members matters, since the wall is built from the files and the pool.
struct Firewall : Test, MachineRig {
    LogCapture log;
    dispatch::Pool pool{"test", 1};
    diskwrite::Writer writer;
    files::Store files{Root / "data", writer, Clock};
    firewall::Firewall wall{Machine, files, pool};
    const FirewallConfig withSSH{.SSH = true};

    // Members are destroyed in reverse order, the wall before the pool. Stopping the pool first
    // keeps a task that is still running from using a wall that is gone.
    ~Firewall() override { pool.Stop(); }
};

TEST_F(Firewall, InspectionNoticesEveryWayOfTamperingWithTheRules) {
    struct Case {
        const char* From;
        const char* To;
        std::array<bool, 5> ActiveJailedMatchesOpenApplied;  // the last two of SSH
    };
    // The first edit is how iptables itself lists such a rule, so nothing may change. An added
    // port leaves the wall active but no longer matching. Without the closing DROP, SSH still
    // counts as open but not as applied, because a port that is reachable anyway owes nothing to
    // its rule.
    const Case cases[] = {
        {"-p tcp --dport", "-p tcp -m tcp --dport", {true, true, true, true, true}},
        {"-i lo -j ACCEPT",
         "-i lo -j ACCEPT\n-A MORVA-INPUT -p tcp --dport 23 -j ACCEPT",
         {true, true, false, true, true}},
        {"-A MORVA-INPUT -i uap0 -j DROP", "", {true, true, false, true, true}},
        {"-A MORVA-INPUT -i wlan0", "#", {true, true, false, false, false}},
        {"-F INPUT", "-A INPUT -j ACCEPT", {false, true, false, true, false}},
        {"-A MORVA-INPUT -j DROP", "", {false, true, false, true, false}},
        {"1002 -j DROP", "1002 -j ACCEPT", {true, false, false, true, true}},
    };
    for (const Case& c : cases) {
        // The scripted listing is the very input that the firewall would load for these settings,
        // altered in one respect, so a difference in the verdict comes from that edit.
        Commands.On("iptables -w 5 -S", utils::ReplaceAll(RestoreInput(withSSH, firewall::Family::IPv4), c.From, c.To));
        const firewall::Status status = wall.Inspect(withSSH, {});
        EXPECT_EQ(
            (std::array{status.Active, status.Jailed, status.Matches, status.Ports[0].Open, status.Ports[0].Applied}),
            c.ActiveJailedMatchesOpenApplied)
            << c.From;
    }

    // When the rules cannot be listed, the status must carry the error and claim nothing, whatever
    // the inspections before it found.
    Commands.On("iptables -w 5 -S", "", 4);
    const firewall::Status unknown = wall.Inspect(withSSH, {});
    EXPECT_EQ(unknown.Error, "iptables -w 5 -S: exit status 4: ");
    EXPECT_FALSE(unknown.Active || unknown.Jailed || unknown.Matches);
}

TEST_F(Firewall, OnlySocketsThatOtherMachinesCanReachCountAsListening) {
    // Linux writes these addresses and ports in hexadecimal, and state 0A means listening. Port
    // 0016 is 22 but bound to loopback, 01F6 is 502 on all addresses and counts, and the third row
    // is an established connection.
    Root.Write("proc/net/tcp",
               "  sl  local_address rem_address   st\n"
               "   0: 0100007F:0016 00000000:0000 0A 0\n"
               "   1: 00000000:01F6 00000000:0000 0A 0\n"
               "   2: 2A01A8C0:0017 0101A8C0:D431 01 0\n");
    // 22B8 is 8888 on all addresses. The other two are loopback, once as a mapped IPv4 address and
    // once as IPv6's own.
    Root.Write("proc/net/tcp6",
               "   0: 00000000000000000000000000000000:22B8 00000000000000000000000000000000:0000 0A 0\n"
               "   1: 0000000000000000FFFF00000100007F:0018 00000000000000000000000000000000:0000 0A 0\n"
               "   2: 00000000000000000000000001000000:0019 00000000000000000000000000000000:0000 0A 0\n");
    // UDP has no listening state, and both rows show 07. The first, 22B9 or 8889, is open to
    // anyone, while the second is tied to one peer and is left out.
    Root.Write("proc/net/udp", " 0: 00000000:22B9 00000000:0000 07 0\n 1: 2A01A8C0:0044 0101A8C0:0043 07 0\n");
    EXPECT_THAT(firewall::Listening(Machine), UnorderedElementsAre("502/tcp", "8888/tcp", "8889/udp"));
}

TEST_F(Firewall, RulesAreLoadedAfterTheBootLoaderAndSavedOnlyWhenTheyDiffer) {
    // The unit never leaves this state, so Apply asks 100 times, then gives up waiting and loads
    // the rules all the same.
    Commands.On("systemctl show", "UnitFileState=enabled\nActiveState=activating\n");
    Commands.On("iptables-save", "# Monday\n*filter\n:INPUT DROP [1:60]\nCOMMIT\n");
    // Differs from the current rules only in the comment and the counters, so it must count as up
    // to date.
    Root.Write("etc/iptables/rules.v4", "# Sunday\n*filter\n:INPUT DROP [7:420]\nCOMMIT\n");
    EXPECT_OK(wall.Apply({}));
    EXPECT_EQ(Ran("systemctl"), 100);
    // Root has no if_inet6 yet, so the machine counts as having no IPv6 and nothing is run for it.
    EXPECT_EQ(Ran("ip6tables"), 0);
    EXPECT_TRUE(log.Has("rules.v4 is up to date"));

    // The counters are zeroed where they stand; a blank more or less between words is a different rule.
    for (const char* kept : {"*filter\n:INPUT DROP\nCOMMIT\n", "*filter\n:INPUT  DROP [0:0]\nCOMMIT\n"}) {
        Root.Write("etc/iptables/rules.v4", kept);
        EXPECT_OK(wall.Apply({}));
        EXPECT_THAT(Root.Read("etc/iptables/rules.v4"), HasSubstr("Monday")) << kept;
    }
    Root.Write("etc/iptables/rules.v4", "# Sunday\n*filter\n:INPUT DROP [7:420]\nCOMMIT\n");

    Commands.On("systemctl show", "UnitFileState=enabled\nActiveState=active\n");
    Commands.On("iptables-save", "*filter\n:INPUT ACCEPT [1:60]\nCOMMIT\n");
    // IPv4 loads but IPv6 fails. The saved file must then stay as it was, although the current
    // IPv4 rules differ from it.
    Commands.On("ip6tables-restore", "", 2);
    Root.Write("proc/net/if_inet6", "");
    EXPECT_THAT(Verdict(wall.Apply({})), StartsWith("ip6tables-restore -w 5 --noflush: exit status 2"));
    EXPECT_THAT(Root.Read("etc/iptables/rules.v4"), HasSubstr("Sunday"));

    Commands.On("ip6tables-restore", "");
    EXPECT_OK(wall.Apply({}));
    EXPECT_THAT(Root.Read("etc/iptables/rules.v4"), HasSubstr("INPUT ACCEPT"));
}

TEST_F(Firewall, SSHIsClosedOnceWhenTheAgentHasReplacedIt) {
    // ApplyAtStart leaves its work to the pool, so the pool must be drained before the settings
    // are loaded again.
    const auto sshAfterStart = [&](FirewallConfig settings) {
        EXPECT_OK(wall.Save(settings));
        wall.ApplyAtStart();
        pool.Drain();
        return wall.Load().SSH;
    };
    EXPECT_TRUE(sshAfterStart(withSSH));
    // An empty file will do: that the agent is there is what counts.
    Root.Write("usr/local/bin/orlix-agent", "");
    // SSH that was chosen expressly stays open beside the agent; without that mark, the next call
    // closes it.
    EXPECT_TRUE(sshAfterStart({.SSH = true, .SSHChosen = true}));
    EXPECT_FALSE(sshAfterStart(withSSH));
    writer.Flush();
    // Closing sets the mark as well, so if SSH is opened again later, the next start leaves it
    // open.
    EXPECT_THAT(Root.Read("data/firewall.toml"), HasSubstr("ssh_chosen = true"));
    EXPECT_EQ(log.Count("Applied IPv4: ssh=off modbus=on web=off discovery=off ping=off"), 1);
}

TEST_F(Firewall, ARestoreOpensNothingThatIsClosedNow) {
    Root.Write("data/firewall.toml", "ssh = true\nssh_chosen = true\nping = true\ndiscovery = true");
    // A null backup stands for one without firewall settings. The result is empty when no file is
    // left in staging, in which case the restore brings no firewall settings.
    const auto restored = [&](const char* backup, bool clearDirectory) -> std::optional<FirewallConfig> {
        const TempDir staging;
        if (backup) staging.Write("firewall.toml", backup);
        EXPECT_OK(firewall::PrepareRestore(staging.Root(), wall.Load(), clearDirectory));
        if (!utils::Exists(staging / "firewall.toml")) return std::nullopt;
        FirewallConfig staged;
        EXPECT_OK(codec::DecodeTomlFile(staging / "firewall.toml", staged));
        return staged;
    };
    // Web is closed now and stays closed, although the backup opens it. SSH and its mark keep
    // their present values, and discovery, which the backup does not name, falls back to off.
    EXPECT_EQ(restored("web = true\nping = true", false),
              (FirewallConfig{.SSH = true, .Ping = true, .SSHChosen = true}));
    EXPECT_EQ(restored(nullptr, false), std::nullopt);
    // The helper did write this file, so an empty result means that PrepareRestore took the
    // unreadable backup out of staging.
    EXPECT_EQ(restored("web = ", false), std::nullopt);
    EXPECT_EQ(restored("", false), std::nullopt);
    // With the directory cleared, no present file would remain to fall back on, so one is staged
    // even for an empty backup or none.
    EXPECT_EQ(restored("", true), (FirewallConfig{.Modbus = false, .Ping = true}));
    EXPECT_EQ(restored("ssh = true\nssh_chosen = true\nweb = true", true), FirewallConfig{.Web = true});
    EXPECT_EQ(restored(nullptr, true), (FirewallConfig{.Modbus = false, .Ping = true}));
}

}  // namespace
}  // namespace morva::testing
