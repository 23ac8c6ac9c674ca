"""Saved setups and channel labels of real karven-sim processes, over the raw socket: a round
trip across a restart and --recall, SIGKILL at random moments during 2,000 writes, a full file
system, a read-only folder and a folder that cannot be made, two programs on one file.

    setups_test.py KARVEN_SIM
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from remote_support import Checks, Client, Sim, deadline, offscreen_env

program = sys.argv[1]
c = Checks()
random.seed(31)


def env_for(config):
    env = offscreen_env()
    env["XDG_CONFIG_HOME"] = config
    return env


def read(path):
    with open(path, "rb") as f:
        return f.read()


def ask(client, line):
    return client.ask(line)


def errors(client):
    return client.ask("SYST:ERR:ALL?")


LABEL = re.compile(r'^label (\d+) "((?:[^"]|"")*)"$')
SETUP = re.compile(r'^setup (\d) "((?:[^"]|"")*)" (BANK .*)$')


def parse(data):
    """The file as the program writes it: (setups {n: learn line}, labels {channel: text});
    raises ValueError for anything else."""
    text = data.decode("ascii")
    if not text.endswith("\n"):
        raise ValueError("the last line does not end")
    lines = text.split("\n")[:-1]
    if lines[0] != "KARVEN setups 1":
        raise ValueError(f"first line {lines[0]!r}")
    setups, labels = {}, {}
    for line in lines[1:]:
        if m := LABEL.match(line):
            labels[int(m.group(1))] = m.group(2).replace('""', '"')
        elif m := SETUP.match(line):
            setups[int(m.group(1))] = m.group(3)
        else:
            raise ValueError(f"line {line!r}")
    return setups, labels


def round_trip(config):
    file = os.path.join(config, "karven", "SIM.setups")
    with Sim(program, env_for(config)) as sim:
        client = Client(sim.port)
        c.check("no file before the first write", not os.path.exists(file))
        client.send("BANK 90,(@0:23);CHAN 0,(@37);CLOC 0,(@1)\n")
        learnt = ask(client, "*LRN?")
        answer = ask(client, '*SAV 3;MEM:STAT:NAME 3,"Bench A";CHAN:LAB "DUT power",(@37);*OPC?')
        c.check("*SAV, a name and a label answer *OPC?", answer == "1", answer)
        c.check("the file is there once answered", os.path.exists(file))
        client.send("*RST\n")
        c.check("*RST leaves setups and labels",
                ask(client, "MEM:STAT:CAT?;CHAN:LAB? (@37)") == '3,"Bench A";"DUT power"')
        c.check("no error", errors(client) == '0,"No error"')
        client.close()
    data = read(file)
    c.check("the file is plain text with a version line and the *LRN? line",
            data.decode().startswith("KARVEN setups 1\n") and
            f'setup 3 "Bench A" {learnt}\n'.encode() in data and
            b'label 37 "DUT power"\n' in data, data)
    with Sim(program, env_for(config)) as sim:
        client = Client(sim.port)
        c.check("after a restart the labels and names are there",
                ask(client, "CHAN:LAB? (@36:37);MEM:STAT:NAME? 3") == '"","DUT power";"Bench A"')
        c.check("the restart starts as always", ask(client, "BANK? (@0)") == "255")
        c.check("*RCL 3 puts the setup back", ask(client, "*RCL 3;*LRN?") == learnt)
        c.check("reading changed nothing on disk", read(file) == data)
        client.close()
    with Sim(program, env_for(config), args=("--remote=0", "--recall=3")) as sim:
        client = Client(sim.port)
        c.check("--recall=3 after a normal start", ask(client, "*LRN?") == learnt)
        client.close()
    return learnt


def two_programs(config):
    """Two karven-sim share SIM.setups: neither loses the other's writes."""
    with Sim(program, env_for(config)) as first, Sim(program, env_for(config)) as second:
        a, b = Client(first.port), Client(second.port)
        ask(a, "MEM:STAT:CAT?")  # both have read the file
        ask(b, "MEM:STAT:CAT?")
        for n in range(20):
            ask(a, f'CHAN:LAB "a{n}",(@{100 + n});*OPC?')
            ask(b, f'CHAN:LAB "b{n}",(@{150 + n});*OPC?')
        ask(b, "*SAV 8;*OPC?")
        _, labels = parse(read(os.path.join(config, "karven", "SIM.setups")))
        c.check("two programs on one file keep each other's writes",
                all(labels.get(100 + n) == f"a{n}" and labels.get(150 + n) == f"b{n}"
                    for n in range(20)) and labels.get(37) == "DUT power", labels)
        a.close()
        b.close()


def kill_during_writes(config, count=2000, seconds=150):
    """SIGKILL at random moments while every write is followed by *OPC?: after each kill the
    file reads and holds every write that was answered."""
    file = os.path.join(config, "karven", "SIM.setups")
    answered_labels, answered_setups = {}, {}
    kills = 0
    bad = []
    sent = 0
    more = deadline(seconds)
    while sent < count and more():
        sim = Sim(program, env_for(config))
        client = Client(sim.port)
        killer = threading.Timer(random.uniform(0.02, 0.3),
                                 lambda p=sim.process: p.send_signal(signal.SIGKILL))
        killer.start()
        in_flight = None
        try:
            while sent < count:
                i = sent
                if i % 3 == 2:
                    n, value = i % 10, i % 255
                    in_flight = ("setup", n, value)
                    line = f"BANK {value},(@0);*SAV {n};*OPC?"
                else:
                    channel = (i * 7) % 192
                    in_flight = ("label", channel, f"w{i}")
                    line = f'CHAN:LAB "w{i}",(@{channel});*OPC?'
                if client.ask(line) != "1":
                    bad.append(f"command {i} answered wrongly")
                kind, key, value = in_flight
                (answered_setups if kind == "setup" else answered_labels)[key] = value
                in_flight = None
                sent += 1
        except (ConnectionError, OSError):
            pass
        killer.cancel()
        sim.process.kill()
        sim.process.wait()
        client.close()
        if in_flight is not None:
            kills += 1
        if not os.path.exists(file) and not answered_labels and not answered_setups:
            continue  # killed before its first write was answered: nothing to hold yet
        try:
            setups, labels = parse(read(file))
        except (OSError, ValueError, UnicodeDecodeError) as e:
            bad.append(f"after kill {kills} the file does not read: {e}")
            break
        for channel, text in answered_labels.items():
            if labels.get(channel) != text and not (
                    in_flight and in_flight[0] == "label" and in_flight[1] == channel and
                    labels.get(channel) == in_flight[2]):
                bad.append(f"after kill {kills} label {channel} is {labels.get(channel)!r}, "
                           f"answered {text!r}")
        for n, value in answered_setups.items():
            got = setups.get(n, "")
            ok = got.startswith(f"BANK {value},(@0)") or got.startswith(f"BANK {value},(@0,")
            flight = in_flight and in_flight[0] == "setup" and in_flight[1] == n and (
                got.startswith(f"BANK {in_flight[2]},(@0)") or
                got.startswith(f"BANK {in_flight[2]},(@0,"))
            if not ok and not flight:
                bad.append(f"after kill {kills} setup {n} is {got!r}, answered BANK {value}")
        if in_flight is not None:
            # What the file holds now is what the next check counts as answered.
            kind, key, value = in_flight
            if kind == "label" and labels.get(key) == value:
                answered_labels[key] = value
            if kind == "setup" and setups.get(n := key, "").startswith(f"BANK {value},(@0"):
                answered_setups[key] = value
        if len(bad) > 5:
            break
    leftovers = [n for n in os.listdir(os.path.dirname(file)) if ".bad-" in n]
    c.check(f"{sent} writes, {kills} kills: the file reads and holds every answered write",
            sent == count and kills >= 5 and not bad and not leftovers,
            f"(sent {sent}, kills {kills}; {bad[:5]}; {leftovers})")
    with Sim(program, env_for(config)) as sim:
        client = Client(sim.port)
        got = ask(client, "CHAN:LAB? (@0:191)")
        expected = ",".join('"' + answered_labels.get(ch, "") + '"' for ch in range(192))
        c.check("the program reads what the kills left", got == expected)
        client.close()


def mount_tmpfs(where, size):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0755", "tmpfs",
                           where], capture_output=True).returncode == 0


def umount(where):
    subprocess.run(["umount", "-l", where], capture_output=True)


def refused_write(config, spoil, reason, name):
    """A write that the folder refuses: -250 with the system's reason, the old file
    byte-identical, and *RCL still gives the old setup."""
    file = os.path.join(config, "karven", "SIM.setups")
    with Sim(program, env_for(config)) as sim:
        client = Client(sim.port)
        client.send("BANK 17,(@0:23)\n")
        old = ask(client, '*SAV 0;CHAN:LAB "old",(@5);*LRN?')
        before = read(file)
        spoil()
        client.send("BANK 99,(@0:23)\n")
        got = ask(client, '*SAV 0;CHAN:LAB "new",(@5);*OPC?')
        errs = errors(client)
        c.check(f"{name}: the commands answer, each with -250 and the reason",
                got == "1" and errs.count("-250,") == 2 and reason in errs, errs)
        c.check(f"{name}: the old file byte-identical", read(file) == before)
        c.check(f"{name}: recall still gives the old setup and label",
                ask(client, "*RCL 0;*LRN?;CHAN:LAB? (@5)") == old + ';"old"')
        client.close()


def full_and_read_only(base):
    where = os.path.join(base, "small")
    os.makedirs(where)
    if not mount_tmpfs(where, "256k"):
        print("SKIP a full file system and a read-only folder: mount is not allowed here")
        return
    try:
        def fill():
            fd = os.open(os.path.join(where, "filler"), os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                while os.write(fd, b"\0" * 4096) > 0:
                    pass
            except OSError:
                pass
            os.close(fd)
        refused_write(where, fill, "No space left on device", "a full file system")
        os.remove(os.path.join(where, "filler"))
        refused_write(where, lambda: subprocess.run(["mount", "-o", "remount,ro", where],
                                                    check=True),
                      "Read-only file system", "a read-only folder")
    finally:
        umount(where)


def no_folder(base):
    blocker = os.path.join(base, "a-file")
    with open(blocker, "w") as f:
        f.write("not a folder\n")
    with Sim(program, env_for(blocker)) as sim:
        client = Client(sim.port)
        client.send("*SAV 1\n")
        errs = errors(client)
        c.check("no folder and none can be made: -250 naming it",
                errs.startswith('-250,"Mass storage error;cannot make the folder ' + blocker)
                and "Not a directory" in errs, errs)
        c.check("and nothing is kept", ask(client, "MEM:STAT:CAT?") == '""')
        client.close()


base = tempfile.mkdtemp(prefix="karven-setups-")
try:
    started = time.monotonic()
    round_trip(os.path.join(base, "trip"))
    two_programs(os.path.join(base, "trip"))
    kill_during_writes(os.path.join(base, "kill"))
    full_and_read_only(base)
    no_folder(base)
    print(f"({time.monotonic() - started:.1f} s)")
finally:
    shutil.rmtree(base, ignore_errors=True)
sys.exit(c.finish())
