"""A bakery's router with a small internet behind it, at the addresses and names that the service has built in."""

import datetime
import http.server
import re
import socket
import ssl
import struct
import subprocess
import tempfile
import time
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from morva import BUILD, answer_command, eventually
from peer import Peer, in_background, sh

PANEL, ROUTER, SERVERS = "192.168.1.42", "192.168.1.1", "203.0.113.10"
MAKER = dict(re.findall(r"^MORVA_(\w+)_HOST:STRING=(.*)$", (BUILD / "CMakeCache.txt").read_text(), re.MULTILINE))
NAMES = [*MAKER.values(), "example.com", "example.net", "example.org", "pool.ntp.org", "www.msftconnecttest.com",
         "connectivitycheck.gstatic.com", "cp.cloudflare.com", "detectportal.firefox.com", "speed.cloudflare.com"]
DAY = 86400


class Authority:
    """A certificate authority whose certificates are valid for a year either side of `shift` seconds from now."""

    def __init__(self, name, shift=0):
        self.middle = datetime.datetime.utcnow() + datetime.timedelta(seconds=shift)
        self.key = ec.generate_private_key(ec.SECP256R1())
        self.name = x509.Name.from_rfc4514_string(name)
        self.certificate = self._sign(self.name, self.key, x509.BasicConstraints(ca=True, path_length=None))
        self.pem = self.certificate.public_bytes(serialization.Encoding.PEM)
        self.sha256 = self.certificate.fingerprint(hashes.SHA256()).hex()

    def _sign(self, subject, key, extension):
        year = datetime.timedelta(days=365)
        return x509.CertificateBuilder(self.name, subject, key.public_key(), x509.random_serial_number(),
                                       self.middle - year, self.middle + year
                                       ).add_extension(extension, critical=False).sign(self.key, hashes.SHA256())

    def trusted(self):
        digest = sh("openssl x509 -noout -hash", input=self.pem.decode()).stdout.strip()
        Path(f"/etc/ssl/certs/{digest}.0").write_bytes(self.pem)
        return self

    def server_context(self, names=NAMES):
        key = ec.generate_private_key(ec.SECP256R1())
        certificate = self._sign(x509.Name.from_rfc4514_string("CN=server"), key,
                                 x509.SubjectAlternativeName([x509.DNSName(name) for name in names]))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        with tempfile.NamedTemporaryFile() as chain:
            pem = serialization.Encoding.PEM
            chain.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())
                        + certificate.public_bytes(pem) + self.pem)
            chain.flush()
            context.load_cert_chain(chain.name)
        return context


def response(status, body=b"", headers=""):
    return f"HTTP/1.1 {status}\r\nContent-Length: {len(body)}\r\n{headers}\r\n".encode() + body


def usual_answer(path):
    if path.startswith("/__down?bytes="):
        return response("200 OK", bytes(int(path.split("=")[1])))
    return {"/connecttest.txt": response("200 OK", b"Microsoft Connect Test"),
            "/link": b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n",
            "/generate_204": response("204 No Content"),
            "/morva-updates.json": response("200 OK", bytes(2048))}.get(path, response("200 OK"))


class Internet(Peer):
    """Healthy as made. A test breaks it through its attributes, or with iptables."""

    def __init__(self):
        super().__init__("internet")
        self.connect("eth0", f"{PANEL}/24", f"{ROUTER}/24")
        for address in "8.8.8.8", "1.1.1.1", SERVERS:
            self.sh(f"ip address add {address}/32 dev lo")
        sh(f"ip route add default via {ROUTER} metric 100")

        self.tls = Authority("CN=Test Root").trusted().server_context()
        self.answer = usual_answer
        self.clock_shift = 0
        self.time_replies = self._tell_time
        self.uploaded = 0
        self.dnsmasq = None
        self.start_dnsmasq()
        self.answer_datagrams(123, lambda request: self.time_replies(request), SERVERS)
        for port in 80, 443, 8443:
            self._serve_web(port)
        self._describe_host()

    def start_dnsmasq(self, *options, dhcp=True):
        """Without options it knows NAMES and no others."""
        self.stop_dnsmasq()
        options = [*(options or ["--address=/#/"]), *(f"--host-record={name},{SERVERS}" for name in NAMES)]
        if dhcp:
            options += ["--dhcp-range=192.168.1.10,192.168.1.99", "--leasefile-ro"]
        with self.inside():
            self.dnsmasq = subprocess.Popen(["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                                             "--no-hosts", *options])
        eventually(lambda: self.sh("ss -Hltn sport = :53").stdout, "dnsmasq")

    def stop_dnsmasq(self):
        if self.dnsmasq:
            self.dnsmasq.kill()
            self.dnsmasq.wait()

    def _tell_time(self, _request):
        seconds = time.time() + self.clock_shift + 2208988800
        return [b"\x1c\x02".ljust(40, b"\0") + struct.pack(">Q", int(seconds * 2**32) % 2**64)]

    def _serve_web(self, port):
        internet = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def setup(self):
                if port != 80:
                    self.request = internet.tls.wrap_socket(self.request, server_side=True)
                super().setup()

            def do_GET(self):
                self.wfile.write(internet.answer(re.sub("^http://[^/]*", "", self.path)))

            do_HEAD = do_GET

            def do_POST(self):
                while chunk := self.rfile.read(int(self.rfile.readline(), 16) + 2)[:-2]:
                    internet.uploaded += len(chunk)
                self.do_GET()

            def log_message(self, *_):
                pass

        class Server(http.server.ThreadingHTTPServer):
            request_queue_size = 64

            def server_bind(self):
                self.socket.bind(self.server_address)

            def handle_error(self, *_):
                """The probes hang up as soon as they have seen enough."""

        with self.inside():
            in_background(Server(("", port), Handler).serve_forever)

    @staticmethod
    def _describe_host():
        """What the panel's own daemons would say on this network."""
        lease = Path("/run/systemd/netif/leases", str(socket.if_nametoindex("eth0")))
        lease.parent.mkdir(parents=True)
        lease.write_text(f"ADDRESS={PANEL}\nROUTER={ROUTER}\nSERVER_ADDRESS={ROUTER}\n")
        Path("/etc/resolv.conf").write_text(f"nameserver {ROUTER}\nsearch bakery.test\n")
        answer_command("resolvectl", f'echo "Link 2 ($2): {ROUTER}"')
        answer_command("timedatectl", 'case "$*" in *--value*) echo yes;; *) echo NTPSynchronized=yes;; esac')
