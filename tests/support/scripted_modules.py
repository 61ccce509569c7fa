"""scripted_modules.py COUNT: Quodra modules 1.1 to 1.COUNT on the first bus, worked over stdin by the browser tests.

Each line in is a JSON list: ["temperature", module, channel, celsius] and ["contact", module, channel, closed]
answer null, ["relay", module, channel] whether the relay is closed. Each answer is a line of JSON, after a first
"ready". Only for use inside scripts/sandbox.
"""

import json
import sys

from equipment import QuodraBus


def main():
    bus = QuodraBus(int(sys.argv[1]))
    print(json.dumps("ready"), flush=True)
    for line in sys.stdin:
        command, module, channel, *rest = json.loads(line)
        if command == "temperature":
            bus[module].set_temperature(channel, *rest)
            answer = None
        elif command == "contact":
            bus[module].set_contact(channel, *rest)
            answer = None
        else:
            answer = bus[module].relay(channel)
        print(json.dumps(answer), flush=True)
    bus.unplug()


if __name__ == "__main__":
    main()
