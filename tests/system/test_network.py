"""The firewall, discovery, the hotspot and the modem, seen from other machines."""

import json
import random
import resource
import socket
import time
from pathlib import Path

import pytest
from at_modem import AtModem
from morva import PATIENCE, CallError, Client, answer_command, eventually, host_commands
from peer import KIOSK_GROUP, Peer, count_processes, firewall_can_load, sh
from test_crowds import CROWD, descriptors, page_answers, unit_descriptor_limit

needs_firewall = pytest.mark.skipif(not firewall_can_load(), reason="needs a sandbox made by root")
PANEL, PANEL6 = "192.168.1.42", "fd00::42"
CLOSED = dict.fromkeys(["ssh", "modbus", "web", "discovery", "ping"], False)


@pytest.fixture
def lan():
    peer = Peer()
    peer.connect("eth0", f"{PANEL}/24", "192.168.1.1/24")
    sh(f"ip address add {PANEL6}/64 dev eth0 nodad")
    peer.sh("ip address add fd00::1/64 dev eth0 nodad")
    return peer


def accepts(peer, address, port, timeout):
    with peer.socket(family=socket.AF_INET6 if ":" in address else socket.AF_INET, timeout=timeout) as probe:
        return probe.connect_ex((address, port)) == 0


def discover(peer, timeout, text=b"MORVA_DISCOVER"):
    with peer.socket(socket.SOCK_DGRAM, timeout=timeout) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        probe.sendto(text, ("192.168.1.255", 8889))
        try:
            return probe.recv(1024)
        except TimeoutError:
            return None


def live_object(client, name):
    """Returns a function that waits until the object has the given fields."""
    stream = client.stream("StreamObjects")

    def changed_to(timeout=PATIENCE, **fields):
        return stream.next(lambda change: fields.items() <= (change.get(name) or {}).items(), timeout)[name]

    return changed_to


@needs_firewall
def test_each_switch_opens_its_own_port_and_no_other(service, lan):
    lan.connect("usb0", "10.64.0.2/24", "10.64.0.1/24")
    ssh_server = socket.create_server(("", 22), family=socket.AF_INET6, dualstack_ipv6=True)
    Path("/etc/iptables").mkdir(exist_ok=True)
    pin = service.install_service_key()
    service.start()
    panel = Client()

    def answers(entry, address, timeout):
        if entry == "ping":
            return lan.sh(f"ping -c 1 -W {timeout} {address}", check=False).returncode == 0
        if entry == "discovery":
            return discover(lan, timeout) is not None
        return accepts(lan, address, {"ssh": 22, "modbus": 502, "web": 8888}[entry], timeout)

    for opened in CLOSED:
        panel.call("SetFirewall", {**CLOSED, opened: True}, pin())
        for entry in CLOSED:
            for address in PANEL, PANEL6:
                assert answers(entry, address, 30 if entry == opened else 0.1) == (entry == opened), (opened, entry)
        assert not accepts(lan, "10.64.0.2", 22, 0.1)
        status = panel.call("GetFirewall")
        assert status["matches"] and not status["viaNetwork"]
        assert [(port["id"], port["listening"]) for port in status["ports"] if port["open"]] == [(opened, True)]

    assert "--icmpv6-type 128" in Path("/etc/iptables/rules.v6").read_text()
    sh("iptables -I MORVA-INPUT -p tcp --dport 23 -j ACCEPT")
    assert not panel.call("GetFirewall")["matches"]
    ssh_server.close()


@needs_firewall
def test_the_kiosk_browser_reaches_only_the_panel(service, lan):
    service.start().wait_for_log("[firewall] Applied")

    def reaches(address, group):
        return sh(f"ping -c 1 -W {1 if group else 30} {address}", check=False, group=group).returncode == 0

    for address in "192.168.1.1", "fd00::1":
        assert reaches(address, 0) and not reaches(address, KIOSK_GROUP)
    assert reaches("127.0.0.1", KIOSK_GROUP) and reaches("::1", KIOSK_GROUP)


@needs_firewall
def test_only_the_unit_with_its_pin_opens_anything(service, lan):
    pin = service.install_service_key()
    service.write("data/firewall.toml", "web = true\n")
    service.start()
    with lan.inside():
        remote = Client(PANEL)
    panel, guest = Client(), Client(headers={"X-Client-Guest": "1"})
    now = {**CLOSED, "web": True, "modbus": True}

    for client, change, entered, refusal in [
            (guest, {"modbus": False}, pin(), "a guest link can't change the firewall"),
            (remote, {"ssh": True}, pin(), "can only be turned on from the unit's screen or the remote service"),
            (remote, {"web": False}, pin(), "connected through the web interface and can't block it"),
            (panel, {"ssh": True}, "no", "wrong Service PIN")]:
        with pytest.raises(CallError, match=refusal):
            client.call("SetFirewall", {**now, **change}, entered)
    assert (service.data / "firewall.toml").read_text() == "web = true\n"

    remote.call("SetFirewall", {**now, "modbus": False}, "")
    status = remote.call("GetFirewall")
    assert status["viaNetwork"] and status["matches"] and not status["config"]["modbus"]
    # Written behind the answer.
    eventually(lambda: "ssh_chosen = true" in (service.data / "firewall.toml").read_text(), "the saved settings")
    saved = (service.data / "firewall.toml").read_text()

    Path("/run/sandbox/bin/iptables-restore").symlink_to("/bin/false")
    with pytest.raises(CallError, match="iptables-restore -w 5 --noflush: exit status 1"):
        panel.call("SetFirewall", now, pin())
    assert (service.data / "firewall.toml").read_text() == saved


def test_discovery_answers_five_at_once_and_then_one_a_second(service, lan):
    service.write("data/firewall.toml", "discovery = true\n")
    service.write("data/config.toml", '[general]\nname = "Proofer 2"\nroomType = "Roll-in"\n')
    service.start()

    probe = lan.socket(socket.SOCK_DGRAM)
    began = time.monotonic()
    for request in [b"morva_discover", b"MORVA_DISCOVER!", b"", bytes(1400)] * 5 + [b" MORVA_DISCOVER\n"] * 30:
        probe.sendto(request, (PANEL, 8889))
    replies = [json.loads(probe.recv(1024)) for _ in range(5)]
    assert list(replies[0].items()) == [("magic", "MORVA_RESPONSE"), ("name", "Proofer 2"), ("type", "Roll-in"),
                                        ("serial", "0" * 16), ("version", replies[0]["version"]), ("ip", PANEL),
                                        ("port", 8888)]
    eventually(lambda: discover(lan, 0.3), "the next token")
    assert service.log.count("Received discovery request") <= 5 + time.monotonic() - began


def test_a_phone_on_the_hotspot_is_led_to_the_interface(service, lan):
    lan.connect("wlan0", "192.168.2.42/24", "192.168.2.1/24")
    sh("ip link set wlan0 address 02:00:00:12:ab:cd")
    answer_command("iw", r'[ "$3" != info ] || printf "Interface uap0\n\tssid Morva-ABCD\n"')
    answer_command("wpa_supplicant", """setsid bash -c 'exec -a wpa_supplicant tail -f "$0"' "$9" >/dev/null 2>&1 &
                                        echo $! >"$9" """)
    limit = unit_descriptor_limit()
    service.emulator = ["prlimit", f"--nofile={limit}:{limit}"]
    service.start()
    panel = Client()
    hotspot = live_object(panel, "PhoneAccess")
    with pytest.raises(CallError, match="phone access can only be started on the unit's screen"):
        Client(headers={"X-Client-Type": "ras"}).call("StartPhoneAccess")

    credentials = panel.call("StartPhoneAccess")
    assert (credentials["ssid"], credentials["url"]) == ("Morva-ABCD", "http://10.42.0.1:8888/")
    conf = Path("/run/morva/uap0.conf")
    assert conf.read_text().startswith("country=DK\n") and f'psk="{credentials["password"]}"' in conf.read_text()
    assert conf.stat().st_mode & 0o777 == 0o600
    hotspot(state="on")
    supplicant = Path("/proc", Path("/run/morva/uap0.pid").read_text().strip())

    # As networkd would, after the portal has been bound to the address.
    phone = Peer("phone")
    phone.connect("uap0", "10.42.0.1/24", "10.42.0.10/24")
    noise = phone.socket(socket.SOCK_DGRAM)
    for size in range(0, 700, 7):
        noise.sendto((b"ID\1\0\0\1" + random.Random(size).randbytes(size))[:size], ("10.42.0.1", 53))
    with phone.socket() as garbage:
        garbage.connect(("10.42.0.1", 80))
        garbage.sendall(b"\x16\x03\x01" * 100)
    dig = "dig @10.42.0.1 +time=10"
    assert phone.sh(f"{dig} +short connectivitycheck.gstatic.com").stdout == "10.42.0.1\n"
    assert "status: REFUSED" in phone.sh(f"{dig} captive.apple.com").stdout
    for options in "", "-d a=b":
        head = phone.sh(f"curl -si {options} http://10.42.0.1/generate_204").stdout
        assert head.startswith("HTTP/1.1 302") and "Location: http://10.42.0.1:8888/" in head and "no-store" in head
    # A phone may take 30 s to begin its next request on the connection, and then 10 s for the request's header.
    with phone.socket(timeout=60) as lingering:
        lingering.connect(("10.42.0.1", 80))
        lingering.sendall(b"GET / HTTP/1.1\r\nHost: a\r\n\r\n")
        answer = b""
        while not answer.endswith(b"\r\n\r\n"):
            answer += lingering.recv(1024)
        assert answer.startswith(b"HTTP/1.1 302")
        lingering.sendall(b"GET / HTTP/1.1\r\n")
        began = time.monotonic()
        assert lingering.recv(1024) == b"" and time.monotonic() - began < 20
    assert accepts(phone, "10.42.0.1", 8888, 30)

    # A phone that opens more connections to the portal than the panel has descriptors leaves the kiosk its page.
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    crowd = [phone.socket(timeout=10) for _ in range(CROWD)]
    for peer in crowd:
        peer.connect(("10.42.0.1", 80))
    try:
        # The portal takes a moment to accept them all.
        peak = 0
        for _ in range(100):
            peak = max(peak, descriptors(service))
            time.sleep(0.03)
        print(f"portal crowd: at most {peak} descriptors held")
        assert peak < limit - 128
        assert page_answers()
    finally:
        for peer in crowd:
            peer.close()
    assert not firewall_can_load() or not accepts(phone, "10.42.0.1", 502, 0.2)

    panel.call("StopPhoneAccess")
    hotspot(state="off")
    eventually(lambda: not supplicant.exists() and not accepts(phone, "10.42.0.1", 80, 5), "the hotspot's end")
    assert ["iw", "dev", "uap0", "del"] in host_commands()

    panel.call("StartPhoneAccess")
    assert phone.sh(f"{dig} +short example.com").stdout == "10.42.0.1\n"
    service.stop()
    assert not conf.exists() and credentials["password"] not in service.log


def test_the_modem_is_found_and_brought_back_after_a_restart(service, lan):
    lan.connect("usb0", "10.64.0.2/24", "10.64.0.1/24")
    lan.sh("ip address add 8.8.8.8/32 dev lo")
    sh("ip route add default via 10.64.0.1")
    modem = AtModem()
    service.start()
    panel = Client()
    status = live_object(panel, "ModemStatus")
    status(activity="online", operator="Alpha", iface="usb0", rssi=20, sim_ready=True)

    panel.call("RestartModem")
    status(activity="waiting", iface="")
    status(activity="registering", last_recovery="manual restart", iface="usb0")
    assert modem.commands.count("ATE0V1") == 2


def test_a_lost_mobile_link_is_met_up_the_ladder_until_it_is_back(service, lan):
    lan.connect("usb0", "10.64.0.2/24", "10.64.0.1/24")
    lan.sh("ip address add 8.8.8.8/32 dev lo")
    sh("ip route add default via 10.64.0.1")
    # Taking the link down loses its route, which the DHCP client brings back.
    answer_command("dhclient", "ip route replace default via 10.64.0.1")
    modem = AtModem()
    service.start()
    status = live_object(Client(), "ModemStatus")
    status(activity="online", iface="usb0")

    # The resolvers' ports are closed, so only their answer to a ping tells that the internet is there.
    lan.sh("echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all")
    modem.report("+CGEV: NW PDN DEACT 1")
    status(connected=False)
    # A module that has just started is given a minute to find the network by itself.
    status(activity="recovering", activity_detail="T0 link/DHCP", timeout=2 * PATIENCE)
    status(activity="recovering", activity_detail="T1 PDP/attach")
    lan.sh("echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all")
    status(activity="online", last_recovery="T1 PDP/attach", connected=True)
    assert modem.commands.count("AT+CGATT=0") == 1 and "Connection restored by T1 PDP/attach" in service.log


def test_the_network_pages_read_and_change_the_host(service, lan):
    lan.connect("wlan0", "192.168.2.42/24", "192.168.2.1/24")
    answer_command("wpa_cli", 'case $3 in status) echo wpa_state=COMPLETED;; add_network) echo 0;; *) echo OK;; esac')
    service.start(env={"MORVA_INTERNET_PROBE_URLS": " , nonsense, http://127.0.0.1:8888/missing"})
    panel = Client()
    live_object(panel, "WifiStatus")(state="COMPLETED", ip="192.168.2.42")

    assert panel.call("GetNetworkInfo", "eth0")["internetChecking"]
    eventually(lambda: panel.call("GetNetworkInfo", "eth0")["internet"], "the internet's verdict")
    assert panel.call("GetNetworkMAC", "eth0") == Path("/sys/class/net/eth0/address").read_text().strip()

    Path("/etc/systemd/network").mkdir(parents=True, exist_ok=True)
    fixed = {"method": "manual", "ip": "10.0.0.5", "mask": "255.0.0.0", "gateway": "10.0.0.1", "dns": ""}
    panel.call("SetNetworkConfig", fixed)
    assert panel.call("GetNetworkConfig") == fixed
    panel.call("SetNetworkConfig", {**fixed, "dns": "10.0.0.2,10.0.0.3"})
    assert "\nDNS=10.0.0.2 10.0.0.3\n" in Path("/etc/systemd/network/eth0.network").read_text()
    panel.call("ConnectWifi", "Cafe", "sourdough")
    assert ["iw", "reg", "set", "DK"] in host_commands() and "sourdough" not in service.log


def test_shutdown_waits_for_no_hung_command_and_leaves_none_behind(service, lan):
    lan.connect("wlan0", "192.168.2.42/24", "192.168.2.1/24")
    for name in "wpa_cli", "iw":
        answer_command(name, "exec sleep 1000")
    service.start()
    panel = Client()
    panel.begin("StartPhoneAccess")
    panel.begin("ConnectWifi", "Cafe", "sourdough")
    panel.begin("ScanWifi")
    eventually(lambda: count_processes("sleep") >= 4)

    service.process.terminate()
    assert service.process.wait(30) == 0
    assert count_processes("sleep") == 0
    assert not Path("/run/morva/uap0.conf").exists()
