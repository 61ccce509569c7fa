"""The real program under systemd, after a crash, and when it is asked to set the clock or to reboot."""

import socket
from pathlib import Path

import pytest
from morva import PATIENCE, CallError, Client, answer_command, eventually, host_commands, lan_address

UNITS = Path("/etc/systemd/system")


def notification_socket(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(path)
    listener.settimeout(PATIENCE)
    return listener


@pytest.mark.parametrize("named", [True, False], ids=["named_in_the_environment", "found_by_asking"])
def test_the_watchdog_is_set_fed_and_lifted(service, named):
    Path("/run/systemd").mkdir(exist_ok=True)
    answer_command("systemctl", "echo main")
    listener = notification_socket("\0notify" if named else "/run/systemd/notify")
    service.start(env={"NOTIFY_SOCKET": "@notify"} if named else {"INVOCATION_ID": "1"})
    assert [listener.recv(100) for _ in range(3)] == [b"WATCHDOG_USEC=30000000", b"WATCHDOG=1", b"WATCHDOG=1"]

    service.process.terminate()
    while (message := listener.recv(100)) == b"WATCHDOG=1":
        pass
    assert message == b"WATCHDOG_USEC=0"
    assert service.process.wait(PATIENCE) == 0


def test_a_drop_in_is_written_once_and_only_under_systemd(service):
    service.start().stop()
    assert "Not told systemd to keep restarting: not started by systemd" in service.log
    for _ in range(2):
        service.start(env={"INVOCATION_ID": "1"}).stop()
    assert host_commands().count(["systemctl", "daemon-reload"]) == 1
    assert "$$(date +%%s)" in (UNITS / "morva.service.d/keep-restarting.conf").read_text()
    # The log goes to the journal, which may take no more than a small share of the card.
    assert host_commands().count(["systemctl", "try-restart", "systemd-journald.service"]) == 1
    bound = Path("/etc/systemd/journald.conf.d/zz-morva.conf").read_text()
    assert "SystemMaxUse=64M" in bound and "RuntimeMaxUse=16M" in bound


def test_a_crash_raises_its_alarm_and_a_clean_stop_none(service):
    def start_and_list_alarms():
        service.start()
        with Client() as client:
            return [alarm["code"] for alarm in client.call("GetActiveAlarms") or []]

    service.as_demo().start()
    with Client() as client:
        client.init()
        client.wait_for_value("set.MODE", 1)
    service.stop()
    assert start_and_list_alarms() == []
    service.kill()
    assert start_and_list_alarms() == [900]


def test_only_the_unit_itself_may_set_the_clock_and_reboot(service):
    answer_command("timedatectl", '[ "$1" != show ] || echo no; [ "$1" != set-time ] || echo "$TZ $2" >/tmp/time-set')
    service.write("data/firewall.toml", "web = true\n")
    service.start()
    eventually(lambda: ["timedatectl", "set-ntp", "true"] in host_commands(), "the synchronisation to be switched on")

    with Client(lan_address()) as remote:
        for call in [("SetDateTime", 1767614400), ("Reboot",)]:
            with pytest.raises(CallError, match="only be done from the unit's screen"):
                remote.call(*call)
    assert not Path("/tmp/time-set").exists() and ["reboot", "now"] not in host_commands()

    with Client() as client:
        client.init()
        client.call("SetDateTime", 1767614400)
        assert Path("/tmp/time-set").read_text() == "Europe/Copenhagen 2026-01-05 13:00:00\n"
        client.pushes("InitData").next()
        client.call("Reboot")
    assert ["reboot", "now"] in host_commands()
