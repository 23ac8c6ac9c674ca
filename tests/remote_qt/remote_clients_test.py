"""karven-sim on the offscreen platform, driven by two real clients of test benches over
loopback: PyMeasure's Instrument through its VISA adapter on pyvisa's pure-Python backend, and
lxi-tools' raw mode, a C client of its own. Each lxi call is a connection of its own.

    remote_clients_test.py KARVEN_SIM
"""
import random
import re
import shutil
import subprocess
import sys
import time

from pymeasure.instruments import Instrument
from pymeasure.instruments.validators import strict_discrete_set

from remote_support import Checks, Sim, deadline, offscreen_env

program = sys.argv[1]
c = Checks()
IDN = "KARVEN,PCI-DIO24D/H,SIM,1.1.0"


class Karven(Instrument):
    """KARVEN as a bench script would describe it, with channel 13's level as a property."""

    channel13 = Instrument.control(
        "CHAN? (@13)", "CHAN %d,(@13)", "the level of channel 13, 0 or 1",
        validator=strict_discrete_set, values=[0, 1], cast=int)

    def __init__(self, port):
        super().__init__(f"TCPIP0::127.0.0.1::{port}::SOCKET", "KARVEN", visa_library="@py",
                         read_termination="\n", write_termination="\n", timeout=5000)

    def measured(self, name):
        """PyMeasure's own status and complete. Debian's PyMeasure 0.9 keeps them as property
        objects on the instance, so their getters are called here as a property would call them."""
        value = getattr(self, name)
        return value.fget(self) if isinstance(value, property) else value


def lxi(port, command):
    """lxi scpi in raw mode: its answer line, or the failure."""
    try:
        done = subprocess.run(["lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", str(port),
                               "-t", "3", command], capture_output=True, text=True, timeout=15)
    except subprocess.TimeoutExpired:
        return "<lxi did not finish>"
    if done.returncode != 0:
        return f"<lxi exit {done.returncode}: {done.stderr.strip()}>"
    return done.stdout.strip()


def pymeasure_tests(port):
    inst = Karven(port)
    c.check("id", inst.id == IDN, repr(inst.id))
    inst.clear()
    c.check("status after clear() is 0", inst.measured("status") == 0, repr(inst.measured("status")))
    c.check("complete is 1", inst.measured("complete") == 1, repr(inst.measured("complete")))
    inst.reset()
    c.check("channel13 after reset() is 1", inst.channel13 == 1, repr(inst.channel13))
    inst.channel13 = 0
    c.check("channel13 = 0 reaches the window", inst.ask("CHAN? (@12:14)").strip() == "1,0,1")
    c.check("channel13 reads 0", inst.channel13 == 0, repr(inst.channel13))
    # An execution error: the queue's bit, then ESB and MSS once their masks are set.
    inst.write("CHAN 2,(@13)")
    c.check("status after an error: error queue bit", inst.measured("status") == 4,
            repr(inst.measured("status")))
    inst.write("*ESE 16;*SRE 32")
    c.check("status with *ESE 16;*SRE 32: queue, ESB and MSS", inst.measured("status") == 100,
            repr(inst.measured("status")))
    inst.clear()
    c.check("clear() empties the status byte", inst.measured("status") == 0,
            repr(inst.measured("status")))
    c.check("clear() keeps the masks", inst.ask("*ESE?;*SRE?").strip() == "16;32")
    c.check("clear() emptied the queue", inst.ask("SYST:ERR:ALL?").strip() == '0,"No error"')
    inst.reset()
    c.check("reset() puts channel13 back", inst.channel13 == 1, repr(inst.channel13))
    inst.adapter.connection.close()


def learn_round_trip(port):
    inst = Karven(port)
    rng = random.Random(19)
    ok = True
    for _ in range(5):
        line = ";".join(f"BANK {rng.choice([0, 255, 0x5A, rng.randrange(256)])},(@{b})"
                        for b in range(24))
        line += ";" + ";".join(f"CLOC {rng.randrange(2)},(@{l})" for l in range(3))
        inst.write(line)
        levels = inst.ask("BANK? (@0:23);CLOC? (@0:2)").strip()
        learnt = inst.ask("*LRN?").strip()
        inst.write("*RST")
        inst.write(learnt)
        again = inst.ask("BANK? (@0:23);CLOC? (@0:2)").strip()
        if again != levels:
            ok = False
            c.check("*LRN? sent back restores the levels", False, f"{learnt!r}: {again} != {levels}")
    c.check("*LRN? after random levels, sent back after *RST, restores every bank and line", ok)
    c.check("no error from the round trips", inst.ask("SYST:ERR:ALL?").strip() == '0,"No error"')
    inst.write("*RST")
    inst.adapter.connection.close()


def lxi_tests(port):
    c.check("lxi: *IDN?", lxi(port, "*IDN?") == IDN, lxi(port, "*IDN?"))
    c.check("lxi: a new connection's *ESR? has PON", lxi(port, "*ESR?") == "128")
    got = lxi(port, "CHAN 2,(@1);*ESR?;*ESR?;*STB?")
    c.check("lxi: *ESR? after an execution error, cleared by the reading; *STB? queue and MAV",
            got == "144;0;20", got)
    got = lxi(port, "*OPT?;*TST?;STAT:QUES:COND?")
    c.check("lxi: *OPT?, *TST? passes, nothing questionable", got == "0;0;0", got)
    got = lxi(port, "CHAN 0,(@13);*LRN?")
    c.check("lxi: *LRN?", got == "BANK 255,(@0,2:23);BANK 223,(@1);CLOC 1,(@0:2);ROUT:SCAN (@);"
            "ROUT:CHAN:DEL 0.01,(@0:191);TRIG:SOUR IMM;TRIG:TIM 1;TRIG:COUN 1", got)
    lxi(port, "*RST;*OPC?")


def lock_tests(port):
    owner = Karven(port)
    c.check("lock: granted to a free instrument", owner.ask("SYST:LOCK:REQ?").strip() == "1")
    named = lxi(port, "SYST:LOCK:OWN?")
    c.check("lock: the owner is named by its peer address",
            re.fullmatch(r"127\.0\.0\.1:\d+", named) is not None, named)
    got = lxi(port, "SYST:LOCK:REQ?;CLOC 0,(@0);CLOC? (@0);SYST:ERR?;STAT:OPER:COND?")
    c.check("lock: another client is refused, its queries answer",
            got == f'0;1;-203,"Command protected;the instrument is locked by {named}";256', got)
    owner.write("CLOC 0,(@0)")
    c.check("lock: the owner's commands go through", owner.ask("CLOC? (@0)").strip() == "0")
    owner.adapter.connection.close()
    until = deadline(5)
    got = lxi(port, "SYST:LOCK:OWN?")
    while got != "NONE" and until():
        time.sleep(0.05)
        got = lxi(port, "SYST:LOCK:OWN?")
    c.check("lock: ends when its connection closes", got == "NONE", got)
    got = lxi(port, "*RST;CLOC? (@0);SYST:ERR?")
    c.check("lock: the instrument takes others' commands again", got == '1;0,"No error"', got)


def main():
    if shutil.which("lxi") is None:
        print("FAIL lxi-tools is not installed")
        return 1
    with Sim(program, env=offscreen_env()) as sim:
        pymeasure_tests(sim.port)
        learn_round_trip(sim.port)
        lxi_tests(sim.port)
        lock_tests(sim.port)
        c.check("karven-sim still runs", sim.alive())
    return c.finish()


sys.exit(main())
