"""The network self-test on networks that are broken in known ways."""

import contextlib
import random
import socket
from pathlib import Path

import pytest
from internet import DAY, MAKER, PANEL, ROUTER, SERVERS, Authority, Internet, response, usual_answer
from morva import CallError, Client, answer_command, eventually, lan_address
from peer import count_processes, firewall_can_load, in_background, sh


@pytest.fixture
def internet():
    return Internet()


def results(stream, last=None):
    """The latest record of each step, once the stream has ended or the step `last` has its result."""
    steps = {}
    with contextlib.suppress(EOFError):
        while steps.get(last, {}).get("status") in (None, "pending", "running"):
            steps.update((step["id"], step) for step in stream.next())
    return steps


def verdict(step):
    return " ".join(step[key] for key in ("status", "code", "advice") if key in step)


def run_test(service, env=None):
    service.start(env=env).wait_for_log("[firewall] Appl")
    return results(Client().stream("StreamNetworkTest", "eth0", False))


def test_a_healthy_network_passes_and_the_result_survives_a_restart(service, internet):
    # Neither a wildcard in the bakery's own domain nor a better route elsewhere may mislead the probes.
    internet.start_dnsmasq("--address=/bakery.test/192.168.1.5", "--address=/#/")
    internet.connect("usb0", "10.64.0.2/24", "10.64.0.1/24")
    internet.sh("iptables -A INPUT -i usb0 -j DROP")
    sh("ip route add default via 10.64.0.1 metric 1")
    # The agent takes only a line that begins with its key, so the usual endpoints are probed.
    Path("/etc/default").mkdir(exist_ok=True)
    Path("/etc/default/orlix-agent").write_text('ORLIX_ENDPOINT = "wss://nowhere.test/link"\n')

    steps = run_test(service, env={"MORVA_UPDATE_URL": f"https://{MAKER['UPDATE']}:443/morva-updates.json"})
    codes = {"firewall": "firewall_open", "routing": "route_backup", "endpoint": "agent_not_installed",
             "throughput": "throughput_result"}
    timed = ["latency"] if firewall_can_load() else ["latency", "firewall"]
    assert {name: verdict(step) for name, step in steps.items() if name not in timed} == {
        name: f"pass {codes.get(name, '')}".strip() for name in steps if name not in timed}
    assert len(steps) == 18 and steps["latency"]["values"]["8.8.8.8:443"].endswith("0/10 lost")
    assert steps["dhcp"]["values"]["liveProbe"] == f"DHCPACK from {ROUTER}"
    assert steps["update"]["values"]["size"] == "2.0 KB"
    assert steps["update"]["values"]["server"] == f"https://{MAKER['UPDATE']}:443"
    assert "issuer Test Root" in steps["https"]["values"]["https://cp.cloudflare.com/generate_204"]
    assert f"({internet.uploaded / 2**20:.1f} MB" in steps["throughput"]["values"]["upload"]

    service.stop()
    service.start()
    panel = Client()
    assert panel.call("GetLastNetworkTest", "eth0")["steps"] == list(steps.values())
    assert panel.call("GetLastNetworkTest", "wlan0") is None
    for name, refusal in ("usb0", 'unsupported interface "usb0"'), ("lte", "the modem is not connected"):
        with pytest.raises(CallError, match=refusal):
            panel.call("StreamNetworkTest", name, False)


def no_link(internet):
    internet.sh("ip link set eth0 down")
    eventually(lambda: Path("/sys/class/net/eth0/carrier").read_text() == "0\n")
    return {"link": "fail no_carrier check_cable", "ipconfig": "skip skip_no_link", "stability": "skip skip_no_link"}


def no_address(_internet):
    sh("ip address flush dev eth0")
    return {"link": "pass", "ipconfig": "fail no_ipv4 check_dhcp", "dns": "skip skip_no_ip"}


def duplicate_address(internet):
    internet.sh(f"ip address add {PANEL}/32 dev lo; iptables -A INPUT -j DROP")
    return {"conflict": "fail ip_conflict ip_conflict", "stop after": "conflict"}


def cable_and_wifi_on_one_network(internet):
    internet.connect("wlan0", "192.168.1.43/24", "192.168.1.2/32")
    internet.sh("ip link add switch up type bridge; ip link set eth0 master switch; ip link set wlan0 master switch")
    return {"conflict": "pass", "routing": "warn subnet_overlap separate_subnets", "stop after": "conflict"}


def dead_dns(internet):
    internet.sh("iptables -A INPUT -p udp --dport 53 -j DROP")
    return {"dns": "fail dns_failed check_internet", "mtu": "pass",
            **dict.fromkeys(["ntp", "http", "captive", "https", "update", "endpoint", "throughput"], "skip skip_no_dns")}


def router_that_answers_nothing_but_the_web(internet):
    internet.sh(f"iptables -A INPUT -d {ROUTER} -p icmp -j DROP; iptables -A INPUT -d {ROUTER} -p udp -j REJECT")
    return {"gateway": "pass gateway_tcp_only", "dns": "warn dns_configured_failed check_dns", "https": "pass"}


def captive_portal(internet):
    internet.start_dnsmasq(f"--address=/#/{ROUTER}")
    internet.answer = lambda path: response("302 Found", headers="Location: http://login.test/\r\n")
    internet.tls = Authority("CN=Hotel").trusted().server_context(["login.test"])
    return {"dns": "warn dns_hijack captive_portal", "http": "warn http_redirected",
            "captive": "warn captive_redirect captive_portal", "https": "fail https_wrong_host tls_inspection"}


def web_filter(internet):
    page = b"<html><head><title>Blocked</title></head><script>x</script><p>Ask your\nadministrator"
    internet.answer = lambda path: response("403 Forbidden", page) if "link" in path or "json" in path else usual_answer(path)
    return {"update": "fail update_status allow_update", "endpoint": "fail endpoint_status allow_update",
            "endpoint detail": "Blocked: Ask your administrator"}


def blocked_port_443(internet):
    internet.sh("iptables -A INPUT -p tcp --dport 443 -j REJECT --reject-with tcp-reset")
    return {"https": "fail https_failed check_internet", "update": "fail update_unreachable allow_update",
            "endpoint": "warn endpoint_fallback allow_update", "throughput": "skip throughput_unavailable",
            "latency": "warn latency_target_unreachable check_internet"}


def wrong_clock(internet):
    # So far ahead that the seconds of SNTP have wrapped.
    internet.clock_shift = 7000 * DAY
    internet.tls = Authority("CN=Future Root", internet.clock_shift).trusted().server_context()
    return {"ntp": "warn clock_off set_clock", "https": "fail https_clock set_clock",
            "ntp params": lambda params: params["offset"].startswith(("168000h", "167999h"))}


def mtu_black_hole(internet):
    internet.sh("iptables -A INPUT -p icmp -m length --length 1401: -j DROP")
    return {"mtu": "warn mtu_blackhole lower_mtu", "mtu params": {"path": "1398", "iface": "1500"}}


def hostile_peers(internet):
    noise = random.Random(1).randbytes
    internet.start_dnsmasq(dhcp=False)
    internet.answer_datagrams(67, lambda request: [
        b"", noise(300), *(b"\2" + request[1:240] + options for options in
                           (b"\x35", b"\x35\xff\5", b"\x36\4\1", noise(900), b"\0\x35\1\6\x36\x09"))])
    internet.time_replies = lambda request: [b"", noise(47), bytes(48)]
    answers = {"/connecttest.txt": b"HTTP/1.1 200 \xff\r\nLocation: \xfe\r\nContent-Length: 99999999999\r\n\r\n" + noise(99999),
               "/link": response("500 No", b"<head <!--<title " * 4000),
               "/morva-updates.json": b"HTTP/1.1 200 OK\r\n" + b"A: b\r\n" * 99999}
    internet.answer = lambda path: answers.get(path, noise(5000))
    link = internet.socket(socket.SOCK_RAW, socket.AF_PACKET, timeout=None)
    link.bind(("eth0", 0x0806))

    def echo_truncated_arp():
        while frame := link.recv(64):
            for size in range(14, 42, 3):
                link.send(b"\xff" * 6 + b"\2" * 6 + (frame[12:28] + socket.inet_aton(PANEL) + frame[32:])[:size - 12])

    in_background(echo_truncated_arp)
    return {"conflict": "pass", "dhcp": "fail dhcp_nak check_dhcp", "ntp detail": "invalid NTP response",
            "captive": "warn captive_intercepted captive_portal", "https": "fail https_failed check_internet",
            "update": "fail update_unreachable allow_update", "endpoint": "fail endpoint_status allow_update"}


@pytest.mark.parametrize("break_network", [
    no_link, no_address, duplicate_address, cable_and_wifi_on_one_network, dead_dns,
    router_that_answers_nothing_but_the_web, captive_portal, web_filter, blocked_port_443, wrong_clock, mtu_black_hole,
    hostile_peers])
def test_the_fault_is_named_with(service, internet, break_network):
    expected = break_network(internet)
    service.start()
    last = expected.pop("stop after", None)
    stream = Client().stream("StreamNetworkTest", "eth0", False)
    steps = results(stream, last)
    for key, wanted in expected.items():
        name, _, field = key.partition(" ")
        found = steps[name][field] if field else verdict(steps[name])
        assert wanted(found) if callable(wanted) else found == wanted, steps[name]
    assert "anic" not in service.log


def test_an_update_server_that_is_not_there_is_named_with_its_port(service, internet):
    server = f"https://{MAKER['UPDATE']}:9"
    steps = run_test(service, env={"MORVA_UPDATE_URL": f"{server}/morva-updates.json?token=s3cret"})
    update = steps["update"]
    assert verdict(update) == "fail update_unreachable allow_update"
    assert update["params"] == {"server": server} and update["values"]["server"] == server
    assert "s3cret" not in str(update)


def test_a_proxy_is_shown_without_its_password(service, internet):
    steps = run_test(service, {"http_proxy": f"baker:s3cret@{SERVERS}:80", "HTTPS_PROXY": f"http://baker:s3cret@{SERVERS}:1"})
    assert verdict(steps["captive"]) == "warn captive_proxy"
    assert steps["captive"]["values"]["HTTP_PROXY"] == f"baker:xxxxx@{SERVERS}:80"
    assert verdict(steps["https"]) == "fail https_failed check_internet"
    assert "s3cret" not in str(steps) + service.log


def test_the_certificate_of_an_inspecting_proxy_can_be_allowed_on_the_unit(service, internet):
    proxy = Authority("CN=Filter CA,O=Bäckerei\\, Ltd")
    internet.tls = proxy.server_context()
    pin = service.install_service_key()
    steps = run_test(service)
    assert [verdict(steps[name]) for name in ("https", "update", "endpoint")] == [
        f"{status} https_untrusted tls_inspection" for status in ("fail", "fail", "warn")]
    shown = steps["endpoint"]["values"]
    assert shown["certificate sha-256"] == proxy.sha256
    assert shown["certificate"].startswith("issued by Bäckerei, Ltd, Filter CA, not trusted: ")
    assert shown[MAKER["DEVICE"]] == "ok, but by a certificate that is not trusted"

    panel = Client()
    for client, digest, entered, refusal in [
            (Client(headers={"X-Client-Guest": "1"}), proxy.sha256, pin(), "a guest link can't allow a certificate"),
            (Client(lan_address()), "", pin(), "can only be allowed from the unit's screen"),
            (panel, "0" * 64, pin(), "run the network test again"),
            (panel, proxy.sha256, "no", "wrong Service PIN")]:
        with pytest.raises(CallError, match=refusal):
            client.call("SetServiceCertificate", digest, entered)
    panel.call("SetServiceCertificate", proxy.sha256, pin())

    def allowed_after_restart(tamper=lambda text: text):
        service.stop()
        kept = service.dir / "service-certificate.toml"
        kept.write_text(tamper(kept.read_text()))
        service.start()
        return Client().stream("StreamObjects").next()["ServiceCertificate"]

    name = "CN=Filter CA,O=Bäckerei\\, Ltd"
    assert allowed_after_restart() == {"sha256": proxy.sha256, "pem": proxy.pem.decode(), "issuer": name, "subject": name}
    assert allowed_after_restart(lambda text: text.replace(proxy.sha256, "0" * 64)) == {}


def test_the_monitor_blames_the_provider_for_an_outage_behind_the_gateway(service, internet):
    service.start()
    panel = Client()
    stream = panel.stream("StreamNetworkTest", "eth0", True)

    def wait_for_samples(condition):
        stream.next(lambda item: "timeline" in item[0] and condition(item[0]["timeline"]["series"][1]["samples"]))

    wait_for_samples(len)
    internet.sh("iptables -A INPUT -d 8.8.8.8 -j DROP")
    wait_for_samples(lambda samples: samples[-3:] == [-1] * 3)
    panel.call("FinishNetworkTestMonitor")
    steps = results(stream)
    assert steps["monitor"]["code"] in ("monitor_down", "monitor_outages")
    assert steps["monitor"]["advice"] == "intermittent_isp"
    assert [series["name"] for series in steps["monitor"]["timeline"]["series"]] == ["gateway", "internet"]
    assert verdict(steps["stability"]) == "pass"
    assert panel.call("GetLastNetworkTest", "eth0")["extended"]


def test_a_run_that_is_cut_short_ends_its_commands_and_saves_nothing(service, internet):
    Path("/run/sandbox/bin/ping").symlink_to(Path("/run/sandbox/bin/iw").readlink())
    answer_command("ping", 'case "$*" in *-O*) exec sleep 1000;; esac; exec /usr/bin/ping "$@"')
    service.start()
    threads = service.status("Threads")
    panel = Client()

    first = panel.stream("StreamNetworkTest", "eth0", True)
    second = panel.stream("StreamNetworkTest", "eth0", True)
    assert results(first)["stability"]["status"] == "pending"
    eventually(lambda: count_processes("sleep") == 2, "the monitor")
    panel.cancel(second)
    eventually(lambda: count_processes("sleep") == 0 and service.status("Threads") <= threads, "the run's end")
    assert panel.call("GetLastNetworkTest", "eth0") is None

    panel.stream("StreamNetworkTest", "eth0", True)
    eventually(lambda: count_processes("sleep") == 2, "the monitor")
    service.stop()
    assert count_processes("sleep") == 0
