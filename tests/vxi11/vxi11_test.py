"""karven-sim --vxi11 against VXI-11's clients and the portmapper.

    vxi11_test.py KARVEN_SIM              the machine's rpcbind (started here if none runs)
    vxi11_test.py --private KARVEN_SIM    inside a network namespace of its own: no portmapper,
                                          so karven-sim answers port 111 itself

Every client talks to 127.0.0.1 only. Exit 77 when a tool is missing.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "remote_qt"))
sys.path.insert(0, here)
from portmap_client import PMAP, accepts, core_port, dead_port, register, rpc_call  # noqa: E402
from remote_support import (LISTENING, Checks, Client, close_window, deadline,  # noqa: E402
                            offscreen_env)

import pyvisa  # noqa: E402
from pyvisa_py.protocols import vxi11  # noqa: E402

private = sys.argv[1] == "--private"
program = sys.argv[-1]
c = Checks()

RESOURCE = "TCPIP0::127.0.0.1::inst0::INSTR"
SERVES = "KARVEN serves VXI-11 as TCPIP::127.0.0.1::inst0::INSTR"
NO_PORTMAPPER = "VXI-11 needs a portmapper on this machine: install and start rpcbind."


# --- karven-sim --------------------------------------------------------------------------------

class Program:
    """karven-sim with its output lines collected; stopped on exit."""

    def __init__(self, args, env=None, wait_for=SERVES, seconds=20):
        self.process = subprocess.Popen([program, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env or offscreen_env(),
                                        text=True)
        self.out, self.err = [], []
        for stream, lines in ((self.process.stdout, self.out), (self.process.stderr, self.err)):
            threading.Thread(target=self._drain, args=(stream, lines), daemon=True).start()
        more = deadline(seconds)
        while more() and not any(wait_for in line for line in self.out + self.err):
            if self.process.poll() is not None:
                break
            time.sleep(0.05)

    @staticmethod
    def _drain(stream, lines):
        for line in stream:
            lines.append(line.rstrip("\n"))

    def serves_raw(self):
        """Whether its raw socket answers *IDN? as KARVEN."""
        port = self.raw_port()
        if port is None:
            return False
        raw = Client(port)
        try:
            return raw.ask("*IDN?").startswith("KARVEN,")
        finally:
            raw.close()

    def raw_port(self):
        for line in self.out:
            match = LISTENING.match(line)
            if match:
                return int(match.group(1))
        return None

    def terminate(self, seconds=10):
        """SIGTERM; the exit status, None when it did not end in time."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def code(error):
    return error.split(",", 1)[0]


def expect_visa_error(action):
    """The VISA status code that action raised, or None."""
    try:
        action()
    except pyvisa.errors.VisaIOError as e:
        return e.error_code
    return None


def open_resource(rm):
    inst = rm.open_resource(RESOURCE)
    inst.read_termination = inst.write_termination = "\n"
    inst.timeout = 5000
    return inst


# --- Cases -------------------------------------------------------------------------------------

def pyvisa_cases(rm):
    inst = open_resource(rm)
    c.check("pyvisa: *IDN? over VXI-11", inst.query("*IDN?") == "KARVEN,PCI-DIO24D/H,SIM,1.1.0")
    inst.write("CHAN 0,(@13)")
    c.check("pyvisa: a channel set and queried", inst.query("CHAN? (@13,12)") == "0,1")
    c.check("pyvisa: no error after good commands", inst.query("SYST:ERR?") == '0,"No error"')
    got = inst.query("STAT:QUES:ENAB 512;PTR 512;NTR 0;ENAB?;PTR?;NTR?;:STAT:QUES:ENAB 0")
    c.check("pyvisa: a compound line follows its header path", got == "512;512;0", repr(got))
    # The status byte without a query: bit 2 after an error, bit 4 while an answer waits.
    inst.write("CHAN 2,(@13)")
    stb = inst.read_stb()
    c.check("read_stb after an error: error queue bit 2", stb & 4 == 4 and stb & 16 == 0, str(stb))
    error = inst.query("SYST:ERR?")
    c.check("read_stb: the error is in the queue", code(error) == "-222", error)
    c.check("read_stb after the queue is read: 0", inst.read_stb() == 0)
    inst.write("CHAN? (@13)")
    stb = inst.read_stb()
    c.check("read_stb with a query left unread: MAV bit 4", stb & 16 == 16, str(stb))
    c.check("read_stb does not take the answer", inst.read() == "0")
    c.check("read_stb once the answer is read: MAV clear", inst.read_stb() & 16 == 0)
    # Device clear drops an answer that waits; the error queue stays.
    inst.write("BOGUS")
    inst.write("*IDN?")
    inst.clear()
    c.check("clear(): MAV clear", inst.read_stb() & 16 == 0)
    c.check("clear(): the next query gets its own answer", inst.query("CLOC? (@0)") == "1")
    c.check("clear(): the error queue stays", code(inst.query("SYST:ERR?")) == "-113")
    # A read with nothing to answer comes back at once with a timeout and -420.
    inst.timeout = 2000
    started = time.monotonic()
    error = expect_visa_error(inst.read)
    took = time.monotonic() - started
    inst.timeout = 5000
    c.check("a read with nothing to answer: a timeout at once, not after 2 s",
            error == pyvisa.constants.StatusCode.error_timeout and took < 1.5,
            f"({error}, {took:.2f} s)")
    c.check("a read with nothing to answer queues -420", code(inst.query("SYST:ERR?")) == "-420")
    # Each link is a session of its own.
    other = open_resource(rm)
    other.write("BOGUS")
    c.check("links have their own error queues",
            inst.query("SYST:ERR?") == '0,"No error"' and code(other.query("SYST:ERR?")) == "-113")
    inst.write("CHAN 1,(@13)")
    c.check("links share the one instrument", other.query("CHAN? (@13)") == "1")
    other.close()
    inst.close()


def lock_cases(rm, raw_port):
    holder = open_resource(rm)
    second = open_resource(rm)
    holder.lock_excl()
    # pyvisa-py asks without the wait flag, so the write fails at once (pyvisa-py reports every
    # write error as an I/O error; the raw client below sees the error 11 itself).
    started = time.monotonic()
    error = expect_visa_error(lambda: second.write("CHAN 0,(@14)"))
    took = time.monotonic() - started
    c.check("lock_excl: a second resource's write fails at once",
            error is not None and took < 1.0, f"({error}, {took:.2f} s)")
    c.check("lock_excl: the refused write changed nothing", holder.query("CHAN? (@14)") == "1")
    c.check("lock_excl: the holder still writes", holder.write("CHAN 0,(@14)") > 0
            and holder.query("CHAN? (@14)") == "0")
    raw = Client(raw_port)
    raw.send("CHAN 1,(@14)\n")
    c.check("lock_excl: a raw connection's setting command gives -203",
            code(raw.ask("SYST:ERR?")) == "-203" and holder.query("CHAN? (@14)") == "0")
    c.check("lock_excl: SYST:LOCK:OWN? names no raw peer", raw.ask("SYST:LOCK:OWN?") != "NONE")
    # With the wait flag a write waits up to its lock timeout: in vain while the lock is held.
    core = vxi11.CoreClient("127.0.0.1")
    error, link, _, _ = core.create_link(7, 0, 0, "inst0")
    c.check("a raw VXI-11 client links", error == 0, str(error))
    started = time.monotonic()
    error, _ = core.device_write(link, 1000, 400, vxi11.OP_FLAG_WAIT_BLOCK | vxi11.OP_FLAG_END,
                                 b"CHAN 1,(@15)\n")
    took = time.monotonic() - started
    c.check("a waiting write gives error 11 after its lock timeout (400 ms)",
            error == 11 and 0.3 < took < 3.0, f"(error {error}, {took:.2f} s)")
    # ... and successfully once the holder gives the lock up meanwhile.
    threading.Timer(0.3, holder.unlock).start()
    started = time.monotonic()
    error, _ = core.device_write(link, 1000, 5000, vxi11.OP_FLAG_WAIT_BLOCK | vxi11.OP_FLAG_END,
                                 b"CHAN 0,(@15)\n")
    took = time.monotonic() - started
    c.check("a waiting write goes through once the lock is given up",
            error == 0 and 0.2 < took < 4.0 and second.query("CHAN? (@15)") == "0",
            f"(error {error}, {took:.2f} s)")
    core.destroy_link(link)
    core.close()
    # A lock ends with its resource.
    holder = open_resource(rm)
    holder.lock_excl()
    c.check("a held lock refuses the others",
            expect_visa_error(lambda: second.write("CHAN 1,(@15)")) is not None)
    holder.close()
    c.check("closing the holder's resource gives the lock up",
            expect_visa_error(lambda: second.write("CHAN 1,(@15)")) is None
            and second.query("CHAN? (@15)") == "1")
    raw.send("CHAN 1,(@14)\n")
    c.check("... for raw connections too", code(raw.ask("SYST:ERR?")) == "0"
            and raw.ask("CHAN? (@14)") == "1")
    raw.close()
    second.close()


def lxi_case():
    if not shutil.which("lxi"):
        c.check("lxi-tools installed", False)
        return
    done = subprocess.run(["lxi", "scpi", "-a", "127.0.0.1", "-t", "5", "*IDN?"],
                          capture_output=True, text=True, timeout=20)
    c.check("lxi scpi over VXI-11 (its default mode): *IDN?",
            done.returncode == 0 and done.stdout.strip() == "KARVEN,PCI-DIO24D/H,SIM,1.1.0",
            f"(exit {done.returncode}: {done.stdout!r} {done.stderr!r})")


def links_case():
    """Sixteen links at once, each its own session, then all gone."""
    cores = [vxi11.CoreClient("127.0.0.1") for _ in range(4)]
    links = []
    for i in range(16):
        core = cores[i % 4]
        error, link, _, _ = core.create_link(100 + i, 0, 0, "inst0")
        links.append((core, link, error))
    ok = all(error == 0 for _, _, error in links)
    for i, (core, link, _) in enumerate(links):
        line = f"CHAN {i % 2},(@{100 + i});*OPC?\n".encode()
        core.device_write(link, 1000, 0, vxi11.OP_FLAG_END, line)
    answers = [core.device_read(link, 100, 1000, 0, 0, 0)[2] for core, link, _ in links]
    c.check("sixteen links at once each answer their own query",
            ok and all(a == b"1\n" for a in answers), str(answers[:3]))
    error, _, _, _ = cores[0].create_link(1, 0, 0, "inst1")
    c.check("create_link of another device name: error 3", error == 3, str(error))
    for core, link, _ in links:
        core.destroy_link(link)
    for core in cores:
        core.close()


def registered_while_running(sim, name):
    port = core_port()
    c.check(f"{name}: the core channel is registered and accepts", bool(port) and accepts(port),
            f"(port {port})")
    return port


def normal_end_case():
    """The window closed as the operator closes it: the registration goes with the program."""
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        c.check("Xvfb and xdotool for the window's close", False)
        return
    with tempfile.TemporaryFile() as display_file:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(display_file.fileno()), "-screen", "0",
                                 "1280x800x24", "-nolisten", "tcp", "-noreset"],
                                pass_fds=(display_file.fileno(),), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            more = deadline(10)
            number = b""
            while more() and not number.endswith(b"\n"):
                display_file.seek(0)
                number = display_file.read()
                time.sleep(0.05)
            env = dict(os.environ, DISPLAY=":" + number.decode().strip(), QT_QPA_PLATFORM="xcb")
            with Program(["--vxi11"], env=env) as sim:
                registered_while_running(sim, "on a display")
                window = None
                more = deadline(10)
                while more() and not window:
                    found = subprocess.run(["xdotool", "search", "--pid", str(sim.process.pid),
                                            "--name", "^C=[01]+$"], capture_output=True, text=True,
                                           env=env).stdout.split()
                    window = int(found[0]) if found else None
                    time.sleep(0.1)
                c.check("on a display: KARVEN's window found", window is not None)
                if window:
                    c.check("on a display: the close reaches the window",
                            close_window(env["DISPLAY"], window))
                try:
                    status = sim.process.wait(10)
                except subprocess.TimeoutExpired:
                    status = None
                c.check("closing the window ends the program normally", status == 0, str(status))
                c.check("after the program's normal end the registration is gone", core_port() == 0,
                        f"(port {core_port()})")
        finally:
            xvfb.terminate()
            xvfb.wait()


def machine_portmapper_cases():
    rm = pyvisa.ResourceManager("@py")
    with Program(["--vxi11", "--remote=0"]) as sim:
        c.check("--vxi11 --remote=0: both lines printed",
                SERVES in sim.out and sim.raw_port() is not None, str(sim.out + sim.err))
        port = registered_while_running(sim, "rpcbind")
        if shutil.which("rpcinfo"):
            listed = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True,
                                    text=True, timeout=10).stdout
            c.check("rpcinfo -p lists the core channel",
                    re.search(rf"^\s*395183\s+1\s+tcp\s+{port}\b", listed, re.M) is not None,
                    listed)
        pyvisa_cases(rm)
        lock_cases(rm, sim.raw_port())
        lxi_case()
        links_case()
        # A second one finds the live one and serves raw sockets alone.
        with Program(["--vxi11", "--remote=0"], wait_for="Another KARVEN") as second:
            said = [line for line in second.err if "Another KARVEN" in line]
            c.check("a second --vxi11 names the live one's port",
                    said == [f"karven-sim: Another KARVEN serves VXI-11 on this machine (its core "
                             f"channel is port {port}); this one goes on without VXI-11."],
                    str(second.err))
            c.check("the second one prints no VXI-11 line", SERVES not in second.out)
            c.check("the second one serves raw sockets", second.serves_raw())
            c.check("the second one leaves the registration alone", core_port() == port)
            c.check("the second one ends on SIGTERM, its error box open", second.terminate() == 0)
            c.check("... and the first one's registration stays", core_port() == port)
        status = sim.terminate()
        c.check("SIGTERM ends the program normally", status == 0, str(status))
        c.check("after SIGTERM the registration is gone", core_port() == 0, f"(port {core_port()})")
    # A registration left by a program that died is replaced.
    stale = dead_port()
    register(stale)
    c.check("a stale registration is in place", core_port() == stale)
    with Program(["--vxi11"]) as sim:
        port = core_port()
        c.check("a stale registration is replaced", SERVES in sim.out and port not in (0, stale)
                and accepts(port), f"({port}, {sim.out + sim.err})")
        inst = open_resource(rm)
        c.check("... and clients reach the new one", inst.query("*IDN?").startswith("KARVEN,"))
        inst.close()
        sim.terminate()
    # A program killed at once leaves its registration; the next start replaces it.
    with Program(["--vxi11"]) as sim:
        killed = core_port()
        sim.stop()
    c.check("SIGKILL leaves the registration behind", core_port() == killed and not accepts(killed))
    with Program(["--vxi11"]) as sim:
        c.check("the next program replaces a killed one's", core_port() not in (0, killed))
        sim.terminate()
    normal_end_case()


def private_network_cases():
    rm = pyvisa.ResourceManager("@py")
    c.check("private network: no portmapper answers", core_port() is None)
    with Program(["--vxi11", "--remote=0"]) as sim:
        c.check("private network: the VXI-11 line", SERVES in sim.out, str(sim.out + sim.err))
        port = core_port()
        c.check("private network: karven-sim answers port 111 itself",
                bool(port) and accepts(port), f"(port {port})")
        null = rpc_call(PMAP, 2, 0)
        c.check("private network: NULL answered", null is not None and null[0] == 0)
        c.check("private network: SET refused",
                not register(5555) and core_port() == port)
        c.check("private network: another program is not served",
                rpc_call(100003, 2, 0) is not None and rpc_call(100003, 2, 0)[0] == 1)
        if shutil.which("rpcinfo"):
            listed = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True,
                                    text=True, timeout=10)
            c.check("private network: rpcinfo -p lists the core channel",
                    re.search(rf"^\s*395183\s+1\s+tcp\s+{port}\b", listed.stdout, re.M) is not None,
                    listed.stdout + listed.stderr)
        inst = open_resource(rm)
        c.check("private network: pyvisa *IDN?",
                inst.query("*IDN?") == "KARVEN,PCI-DIO24D/H,SIM,1.1.0")
        inst.close()
        lxi_case()
        with Program(["--vxi11"], wait_for="Another KARVEN") as second:
            c.check("private network: a second one names the first one's port",
                    any(f"is port {port})" in line for line in second.err), str(second.err))
            second.terminate()
        c.check("private network: SIGTERM ends it", sim.terminate() == 0)
        c.check("private network: port 111 is free again", core_port() is None)
    # Port 111 taken by a socket that never answers: no portmapper (the call is given up after a
    # short wait) and no way to be one.
    with socket.socket() as taken:
        # A listening socket holds the port even against SO_REUSEADDR, which steps over the
        # closed connections of the responder above.
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        taken.bind(("127.0.0.1", 111))
        taken.listen(8)
        with Program(["--vxi11", "--remote=0"], wait_for=NO_PORTMAPPER) as sim:
            c.check("port 111 cannot be taken: the error box says so",
                    f"karven-sim: {NO_PORTMAPPER}" in sim.err, str(sim.err))
            c.check("port 111 cannot be taken: no VXI-11 line", SERVES not in sim.out)
            c.check("port 111 cannot be taken: raw sockets still served", sim.serves_raw())
            sim.terminate()


def main():
    if private:
        private_network_cases()
        return c.finish()
    started = None
    if core_port() is None:
        if os.geteuid() != 0 or not shutil.which("rpcbind"):
            print("SKIP: no portmapper runs, and rpcbind cannot be started here")
            return 77
        # In the foreground, so that it is ours to stop.
        started = subprocess.Popen(["rpcbind", "-f"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        more = deadline(10)
        while more() and core_port() is None:
            time.sleep(0.1)
        print(f"     started rpcbind (pid {started.pid})")
    try:
        unregister_before = core_port()
        if unregister_before and accepts(unregister_before):
            print(f"SKIP: a live VXI-11 server holds the registration (port {unregister_before})")
            return 77
        machine_portmapper_cases()
    finally:
        if started:
            started.terminate()
            started.wait(10)
    return c.finish()


sys.exit(main())
