"""A SIM7600 on a pseudo-terminal, in a made-up /sys. Its network interface usb0 must exist."""

import os
import shutil
import tty
from pathlib import Path

from peer import in_background

USB_DEVICE = Path("/sys/devices/usb1/1-1")
PORT = Path("/dev/ttyUSB2")
ANSWERS = {"ATI": "Model: SIMCOM_SIM7600E-H", "AT+CUSBPIDSWITCH?": "+CUSBPIDSWITCH: 9011", "AT+CSQ": "+CSQ: 20,99",
           "AT+CEREG?": "+CEREG: 1,1", "AT+COPS?": '+COPS: 0,0,"Alpha Mobile",7', "AT+CPIN?": "+CPIN: READY",
           "AT+CGATT?": "+CGATT: 1"}


def link_net_interface():
    """The kernel's /sys/class/net cannot be added to, so it is rebuilt from links."""
    net = Path("/sys/class/net")
    real = net.resolve()
    net.unlink()
    for interface in real.iterdir():
        (net / interface.name).mkdir(parents=True)
        for attribute in interface.iterdir():
            (net / interface.name / attribute.name).symlink_to(attribute)
    (net / "usb0/device").symlink_to(USB_DEVICE)


class AtModem:
    def __init__(self):
        self.commands = []
        USB_DEVICE.mkdir(parents=True)
        (USB_DEVICE / "idVendor").write_text("1e0e\n")
        (USB_DEVICE / "idProduct").write_text("9011\n")
        link_net_interface()
        self.plug()

    def plug(self):
        master, self._slave = os.openpty()
        self._master = master
        tty.setraw(self._slave)
        PORT.symlink_to(os.ttyname(self._slave))
        Path("/sys/class/tty", PORT.name).mkdir(parents=True)
        Path("/sys/class/tty", PORT.name, "device").symlink_to(USB_DEVICE)
        in_background(self._serve, master)

    def report(self, line):
        """An unsolicited report, as the module sends it between replies."""
        os.write(self._master, f"\r\n{line}\r\n".encode())

    def _serve(self, master):
        """After a reset it leaves the bus and comes back, as the real one does."""
        with open(master, "r+b", buffering=0) as line:
            while (command := line.readline().decode().strip()) != "AT+CRESET":
                self.commands.append(command)
                line.write(f"\r\n{ANSWERS.get(command, '')}\r\n\r\nOK\r\n".encode())
            self.commands.append(command)
            shutil.rmtree(Path("/sys/class/tty", PORT.name))
            PORT.unlink()
        os.close(self._slave)
        self.plug()
