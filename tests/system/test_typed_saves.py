"""The small settings files that a call saves at once: on a card that refuses the write, the call says so and nothing
changes, neither the file nor the settings in force."""

import pytest
from morva import CallError, Client, eventually
from test_alarms import FullCard, ReadOnlyCard
from test_state import COOLING, ROOM, start_cooler

ALARM = 909
CAUSES = {ReadOnlyCard: "read-only file system", FullCard: "no space left on device"}


@pytest.mark.parametrize("card", CAUSES, ids=["read-only", "full"])
def test_the_typed_saves_on_a_card_that_refuses_them(service, card):
    cause = CAUSES[card]
    card = card(service.data)
    service.write("data/auto-start.toml", "exclusions = ['2026-12-24']\n")
    module = start_cooler(service)
    client = Client()
    client.init()
    eventually(lambda: module.relay(COOLING), "the cooling")
    alarms = client.call("LoadAlarmSettings")
    devices = client.call("Load", "io-bus-devices")
    firewall = client.call("GetFirewall")["config"]
    # Each with its change, and what the cabinet holds in force for it.
    saves = {
        "alarm-settings.toml": (lambda: client.call("SaveAlarmSettings", {**alarms, "inhibit": [ALARM]}),
                                lambda: client.call("LoadAlarmSettings")),
        "auto-start.toml": (lambda: client.call("Save", "auto-start", {"exclusions": ["2026-12-31"]}),
                            lambda: client.call("Load", "auto-start")),
        "modbus-server.toml": (lambda: client.call("Save", "modbus-server", {"slave_id": 5, "enable_tcp": True}),
                               lambda: client.call("Load", "modbus-server")),
        "io-bus-devices.toml": (
            lambda: client.call("Save", "io-bus-devices", {"devices": [{**devices["devices"][0], "numQuodra": 0}]}),
            lambda: client.call("Load", "io-bus-devices")),
        "firewall.toml": (lambda: client.call("SetFirewall", {**firewall, "modbus": not firewall["modbus"]}, ""),
                          lambda: client.call("GetFirewall")["config"]),
    }
    before = {name: (service.data / name).read_bytes() if (service.data / name).exists() else None for name in saves}
    in_force = {name: held() for name, (_, held) in saves.items()}
    logged = len(service.log)

    card.fail()
    try:
        faults = {}
        for name, (save, held) in saves.items():
            try:
                save()
                faults[name] = ["answered as saved"]
            except CallError as refused:
                faults[name] = [] if cause in str(refused) else [f"answered {refused}"]
            if held() != in_force[name]:
                faults[name].append("changed in force")
        assert not {name: found for name, found in faults.items() if found}, faults
        # What the card refused is not in force either.
        client.call("TestAlarms", True, False)
        assert ALARM in [alarm["code"] for alarm in client.call("GetActiveAlarms")]
        client.call("TestAlarms", False, False)
        assert client.call("GetFirewall")["matches"]
        module.set_temperature(ROOM, -1)
        eventually(lambda: not module.relay(COOLING), "the cooling to stop")
        after = service.log[logged:]
        assert "[files] Saved" not in after, after
        # None of them is left to be written behind the answer, as the alarm list is.
        assert not [name for name in saves if f"[diskwrite] Failed to write ./data/{name}" in after]
        # The buses are left as they are.
        assert "is not used anymore" not in after and "Stopped listening on port 502" not in after
    finally:
        card.mend()
        card.close()
    for name, content in before.items():
        assert ((service.data / name).read_bytes() if (service.data / name).exists() else None) == content, name

    # Once the card takes it, the same save is written, then logged, then acted on.
    client.call("Save", "io-bus-devices", {"devices": [{**devices["devices"][0], "numQuodra": 0}]})
    assert b"NumQuodra = 0" in (service.data / "io-bus-devices.toml").read_bytes()
    service.wait_for_log("[switchboard] Quodra 1.1 is not used anymore")
    after = service.log[logged:]
    assert after.index("[files] Saved io-bus-devices.toml") < after.index("is not used anymore")
    client.close()
