#!/usr/bin/python3
"""What the simulated ACCES32.dll's timed access log says of a scan.

    scan_trace.py steps LOG BASE            the steps, one line each: channel, start and dwell
                                            in microseconds
    scan_trace.py order LOG BASE            the channels of the steps in order, space-separated
    scan_trace.py figures LOG BASE DWELL_MS [CHANNEL...]
                                            the error figures of the steps' dwells against
                                            DWELL_MS (only CHANNEL's steps, when given):
                                            "count median p99 least most" in milliseconds
    scan_trace.py sweeps LOG BASE PERIOD_MS CHANNEL
                                            how far in milliseconds each step of CHANNEL
                                            started from the first's start plus a whole number
                                            of periods: "count median most"

A log line is "W 0xE002 0x61 1234567.8": the access, the port, the value and the time in
microseconds. A bank latches its byte at the third port C write of its strobe sequence.
"""
import sys

SELECT = [0x11, 0x12, 0x14, 0x18, 0x21, 0x22, 0x24, 0x28, 0x41, 0x42, 0x44, 0x48,
          0x91, 0x92, 0x94, 0x98, 0xA1, 0xA2, 0xA4, 0xA8, 0xC1, 0xC2, 0xC4, 0xC8]


def latches(path, base):
    data, c_writes, out = 0xFF, 0, []
    with open(path) as log:
        for line in log:
            parts = line.split()
            if len(parts) < 4 or parts[0] != "W":
                continue
            port, value, micros = int(parts[1], 16), int(parts[2], 16), float(parts[3])
            if port == base:
                data = value
            if port != base + 2:
                continue
            c_writes = c_writes % 6 + 1
            if c_writes == 3:
                for bank, select in enumerate(SELECT):
                    if select ^ 0x70 == value:
                        out.append((bank, data, micros))
    return out


def steps(path, base):
    held, since, out = [0xFF] * 24, [0.0] * 192, []
    for bank, data, micros in latches(path, base):
        for k in range(8):
            channel = 8 * bank + k
            was, now = held[bank] >> k & 1, data >> k & 1
            if was and not now:
                since[channel] = micros
            if not was and now:
                out.append((channel, since[channel], micros - since[channel]))
        held[bank] = data
    return sorted(out, key=lambda step: step[1])


def main():
    what, path, base = sys.argv[1], sys.argv[2], int(sys.argv[3], 0)
    found = steps(path, base)
    if what == "steps":
        for channel, start, dwell in found:
            print(channel, f"{start:.1f}", f"{dwell:.1f}")
    elif what == "order":
        print(" ".join(str(step[0]) for step in found))
    elif what == "figures":
        dwell = float(sys.argv[4]) * 1000
        channels = {int(c) for c in sys.argv[5:]}
        errors = sorted(step[2] - dwell for step in found if not channels or step[0] in channels)
        if not errors:
            print("0 0 0 0 0")
            return
        median = errors[len(errors) // 2]
        p99 = errors[min(len(errors) - 1, len(errors) * 99 // 100)]
        print(len(errors), *(f"{e / 1000:.3f}" for e in (median, p99, errors[0], errors[-1])))
    elif what == "sweeps":
        period, channel = float(sys.argv[4]) * 1000, int(sys.argv[5])
        starts = [step[1] for step in found if step[0] == channel]
        offs = sorted(abs(s - starts[0] - period * k) for k, s in enumerate(starts)) or [0]
        print(len(starts), f"{offs[len(offs) // 2] / 1000:.3f}", f"{offs[-1] / 1000:.3f}")


if __name__ == "__main__":
    main()
