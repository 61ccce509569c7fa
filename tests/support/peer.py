"""Other machines at the far end of the panel's network interfaces: a network namespace each, joined by veth pairs."""

import contextlib
import ctypes
import socket
import subprocess
import threading
from pathlib import Path

from morva import PATIENCE, eventually

CLONE_NEWNET = 0x40000000
KIOSK_GROUP = 1002


def sh(command, check=True, **options):
    """Runs a shell command line on the panel."""
    result = subprocess.run(command, shell=True, text=True, capture_output=True, timeout=PATIENCE, **options)
    assert not check or result.returncode == 0, f"{command}: {result.stderr}"
    return result


def firewall_can_load():
    """Only a sandbox that the machine's real root has made has the group that the rules name."""
    return str(KIOSK_GROUP) in Path("/proc/self/gid_map").read_text().split()[::3]


def count_processes(name):
    return sh("cat /proc/[0-9]*/comm", check=False).stdout.split().count(name)


def in_background(work, *arguments):
    threading.Thread(target=work, args=arguments, daemon=True).start()


class Peer:
    def __init__(self, name="peer"):
        self.name = name
        sh(f"ip netns add {name} && ip -n {name} link set lo up")

    def connect(self, interface, panel_address, own_address):
        """Gives the panel an interface with a cable to this machine, where its other end has the same name."""
        sh(f"ip link add {interface} type veth peer name {interface} netns {self.name}")
        for run, address in (sh, panel_address), (self.sh, own_address):
            run(f"ip address add {address} dev {interface} && ip link set {interface} up")
        for run in sh, self.sh:
            eventually(lambda: "state UP" in run(f"ip link show {interface}").stdout, "the link")

    @contextlib.contextmanager
    def inside(self):
        """Sockets and processes that this thread makes meanwhile belong to this machine, and stay there."""
        setns = ctypes.CDLL(None).setns
        with open("/proc/thread-self/ns/net") as home, open(f"/run/netns/{self.name}") as there:
            assert setns(there.fileno(), CLONE_NEWNET) == 0
            try:
                yield
            finally:
                setns(home.fileno(), CLONE_NEWNET)

    def sh(self, command, check=True):
        with self.inside():
            return sh(command, check)

    def socket(self, kind=socket.SOCK_STREAM, family=socket.AF_INET, timeout=PATIENCE):
        with self.inside():
            made = socket.socket(family, kind)
        made.settimeout(timeout)
        return made

    def answer_datagrams(self, port, reply, address=""):
        """Sends what reply(request) returns, a list of datagrams, back to each sender."""
        server = self.socket(socket.SOCK_DGRAM, timeout=None)
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind((address, port))

        def serve():
            while True:
                request, sender = server.recvfrom(2048)
                for datagram in reply(request):
                    server.sendto(datagram, sender)

        in_background(serve)
