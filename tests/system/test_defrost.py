"""The program defrosts a freezer, as seen from the module that switches its relays."""

from equipment import REAL_PORTS, QuodraBus, mapping, wire
from morva import Client, eventually

ROOM, COIL = 1, 2
COOLING, FAN, COIL_HEAT, DRAIN_HEAT, DEFROSTING = RELAYS = range(1, 6)
MAPPINGS = [
    mapping("PT", "ROOM_TEMPERATURE", "1.1", ROOM),
    mapping("PT", "EVAPORATOR_TEMPERATURE.1", "1.1", COIL),
    mapping("DO", "COOLING_PUMP_DOWN_SIGNAL", "1.1", COOLING),
    mapping("DO", "FAN_FIXED_SPEED", "1.1", FAN),
    mapping("DO", "EVAPORATOR_HEAT.1", "1.1", COIL_HEAT),
    mapping("DO", "DRAIN_HEAT_SIGNAL", "1.1", DRAIN_HEAT),
    mapping("DO", "DEFROST_ACTIVE", "1.1", DEFROSTING),
]
NATURAL_BY_SENSOR, ACTIVE_ADAPTIVE = 2, 4

STORAGE_PROGRAM = """
type_v2 = "DC"
accessible_in_manual_mode_v2 = true
delay_start_compressor = 0
defrost_schedule_v2 = []
defrost = {type = %d, time = 1}
"""

# The heaters never pause, and each phase that waits for a reading is ended by the test.
DEFROST_PROGRAM = """
HeatHigh = {Time_v2 = 0.02, DrainHeat = 100}
HeatLow = {DrainHeat = 100, EvapHeat = [100]}
DripTime = {Time_v2 = 0.02}
"""


def start_freezer(service, defrost_type):
    """Returns the module of a freezer that was cooling when the program last stopped."""
    module = QuodraBus()[1]
    module.set_temperature(ROOM, -15)
    module.set_temperature(COIL, -24)
    wire(service, MAPPINGS)
    service.write("data/config.toml",
                  (service.dir / "default-config.toml").read_text() + "[general]\nevaporatorCount = 1\n")
    service.write("data/programs/defrost/default.toml", DEFROST_PROGRAM)
    service.write("data/programs/storage/1.toml", STORAGE_PROGRAM % defrost_type)
    service.write("data/_run-state.toml", 'mode = 1\nprogram = "1"\nt_set = -18.0\nh_set = 80.0\n')
    service.start(env=REAL_PORTS)
    return module


def expect_relays(module, *closed):
    eventually(lambda: {relay for relay in RELAYS if module.relay(relay)} == set(closed), f"the relays {closed}")


def defrost_events(client):
    return [(event["ty"], event.get("d")) for event in reversed(client.call("ReadEvents", 0, 100))
            if "defrost" in event["ty"]]


def test_a_natural_defrost_runs_the_fan_until_the_coil_has_thawed(service):
    module = start_freezer(service, NATURAL_BY_SENSOR)
    with Client() as client:
        client.init()
        expect_relays(module, COOLING, FAN)

        client.call("Run", "defrost.start")
        expect_relays(module, DEFROSTING, FAN)
        module.set_temperature(COIL, 3)
        expect_relays(module, COOLING, FAN)

        assert defrost_events(client) == [("defrost.begin", "Natural/Sensor"),
                                          ("defrost.end", "Natural/Sensor: Completed")]
    assert not any(value >> COIL_HEAT - 1 & 1 for register, value in module.writes if register == module.DO)


def test_an_active_defrost_heats_with_the_fan_off_and_cools_the_coil_before_the_fan_returns(service):
    module = start_freezer(service, ACTIVE_ADAPTIVE)
    with Client() as client:
        client.init()
        assert client.stream("StreamObjects").next()["DefrostFactors"] == [1]
        expect_relays(module, COOLING, FAN)

        client.call("Run", "defrost.start")
        expect_relays(module, DEFROSTING, FAN)
        module.set_temperature(COIL, -16)
        expect_relays(module, DEFROSTING, COIL_HEAT, DRAIN_HEAT)
        module.set_temperature(COIL, 10)
        expect_relays(module, DEFROSTING, COOLING)
        module.set_temperature(COIL, -20)
        expect_relays(module, DEFROSTING, COOLING, FAN)
        module.set_temperature(ROOM, -19)
        expect_relays(module, COOLING, FAN)

        steps = ["begin", *(f"phase{phase}" for phase in range(1, 7)), "end"]
        assert defrost_events(client) == [(f"active_defrost.{step}", None) for step in steps]
