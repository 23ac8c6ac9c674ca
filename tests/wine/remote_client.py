#!/usr/bin/python3
"""The test bench's side of remote control: pyvisa over loopback to a running KARVEN.

    remote_client.py table PORT SERIAL     the command table; one "ok"/"FAIL" line per case
    remote_client.py send PORT LINE...     sends each line, prints the answers of queries; a
                                           line "sleep SECONDS" waits that long
    remote_client.py flood PORT SECONDS [STOP]
                                           pipelines at most 2,000,000 queries on a raw socket
                                           and reads the answers for SECONDS, or until the file
                                           STOP exists; prints the counts and the times of the
                                           first and last answer
    remote_client.py stream PORT COUNT SEED
                                           pipelines COUNT random "CHAN 0|1,(@c)" lines, none
                                           for bank 1 (channels 8 to 15, the operator's), then
                                           "*OPC?"; prints
                                           the rate, and the channels of the last 16 lines with
                                           the level each was left at
    remote_client.py limit PORT            clients that reset with half a line sent, then the
                                           limit of 16 clients: all served, a 17th closed
    remote_client.py status PORT           the status registers, *TST?, *LRN? and the lock
                                           across two connections

Debian's pyvisa and pyvisa-py load only in /usr/bin/python3. Every address is 127.0.0.1.
"""
import os
import random
import re
import socket
import struct
import sys
import threading
import time

HOST = "127.0.0.1"


def open_instrument(port):
    import pyvisa

    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(f"TCPIP0::{HOST}::{port}::SOCKET")
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 5000
    return inst


def code_of(error):
    return error.split(",", 1)[0]


# (line sent, expected answer or None for a setting line, what SYST:ERR? must start with
# afterwards). Each case starts from *RST and an empty error queue; "{serial}" is the board's.
TABLE = [
    ("*IDN?", "KARVEN,PCI-DIO24D/H,{serial},1.1.0", "0,"),
    ("*OPC?", "1", "0,"),
    ("SYST:VERS?", "1999.0", "0,"),
    ("system:version?", "1999.0", "0,"),
    ("CHAN? (@0,13,191)", "1,1,1", "0,"),
    ("CHAN 0,(@13);CHAN? (@12:14)", "1,0,1", "0,"),
    (":CHANNEL:LEVEL OFF,(@13);:chan:lev? (@13)", "0", "0,"),
    ("CHAN 0,(@23:20);CHAN? (@19:24)", "1,0,0,0,0,1", "0,"),
    ("CHAN 0,( @ 13 , 15 );BANK? (@1)", str(0xFF & ~(1 << 5) & ~(1 << 7)), "0,"),
    ("BANK #HAA,(@0:23);BANK? (@0,23)", "170,170", "0,"),
    ("BANK #B11011111,(@1);CHAN? (@13)", "0", "0,"),
    ("BANK #Q337,(@2);BANK:DATA? (@2)", "223", "0,"),
    ("CLOC LOW,(@0);CLOC? (@0:2)", "0,1,1", "0,"),
    ("CLOCK:LEVEL 0,(@1,2);CLOCK? (@2,1,0)", "0,0,1", "0,"),
    ("*IDN?;*OPC?", "KARVEN,PCI-DIO24D/H,{serial},1.1.0;1", "0,"),
    ("CHAN 0,(@192)", None, "-222,"),
    ("CHAN 2,(@13)", None, "-2"),  # a level that is neither 0 nor 1
    ("BANK 256,(@0)", None, "-222,"),
    ("BANK 1,(@24)", None, "-222,"),
    ("CLOC LOW,(@3)", None, "-222,"),
    ("FROB 1", None, "-113,"),
    ("CHAN", None, "-109,"),
    ("CHAN 0,(@13", None, "-1"),  # an unclosed list: a syntax error of some kind
    ("*IDN? 1", None, "-108,"),
]


class Report:
    """Prints one "ok"/"FAIL" line per check and counts the failures."""

    def __init__(self):
        self.failed = 0

    def __call__(self, ok, name, detail=""):
        print(("ok   " if ok else "FAIL ") + name + ("" if ok else f"\n     {detail}"))
        self.failed += 0 if ok else 1


def run_table(port, serial):
    inst = open_instrument(port)
    report = Report()

    for line, answer, error in TABLE:
        inst.write("*RST;*CLS")
        got = inst.query(line) if answer is not None else (inst.write(line), None)[1]
        if answer is not None:
            want = answer.format(serial=serial)
            report(got == want, f"pyvisa: {line!r} answers {want!r}", f"got {got!r}")
        err = inst.query("SYST:ERR?")
        report(err.startswith(error), f"pyvisa: after {line!r} SYST:ERR? starts {error!r}",
               f"got {err!r}")

    # A refused line writes nothing: the levels stay as they were.
    inst.write("*RST")
    inst.write("CHAN 0,(@13,192)")
    report(inst.query("CHAN? (@13)") == "1", "pyvisa: a list with one bad channel sets none")
    # The queue: oldest first, counted, emptied by *CLS; an empty queue says so.
    inst.write("*CLS")
    inst.write("FROB")
    inst.write("CHAN 0,(@999)")
    report(inst.query("SYST:ERR:COUN?") == "2", "pyvisa: two errors counted")
    first, second = inst.query("SYST:ERR?"), inst.query("SYSTEM:ERROR:NEXT?")
    report(code_of(first) == "-113" and code_of(second) == "-222",
           "pyvisa: errors come oldest first", f"got {first!r}, {second!r}")
    report(inst.query("SYST:ERR?") == '0,"No error"', "pyvisa: an empty queue says No error")
    inst.write("FROB")
    inst.write("*CLS")
    report(inst.query("SYST:ERR:COUN?") == "0", "pyvisa: *CLS empties the queue")
    # Each connection has its own queue.
    other = open_instrument(port)
    inst.write("FROB")
    report(other.query("SYST:ERR:COUN?") == "0", "pyvisa: another connection's queue is its own")
    inst.write("*CLS;*RST")
    other.close()
    inst.close()
    return 1 if report.failed else 0


def send(port, lines):
    inst = open_instrument(port)
    for line in lines:
        if line.startswith("sleep "):
            time.sleep(float(line.split()[1]))
        elif "?" in line:
            print(inst.query(line))
        else:
            inst.write(line)
    inst.query("*OPC?")  # every line before it is carried out
    inst.close()
    return 0


def flood(port, seconds, stop_file=None):
    # The program takes the lines as fast as it serves them, and serves a few tens of thousands
    # a second: the count is far more than SECONDS can take. The answers are read for the whole
    # time, so that the flood lasts SECONDS, or until STOP_FILE exists, and the program is busy
    # with it all along.
    sock = socket.create_connection((HOST, port), timeout=5)
    end = time.monotonic() + seconds

    def going():
        return time.monotonic() < end and not (stop_file and os.path.exists(stop_file))
    answers = 0
    first = last = 0.0  # wall-clock times of the first and the last answer
    done = threading.Event()

    def reader():
        nonlocal answers, first, last
        while going():
            try:
                data = sock.recv(1 << 16)
            except OSError:
                break
            if not data:
                break
            lines = data.count(b"\n")
            if lines:
                last = time.time()
                first = first or last
                answers += lines
        done.set()

    thread = threading.Thread(target=reader)
    thread.start()
    batch = b"CHAN? (@0:191)\n" * 100
    sent = 0
    while going() and sent < 2_000_000 and not done.is_set():
        sock.sendall(batch)
        sent += 100
    thread.join(seconds + 5)
    sock.close()
    print(f"sent={sent} answers={answers} first_ms={int(first * 1000)} last_ms={int(last * 1000)}")
    return 0 if answers > 0 else 1


def stream(port, count, seed):
    rng = random.Random(seed)
    channels = [c for c in range(192) if not 8 <= c <= 15]
    lines = [(rng.choice(channels), rng.randint(0, 1)) for _ in range(count)]
    sock = socket.create_connection((HOST, port), timeout=60)
    started = time.monotonic()
    sent = 0
    while sent < count:
        batch = lines[sent:sent + 500]
        sock.sendall(b"".join(b"CHAN %d,(@%d)\n" % (v, c) for c, v in batch))
        sent += len(batch)
    sock.sendall(b"*OPC?\n")
    answer = b""
    while not answer.endswith(b"\n"):
        data = sock.recv(4096)
        if not data:
            break
        answer += data
    took = time.monotonic() - started
    sock.close()
    if answer != b"1\n":
        print(f"no *OPC? answer after {sent} lines: {answer!r}")
        return 1
    final = {}
    for c, v in lines[:sent]:
        final[c] = v
    last = []
    for c, _ in reversed(lines[:sent]):
        if c not in last:
            last.append(c)
        if len(last) == 16:
            break
    print(f"sent={sent} lines_per_s={int(sent / took)} last=" +
          " ".join(f"{c}:{final[c]}" for c in sorted(last)))
    return 0


def limit(port):
    # Clients that send half a line and reset at once, most of them before the program has
    # taken their connection: no answer is owed, so only the close tells the program that they
    # are gone. A close it never saw would count a dead client against the limit for good.
    for _ in range(8):
        s = socket.create_connection((HOST, port), timeout=5)
        s.sendall(b"CHAN 0,(@1")
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()

    def closed_at_once(s):
        try:
            return s.recv(1) == b""
        except ConnectionError:
            return True
        except socket.timeout:
            return False

    # The resets take the program a moment: it is asked again for up to 5 s, which a client
    # counted for good never passes.
    deadline = time.monotonic() + 5
    while True:
        clients = [socket.create_connection((HOST, port), timeout=5) for _ in range(16)]
        answers = []
        for c in clients:
            try:
                c.sendall(b"*OPC?\n")
                answers.append(c.recv(16))
            except OSError:
                answers.append(b"")
        served = sum(a == b"1\n" for a in answers)
        if served == 16 or time.monotonic() > deadline:
            break
        for c in clients:
            c.close()
        time.sleep(0.2)
    print(("ok   " if served == 16 else "FAIL ") +
          f"limit: after eight resets sixteen clients are served ({served} were)")
    extra = socket.create_connection((HOST, port), timeout=5)
    print(("ok   " if closed_at_once(extra) else "FAIL ") + "limit: a seventeenth is closed at once")
    extra.close()
    for c in clients:
        c.close()
    return 0 if served == 16 else 1


def status(port):
    inst = open_instrument(port)
    report = Report()

    def expect(query, want, name, on=None):
        got = (on or inst).query(query)
        report(got == want, f"status: {name}", f"{query!r} answered {got!r}, not {want!r}")

    # How many scripts start: everything cleared, events and the service request enabled.
    inst.write("*RST;*CLS;*ESE 60;*SRE 32")
    expect("*ESR?;*STB?", "0;16", "nothing set after *CLS but MAV, the answer before")
    inst.write("CHAN 2,(@13)")
    expect("*ESR?", "16", "*ESR? after an execution error is EXE")
    expect("*ESR?", "0", "*ESR? clears itself")
    inst.write("FROB")
    expect("*STB?", "100", "*STB? after a command error: queue, ESB, MSS")
    expect("SYST:ERR:ALL?", '-222,"Data out of range;level 2 is outside 0 to 1",'
           '-113,"Undefined header;\'FROB\'"', "SYST:ERR:ALL? in order")
    expect("*STB?", "96", "*STB? once the queue is empty: ESB and MSS stay until *ESR?")
    inst.write("*CLS")
    expect("*STB?;*ESE?;*SRE?", "0;60;32", "*CLS keeps the masks")
    expect("*TST?", "0", "*TST? passes on a good board")
    expect("*OPT?;STAT:QUES:COND?", "0;0", "*OPT? and nothing questionable")
    inst.write("CHAN 0,(@13)")
    learnt = inst.query("*LRN?")
    report(learnt == "BANK 255,(@0,2:23);BANK 223,(@1);CLOC 1,(@0:2);ROUT:SCAN (@);"
           "ROUT:CHAN:DEL 0.01,(@0:191);TRIG:SOUR IMM;TRIG:TIM 1;TRIG:COUN 1", "status: *LRN?",
           learnt)
    inst.write("*RST")
    inst.write(learnt)
    expect("CHAN? (@12:14);SYST:ERR?", '1,0,1;0,"No error"', "*LRN? sent back restores")
    inst.write("*RST")

    # The lock across two connections.
    other = open_instrument(port)
    expect("SYST:LOCK:REQ?", "1", "lock granted to the first connection")
    expect("SYST:LOCK:REQ?", "0", "lock refused to the second", on=other)
    owner = other.query("SYST:LOCK:OWN?")
    report(re.fullmatch(r"127\.0\.0\.1:\d+", owner) is not None,
           "status: the lock's owner is its peer address", owner)
    other.write("CHAN 0,(@1)")
    expect("SYST:ERR?;CHAN? (@1)",
           f'-203,"Command protected;the instrument is locked by {owner}";1',
           "a setting from the second connection is refused, its queries answer", on=other)
    inst.write("CHAN 0,(@1)")
    inst.query("*OPC?")  # two connections' lines are not ordered: this one's line is done first
    expect("CHAN? (@1)", "0", "the owner's setting goes through", on=other)
    inst.close()
    end = time.monotonic() + 5
    got = other.query("SYST:LOCK:OWN?")
    while got != "NONE" and time.monotonic() < end:
        time.sleep(0.05)
        got = other.query("SYST:LOCK:OWN?")
    report(got == "NONE", "status: the lock ends when its connection closes", got)
    expect("SYST:LOCK:REQ?;SYST:LOCK:REL;*RST;CHAN? (@1)", "1;1", "the second may take it",
           on=other)
    other.close()
    return 1 if report.failed else 0


def writes(port, first, count):
    """Labels, each followed by *OPC?, until count are answered or the program is killed; prints
    the number of each write once answered."""
    import socket

    sock = socket.create_connection((HOST, port), timeout=10)
    pending = b""
    try:
        for i in range(first, first + count):
            sock.sendall(f'CHAN:LAB "w{i}",(@{i % 192});*OPC?\n'.encode())
            while b"\n" not in pending:
                chunk = sock.recv(4096)
                if not chunk:
                    return 0
                pending += chunk
            line, pending = pending.split(b"\n", 1)
            if line.strip() != b"1":
                print(f"bad answer {line!r}", flush=True)
                return 1
            print(i, flush=True)
    except OSError:
        pass
    return 0


def main(argv):
    command, port = argv[1], int(argv[2])
    if command == "table":
        return run_table(port, argv[3])
    if command == "send":
        return send(port, argv[3:])
    if command == "flood":
        return flood(port, float(argv[3]), argv[4] if len(argv) > 4 else None)
    if command == "stream":
        return stream(port, int(argv[3]), int(argv[4]))
    if command == "limit":
        return limit(port)
    if command == "status":
        return status(port)
    if command == "writes":
        return writes(port, int(argv[3]), int(argv[4]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
