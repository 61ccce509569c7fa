"""scripted_modules.py COUNT: Quodra modules 1.1 to 1.COUNT on the first bus, worked over stdin by the browser tests.

Each line in is a JSON list: ["temperature", module, channel, celsius], ["contact", module, channel, closed] and
["silence", module, silent] answer null, ["relay", module, channel] whether the relay is closed. Each answer is a line of JSON, after a first
"ready". Only for use inside scripts/sandbox.
"""

import json
import sys

from equipment import QuodraBus, silent


def main():
    bus = QuodraBus(int(sys.argv[1]))
    print(json.dumps("ready"), flush=True)
    for line in sys.stdin:
        command, module, *rest = json.loads(line)
        if command == "silence":
            bus[module].fault = silent if rest[0] else None
            answer = None
        elif command == "temperature":
            bus[module].set_temperature(*rest)
            answer = None
        elif command == "contact":
            bus[module].set_contact(*rest)
            answer = None
        else:
            answer = bus[module].relay(*rest)
        print(json.dumps(answer), flush=True)
    bus.unplug()


if __name__ == "__main__":
    main()
