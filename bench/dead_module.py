"""What a dead module on a full bus costs the dispatcher and the other modules."""

import statistics
import time

from equipment import REAL_PORTS, QuodraBus, silent, wire
from morva import Client, Service

SECONDS = 8


def measure(condition):
    requests, round_trips = bus[7].requests, []
    end = time.monotonic() + SECONDS
    while (began := time.monotonic()) < end:
        client.call("Id")
        round_trips.append((time.monotonic() - began) * 1e3)
        time.sleep(0.005)
    print(f"{condition}: a call takes {statistics.median(round_trips):.2f} ms, at worst {max(round_trips):.1f} ms; "
          f"a live module is asked {(bus[7].requests - requests) / SECONDS:.1f} times a second")


bus = QuodraBus(7)
service = Service()
wire(service, modules=7)
service.start(env=REAL_PORTS).wait_for_log("Poll every", count=7)
with Client() as client:
    measure("seven modules")
    bus[3].fault = silent
    measure("one of them dead")
service.stop()
