"""The program on real serial devices, with scripted equipment and with Modbus peers written by others."""

import asyncio
import resource
import termios
import threading
import time
import tomllib
from pathlib import Path

import pytest
from equipment import (BUS_DEVICES, REAL_PORTS, CO2Bus, Line, QuodraBus, QuodraModule, ascii_frame, corrupted, garbage,
                       late, mapping, null_modem, rtu_frame, silent, split, wire)
from morva import PATIENCE, Client, eventually, mbpoll
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.ascii_framer import ModbusAsciiFramer
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusSerialServer

MAPPINGS = [
    mapping("PT", "ROOM_TEMPERATURE", "1.1", 1),
    mapping("AI", "HYGROMETER", "1.1", 1, scaling={"external": [0, 1000], "internal": [0, 100]}),
    mapping("AO", "5V_FOR_HYGROMETER", "1.1", 2, scaling={"external": [0, 100], "internal": [0, 10]}),
    mapping("DI", "DOOR_SWITCH", "1.1", 1),
    mapping("DO", "ROOM_LIGHT", "1.1", 3),
]
HALF_SCALE = 100
MODE, TEMPERATURE, HUMIDITY = 0, 4, 5


def wait_for_register(index, value):
    eventually(lambda: mbpoll("127.0.0.1")[index:index + 1] == [value], f"{value} in register {index}")


def serve_with_pymodbus(device, framer, slave_id, registers):
    null_modem(device, device + ".peer")
    block = ModbusSequentialDataBlock(0, [registers.get(address, 0) for address in range(21000)])
    context = ModbusServerContext({slave_id: ModbusSlaveContext(hr=block, zero_mode=True)}, single=False)

    async def serve():
        server = ModbusSerialServer(context, framer, port=device + ".peer")
        await server.start()
        await server.serve_forever()

    threading.Thread(target=asyncio.run, args=[serve()], daemon=True).start()
    return block


@pytest.fixture
def bus(service):
    """One module at 4 °C, which the program is polling."""
    bus = QuodraBus()
    bus[1].set_temperature(1, 4)
    wire(service, MAPPINGS)
    service.start(env=REAL_PORTS)
    wait_for_register(TEMPERATURE, 40)
    return bus


def test_readings_reach_a_building_management_system_and_outputs_their_module(service, bus):
    bus[1].set_temperature(1, -5.3)
    bus[1].registers[QuodraModule.AI[1]] = 755
    wait_for_register(TEMPERATURE, 65536 - 53)
    wait_for_register(HUMIDITY, 755)
    assert mbpoll("-t", "3", "127.0.0.1")[MODE] == 4
    assert bus[1].read(QuodraModule.AO2) == HALF_SCALE
    assert "[pty] RS-485 flags 5" in service.log

    service.stop()
    assert tomllib.loads((service.data / "switchboard_state.toml").read_text())["Values"]["set.MODE"] == 4


def test_a_new_module_is_started_on_one_input_and_then_told_all_that_are_wired(service):
    bus = QuodraBus()
    wire(service, MAPPINGS)
    service.start(env=REAL_PORTS)
    eventually(lambda: (QuodraModule.INPUTS_USED, 0x8013) in bus[1].writes, "the inputs in use")
    frames = [ascii_frame(request)[:-2].decode() for request in bus[1].received]
    assert frames[:3] == [":01035114000196", ":010650000000A9", ":0106500A00019E"]
    assert frames.index(":0106500A80130C") > 3


def test_a_silent_module_raises_the_alarm_and_gets_every_output_when_it_returns(service, bus):
    bus[1].lose_power()
    service.wait_for_log("Set alarm 101")
    bus[1].writes.clear()
    bus[1].fault = None
    service.wait_for_log("Clear alarm 101")
    outputs = {QuodraModule.DO: 0, QuodraModule.AO1: 0, QuodraModule.AO2: HALF_SCALE, QuodraModule.BUZZER: 0}
    assert outputs.items() <= dict(bus[1].writes).items()


def test_a_module_that_comes_back_is_told_the_inputs_wired_since(service, bus):
    with Client() as client:
        equipment = client.call("Load", "equipment")
        equipment["mappings"].append(mapping("PT", "EVAPORATOR_TEMPERATURE.1", "1.1", 2))
        client.call("Save", "equipment", equipment)
    wired = 0x8017
    eventually(lambda: bus[1].registers[QuodraModule.INPUTS_USED] == wired, "the probe's bit")

    bus[1].lose_power()
    service.wait_for_log("Set alarm 101")
    bus[1].received.clear()
    bus[1].writes.clear()
    bus[1].fault = None
    service.wait_for_log("Clear alarm 101")
    frames = [ascii_frame(request)[:-2].decode() for request in bus[1].received]
    restart = frames.index(":010650000000A9")
    assert frames[restart + 1] == ascii_frame(bytes([1, 6, 0x50, 0x0A, wired >> 8, wired & 0xFF]))[:-2].decode()
    enough = bus[1].requests + 5
    eventually(lambda: bus[1].requests >= enough, "further requests")
    assert {word for address, word in bus[1].writes if address == QuodraModule.INPUTS_USED} == {wired}
    assert bus[1].registers[QuodraModule.INPUTS_USED] == wired


def test_an_unplugged_adapter_is_opened_again_when_it_is_back(service, bus):
    bus.unplug()
    service.wait_for_log("[modbus] Failed to reopen port /dev/ttySC0")
    service.wait_for_log("Set alarm 101")
    bus[1].set_temperature(1, 6)
    bus.plug_in()
    wait_for_register(TEMPERATURE, 60)


def test_a_stopped_transmitter_takes_the_module_offline_until_it_runs_again(service, bus):
    bus.line.stop_sending()
    service.wait_for_log("Set alarm 101")
    assert "Setting commsOk=false" in service.log
    bus[1].set_temperature(1, 6)
    bus.line.stop_sending(False)
    wait_for_register(TEMPERATURE, 60)
    service.wait_for_log("Clear alarm 101")


def test_a_bus_that_finds_no_descriptor_free_raises_the_alarm_and_is_opened_once_there_is_one(service, bus):
    with Client() as client:
        client.call("Save", "io-bus-devices", {"devices": [{"role": "quodra", "numQuodra": 1, "baudrate": 19200},
                                                           {"role": "quodra", "numQuodra": 1, "baudrate": 19200}]})
    service.wait_for_log("[modbus] Failed to open port /dev/ttySC1: open /dev/ttySC1: no such file")
    # As while a crowd holds every descriptor that the process may have.
    limits = resource.prlimit(service.process.pid, resource.RLIMIT_NOFILE)
    resource.prlimit(service.process.pid, resource.RLIMIT_NOFILE, (3, limits[1]))
    try:
        second = QuodraBus(device=BUS_DEVICES[1])
        second[1].set_temperature(1, 9)
        service.wait_for_log("[modbus] Failed to open port /dev/ttySC1: open /dev/ttySC1: too many open files", count=12)
        assert "Set alarm 101" in service.log
    finally:
        resource.prlimit(service.process.pid, resource.RLIMIT_NOFILE, limits)
    service.wait_for_log("Quodra bus 2 (/dev/ttySC1) connected")
    service.wait_for_log("Clear alarm 101")


def test_noise_and_late_frames_never_become_a_reading(service, bus):
    module = bus[1]
    with Client() as client:
        raw_readings = client.stream("StreamDiagValues")
        raw_readings.next()
        for fault in garbage, corrupted, late, None:
            module.fault = fault
            enough = module.requests + 5
            eventually(lambda: module.requests >= enough, "further requests")
        assert "Bad LRC received" in service.log

        module.fault = split
        module.set_temperature(1, 7)
        assert raw_readings.next() == ["cur.T_nf", 7, "cur.T_raw", 570]


def test_the_operators_changes_reach_the_relays_the_bus_and_the_slave(service, bus):
    with Client() as client:
        client.init()
        bus[1].set_contact(1, True)
        client.wait_for_value("cur.door_switch", 1)
        client.call("SetValue", "set.LIGHT", 1)
        eventually(lambda: bus[1].relay(3), "the light's relay")

        equipment = client.call("Load", "equipment")
        next(wired for wired in equipment["mappings"] if wired["id"] == "ROOM_LIGHT")["num"] = 4
        client.call("Save", "equipment", equipment)
        eventually(lambda: bus[1].relay(4) and not bus[1].relay(3), "the light on its new relay")

        bus[1].writes.clear()
        client.call("Save", "io-bus-devices", {"devices": [{"role": "quodra", "numQuodra": 1, "baudrate": 9600}]})
        eventually(lambda: QuodraModule.BUZZER in dict(bus[1].writes), "the outputs on the reopened bus")
        assert termios.tcgetattr(bus.line.fd)[4] == termios.B9600
        assert {word for address, word in bus[1].writes if address == QuodraModule.DO} == {0b1000}

        client.call("Save", "modbus-server", {"slave_id": 5, "enable_tcp": True})
        eventually(lambda: mbpoll("-a", "5", "127.0.0.1"), "the slave under its new id")


def test_a_dead_module_among_seven_holds_up_neither_the_dispatcher_nor_its_neighbours(service):
    bus = QuodraBus(7)
    wire(service, [mapping("PT", "ROOM_TEMPERATURE", "1.7", 1)], modules=7)
    service.start(env=REAL_PORTS)
    service.wait_for_log("Poll every 500ms", count=7)
    threads = service.status("Threads")
    bus[3].fault = silent
    service.wait_for_log("Set alarm 101")

    # The bus spends nearly all its time waiting for the dead module. A dispatcher that waited with it would answer a
    # call or two for each of that module's turns.
    with Client() as client:
        turns = bus[3].requests
        for _ in range(100):
            client.call("Id")
        assert bus[3].requests - turns < 25

    bus[7].set_temperature(1, 9)
    wait_for_register(TEMPERATURE, 90)
    assert service.log.count("Setting commsOk=false") == 1
    assert service.status("Threads") == threads


def test_the_co2_sensor_may_answer_garbage_and_come_back(service):
    QuodraBus()
    sensor = CO2Bus().sensor
    wire(service, co2=True)
    service.start(env=REAL_PORTS)
    for times, fault in enumerate([garbage, corrupted], 1):
        sensor.fault = fault
        service.wait_for_log("setting to -1", count=times)
        sensor.fault = split
        service.wait_for_log("CO2 sensor recovered", count=times)


def test_pymodbus_understands_the_master_in_ascii_and_rtu(service):
    registers = {QuodraModule.VERSION: 73, QuodraModule.PT[1]: 715}
    module = serve_with_pymodbus(BUS_DEVICES[0], ModbusAsciiFramer, 1, registers)
    serve_with_pymodbus(BUS_DEVICES[1], ModbusRtuFramer, 45, {0: 612})
    wire(service, MAPPINGS, co2=True)
    service.start(env=REAL_PORTS)
    wait_for_register(TEMPERATURE, 215)
    assert module.getValues(QuodraModule.AO2) == [HALF_SCALE]

    log = service.data / "co2.csv"
    eventually(lambda: log.exists() and log.read_text().endswith(":00,612\n"), "the next minute's row", 60 + PATIENCE)


def test_the_slave_answers_on_both_serial_ports_and_finds_a_request_in_noise(service):
    null_modem("/dev/ttySC1", "/dev/ttyMaster")
    rs232 = Line("/dev/ttyAMA0")
    service.write("data/modbus-server.toml", "slave_id = 7\nenable_rs232 = true\nenable_rs485 = true\n")
    service.start(env=REAL_PORTS)
    service.wait_for_log("Monitoring serial port", count=2)
    assert service.log.count("[pty] RS-485 flags 5") == 1
    assert mbpoll("-m", "rtu", "-a", "7", "-b", "57600", "-P", "none", "/dev/ttyMaster")[MODE] == 4

    read_mode = rtu_frame(bytes([7, 3, 0, 0, 0, 1]))
    other_slave = rtu_frame(bytes([8, 3, 0, 0, 0, 1]))
    write = rtu_frame(bytes([7, 6, 0, 0, 0, 1]))
    for piece in b"\x07\x03" * 200, read_mode[:-1], other_slave + write + read_mode[:3], read_mode[3:]:
        rs232.write(piece)
        time.sleep(0.01)
    replies = bytearray()
    eventually(lambda: replies.extend(rs232.read()) or len(replies) >= 12, "two replies")
    assert replies == rtu_frame(bytes([7, 0x86, 1])) + rtu_frame(bytes([7, 3, 2, 0, 4]))


def test_without_its_hardware_the_service_says_so_and_goes_on(service):
    Line(BUS_DEVICES[0])
    service.start()
    service.wait_for_log("[modbus] Failed to open port /dev/ttySC0: ioctl: inappropriate ioctl for device", count=2)
    assert "Failed to open GPIO chip" in service.log
    wait_for_register(MODE, 4)


def test_the_screen_flags_set_the_backlight_and_start_nothing(service):
    brightness = Path("/sys/class/backlight/panel/brightness")
    brightness.parent.mkdir(parents=True)
    for flag, level in ("-screenon", "127"), ("-screenoff", "0"):
        service.spawn(flag)
        assert service.process.wait(PATIENCE) == 0
        assert brightness.read_text() == level
    assert not service.data.exists()
