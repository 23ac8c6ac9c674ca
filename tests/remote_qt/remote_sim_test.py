"""karven-sim on the offscreen platform, driven over TCP: first with pyvisa and its pure-Python
backend, as a test script in a lab would, then with raw sockets for framing, limits, many
clients and clients that misbehave.

    remote_sim_test.py KARVEN_SIM
"""
import socket
import struct
import sys
import tempfile
import time

import pyvisa

from remote_support import Checks, Client, Sim, deadline, offscreen_env

program = sys.argv[1]
c = Checks()


def code(error):
    return error.split(",", 1)[0]


def ask(inst, query):
    """The answer, or the failure as text: a query left unanswered fails its check only."""
    try:
        return inst.query(query)
    except pyvisa.errors.VisaIOError as e:
        return f"<{e.abbreviation}>"
    except OSError as e:
        return f"<{e}>"


def pyvisa_tests(port):
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET")
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    inst.timeout = 5000
    c.check("*IDN? names KARVEN, the board, SIM and the version",
            ask(inst, "*IDN?") == "KARVEN,PCI-DIO24D/H,SIM,1.1.0", ask(inst, "*IDN?"))
    # (command, query, expected answer): each command's effect as the window's state shows it.
    table = [
        ("CHAN 0,(@13)", "CHAN? (@12,13,14)", "1,0,1"),
        ("channel:level on,(@13)", "CHANNEL:LEVEL? (@13)", "1"),
        (":CHAN OFF,(@23:20)", "CHAN? (@19:24)", "1,0,0,0,0,1"),
        ("BANK #HAA,(@0)", "BANK? (@0)", "170"),
        ("BANK #B11011111,(@1)", "CHAN? (@8:15)", "1,1,1,1,1,0,1,1"),
        ("BANK:DATA #Q337,(@2)", "BANK:DATA? (@2)", "223"),
        ("CLOC LOW,(@0)", "CLOC? (@0:2)", "0,1,1"),
        ("CLOCK:LEVEL 0,(@1,2)", "CLOCK:LEVEL? (@2,1,0)", "0,0,0"),
        ("CLOC HIGH,(@0:2)", "CLOC? (@0:2)", "1,1,1"),
        ("*RST", "BANK? (@0:2);CHAN? (@13,20)", "255,255,255;1,1"),
        ("*WAI", "*OPC?", "1"),
        ("CHAN 0,( @ 100 , 101 : 102 )", "CHAN? (@99:103)", "1,0,0,0,1"),
        # Compound lines: a header after ';' starts at the previous one's path.
        ("CHAN:LEV 0,(@29:30);LEV 1,(@30)", "CHAN? (@28:31);LEV? (@29)", "1,0,1,1;0"),
        ("STAT:QUES:ENAB 512;PTR 512;NTR 0", "STAT:QUES:ENAB?;PTR?;NTR?", "512;512;0"),
    ]
    for command, query, expected in table:
        inst.write(command)
        got = ask(inst, query)
        c.check(f"{command} -> {query} = {expected}", got == expected, repr(got))
    c.check("SYSTem:VERSion? is 1999.0", ask(inst, "SYST:VERS?") == "1999.0")
    c.check("no error after good commands", ask(inst, "SYST:ERR?") == '0,"No error"')
    # (bad command, expected code, and the channel that must not change)
    bad = [
        ("CHAN 0,(@13,192)", "-222"),
        ("BANK 256,(@0)", "-222"),
        ("CLOC LOW,(@3)", "-222"),
        ("FROB 1", "-113"),
        ("CHAN 0", "-109"),
        ("CHAN 2,(@13)", "-222"),
        ("CHAN MAYBE,(@13)", "-224"),
        ("BANK ON,(@0)", "-104"),
        ("CHAN 0,(@13),(@14)", "-108"),
    ]
    inst.write("*RST")
    for command, expected in bad:
        inst.write(command)
        error = ask(inst, "SYST:ERR?")
        c.check(f"{command} queues {expected}", code(error) == expected, error)
    c.check("a refused command writes nothing", ask(inst, "CHAN? (@13)") == "1")
    for command, _ in bad[:3]:
        inst.write(command)
    c.check("SYSTem:ERRor:COUNt? counts what waits", ask(inst, "SYST:ERR:COUN?") == "3")
    inst.write("*CLS")
    c.check("*CLS empties the queue", ask(inst, "SYST:ERR:COUN?") == "0")
    for _ in range(40):
        inst.write("FROB")
    count = ask(inst, "SYST:ERR:COUN?")
    errors = [ask(inst, "SYST:ERR?") for _ in range(32)]
    c.check("the queue holds 32 and its newest entry is the overflow",
            count == "32" and code(errors[-1]) == "-350" and code(errors[0]) == "-113",
            f"{count} {errors[0]} {errors[-1]}")
    inst.close()
    rm.close()


def raw_tests(sim):
    port = sim.port
    a = Client(port)
    c.check("CR LF ends a line", a.ask("*OPC?\r") == "1")
    c.check("several queries on one line answer on one line",
            a.ask("*OPC?;:CHAN 0,(@5);CHAN? (@5);*IDN?") == "1;0;KARVEN,PCI-DIO24D/H,SIM,1.1.0")
    a.send("CHAN 1,")
    time.sleep(0.1)
    a.send("(@5);CHA")
    time.sleep(0.1)
    a.send("N? (@5)\n")
    c.check("a line split across sends is one line", a.line() == "1")
    # A line longer than 64 KiB is dropped up to its LF; the connection stays.
    a.send("CHAN 0,(@" + "7," * 40000 + "7)\n")
    c.check("an over-long line is dropped and the next is served", a.ask("CHAN? (@7)") == "1")
    c.check("an over-long line queues -363", code(a.ask("SYST:ERR?")) == "-363")
    a.send(b"\x00\xff\xfe CHAN\x00 0,(@6)\n")
    c.check("NUL and 0xFF bytes cost only an error",
            a.ask("CHAN? (@6)") == "1" and code(a.ask("SYST:ERR?")) != "0")
    a.ask("*CLS;*OPC?")

    # 16 clients at once; the 17th is closed at once; the first 16 all answer.
    clients = [Client(port) for _ in range(15)]
    c.check("16 clients at once all answer",
            all(x.ask("*OPC?") == "1" for x in clients + [a]))
    extra = Client(port)
    try:
        extra.socket.settimeout(2)
        closed = extra.socket.recv(100) == b""
    except (ConnectionResetError, socket.timeout) as e:
        closed = isinstance(e, ConnectionResetError)
    c.check("the 17th client is closed at once", closed)
    extra.close()
    for x in clients:
        x.close()
    time.sleep(0.2)
    late = Client(port)
    c.check("a place freed is taken again", late.ask("*OPC?") == "1")
    late.close()

    # Errors are per connection.
    b = Client(port)
    b.send("FROB\n")
    b.ask("*OPC?")
    c.check("each connection has its own error queue",
            a.ask("SYST:ERR:COUN?") == "0" and b.ask("SYST:ERR:COUN?") == "1")
    b.close()

    # A reset in the middle of a line: the half line does nothing.
    r = Client(port)
    r.send("CHAN 0,(@40")
    time.sleep(0.1)
    r.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    r.close()
    time.sleep(0.2)
    c.check("a reset mid-line costs only that client", sim.alive() and a.ask("CHAN? (@40)") == "1")

    # A client that asks and never reads: dropped once its answers pile up. Whether it was
    # dropped is read from its socket's TCP state, never from its data (reading would drain
    # the answers). Bounded in lines and time.
    slow = socket.socket()
    slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    slow.connect(("127.0.0.1", port))
    slow.settimeout(0.2)
    line = b"CHAN? (@0:191)\n" * 1000  # about 384 KB of answers
    more = deadline(30)
    sent = 0
    dropped = False
    while more() and not dropped:
        if sent < 200:
            try:
                slow.sendall(line)
                sent += 1
            except socket.timeout:
                pass
            except (BrokenPipeError, ConnectionResetError):
                dropped = True
        else:
            time.sleep(0.1)
        state = slow.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 8)[0]
        dropped = dropped or state in (7, 8)  # TCP_CLOSE after a reset, CLOSE_WAIT after a FIN
    slow.close()
    c.check(f"a client that never reads is dropped (after {sent} x 1000 queries)", dropped)
    c.check("the program lives on and serves the others", sim.alive() and a.ask("*OPC?") == "1")

    # Many queries and a close without reading: the answers go to a closed socket.
    for _ in range(20):
        q = Client(port)
        q.send("*IDN?\n" * 2000)
        q.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        q.close()
    time.sleep(0.5)
    c.check("answers to a peer that went away do not end the program",
            sim.alive() and a.ask("*OPC?") == "1")

    # Idle and half-open connections hold up nobody.
    idle = [Client(port) for _ in range(5)]
    idle[0].send("CHAN 1,(@")
    start = time.monotonic()
    ok = a.ask("*OPC?") == "1"
    c.check("idle and half-sent connections hold up nobody",
            ok and time.monotonic() - start < 0.5)
    for x in idle:
        x.close()
    a.close()


def scan_exclusion_tests():
    """A scan beside exclusion group 1 of channels 3 and 50, channel 50 at 0 outside the list:
    INIT is refused before anything moves; a group defined by another client while a scan runs
    ends the scan before the step that would break it. The groups go to a setups file in a
    folder of the test's own."""
    with tempfile.TemporaryDirectory(prefix="karven-scan-exclusion-") as config:
        env = offscreen_env()
        env["XDG_CONFIG_HOME"] = config
        with Sim(program, env) as sim:
            owner, other = Client(sim.port), Client(sim.port)
            other.ask("ROUT:EXCL:DEF 1,(@3,50);CHAN 0,(@1,50);*OPC?")
            refused = owner.ask("ROUT:SCAN (@1,3);INIT;SYST:ERR?")
            c.check("INIT of a scan whose step would break a group is refused",
                    refused.startswith('-221,"Settings conflict;Channels 3 and 50 of exclusion '
                                       "group 1 would be at level 0 together at the scan's step "
                                       'on channel 3'), refused)
            levels = owner.ask("STAT:OPER:COND?;CHAN? (@1,3,50)")
            c.check("and nothing moved", levels == "0;0,1,0", levels)
            other.ask("ROUT:EXCL:DEL 1;*OPC?")
            owner.ask("ROUT:SCAN (@1,3);ROUT:CHAN:DEL 0.3,(@1);TRIG:COUN INF;INIT;*ESR?")
            defined = other.ask("ROUT:EXCL:DEF 1,(@3,50);SYST:ERR?")
            c.check("another client defines the group while the scan runs",
                    defined == '0,"No error"', defined)
            start = time.monotonic()
            done = owner.ask("*OPC?")
            c.check("the scan ends at the step the group refuses",
                    done == "1" and time.monotonic() - start < 2, done)
            ended = owner.ask("SYST:ERR?;STAT:OPER:COND?;CHAN? (@1,3,50)")
            c.check("its owner finds why, every list channel at 1",
                    ended == '-221,"Settings conflict;Channels 3 and 50 of exclusion group 1 '
                             'would be at level 0 together; the scan ended before its step on '
                             'channel 3";0;1,1,0', ended)
            c.check("karven-sim still runs after the refused scans", sim.alive())
            owner.close()
            other.close()


with Sim(program, offscreen_env()) as sim:
    c.check("prints the listening line", sim.line.startswith("KARVEN listens"))
    pyvisa_tests(sim.port)
    raw_tests(sim)
    c.check("karven-sim still runs at the end", sim.alive())
scan_exclusion_tests()
sys.exit(c.finish())
