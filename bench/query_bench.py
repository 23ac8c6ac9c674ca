"""One query at a time, the unit of a test bench's work, against every server given, measured in
turn in one run so that each sees the same machine.

Each server is "-- NAME KIND COMMAND...": KIND raw for a server of SCPI lines (its first line
that ends in a port number says where it listens), vxi11 for a VXI-11 server that says its core
channel's port the same way, vxi11-portmap for one that registers with the portmapper (it says
"serves VXI-11" once it has; the port is the portmapper's). All are started first; then, round
after round, each is asked in turn:

- lxi benchmark --raw (raw servers): LXI queries of "*IDN?", one after the other, one connection;
  NAME_lxi_per_s is the median of the rounds' rates;
- pyvisa (pure-Python backend) query("*IDN?"): QUERIES round trips a round over the raw socket
  (TCPIP::127.0.0.1::PORT::SOCKET) or over VXI-11 (TCPIP::127.0.0.1::inst0::INSTR, pointed at the
  server's core port); NAME_pyvisa_us is the median of every round trip;
- once, after the rounds: the system calls of the server, every thread, while one client asks
  SYSCALL_QUERIES queries one at a time (strace -c on each of its threads); NAME_syscalls_per_query,
  and NAME_syscalls the calls that made them, "poll:1.00 recvfrom:1.00 ...".

A server that did not start or answer is NAME_failed with the reason; the others go on.

    query_bench.py ROUNDS -- NAME KIND COMMAND... [-- NAME KIND COMMAND...]
"""
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from bench_programs import groups_of, port_in, start, stop

ROUNDS = int(sys.argv[1])
QUERIES = 500  # pyvisa round trips a round
LXI_COUNT = 2000
SYSCALL_QUERIES = 2000
TIMEOUT = 60  # the wait for a port (Wine may take long to start a program)
HERE = os.path.dirname(os.path.abspath(__file__))
PORTMAP = os.path.join(HERE, "..", "tests", "vxi11", "portmap_client.py")

try:
    import pyvisa
    from pyvisa_py.protocols import rpc
except ImportError:  # the figures that need it are left out
    pyvisa = None


def servers_of(words):
    """[(name, kind, argv)] from "-- NAME KIND COMMAND..." groups."""
    return [(g[0], g[1], g[2:]) for g in groups_of(words) if len(g) > 2]


def portmapper_port(line):
    """For a server that registers with the portmapper: once it says it serves VXI-11, the port
    the portmapper gives."""
    if b"serves VXI-11" not in line:
        return None
    port = subprocess.run([sys.executable, PORTMAP, "getport"], capture_output=True,
                          text=True).stdout.strip()
    return int(port) if port.isdigit() and port != "0" else \
        f"the portmapper gave no port: {port!r}"


def lxi_rate(port):
    out = subprocess.run(["lxi", "benchmark", "--raw", "-a", "127.0.0.1", "-p", str(port),
                          "--count", str(LXI_COUNT)], capture_output=True, text=True,
                         timeout=120).stdout
    found = re.search(r"Result: *([0-9.]+) requests/second", out)
    if not found:
        raise OSError(f"lxi benchmark said: {out[-200:]!r}")
    return float(found.group(1))


class Portmapper:
    """The portmapper as pyvisa asks it, answering the core port of the server being opened."""
    port = 0

    def __init__(self, host, open_timeout=5000):
        pass

    def get_port(self, mapping):
        return Portmapper.port

    def close(self):
        pass


def open_pyvisa(manager, kind, port):
    if kind == "raw":
        resource = manager.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET",
                                         read_termination="\n", write_termination="\n")
    else:
        Portmapper.port = port
        rpc.TCPPortMapperClient = Portmapper
        resource = manager.open_resource("TCPIP::127.0.0.1::inst0::INSTR")
    resource.timeout = 10000
    for _ in range(50):  # unmeasured: caches, the first frames
        resource.query("*IDN?")
    return resource


def pyvisa_round(resource):
    times = []
    for _ in range(QUERIES):
        begun = time.perf_counter()
        resource.query("*IDN?")
        times.append(time.perf_counter() - begun)
    return times


def threads(pid):
    return sorted(int(t) for t in os.listdir(f"/proc/{pid}/task"))


def syscalls(process, kind, port, manager):
    """(calls per query, {call: per query}) while one client asks one query at a time."""
    if kind == "raw":
        client = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        answers = client.makefile("rb")

        def ask():
            client.sendall(b"*IDN?\n")
            if not answers.readline():
                raise OSError("connection closed")
        for _ in range(50):
            ask()
    else:
        resource = open_pyvisa(manager, kind, port)

        def ask():
            resource.query("*IDN?")
    # Wine's server and the X server are other processes: only the program's own calls count.
    out = tempfile.NamedTemporaryFile(prefix="strace-", delete=False)
    out.close()
    tracer = subprocess.Popen(["strace", "-c", "-f", "-o", out.name] +
                              [a for t in threads(process.pid) for a in ("-p", str(t))],
                              stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # attached to every thread
    for _ in range(SYSCALL_QUERIES):
        ask()
    tracer.send_signal(signal.SIGINT)
    tracer.wait(30)
    if kind == "raw":
        client.close()
    else:
        resource.close()
    calls = {}
    with open(out.name) as table:
        for line in table:
            words = line.split()
            if len(words) >= 5 and words[0][0].isdigit() and words[-1] != "total":
                try:
                    calls[words[-1]] = int(words[3])
                except ValueError:
                    pass
    os.unlink(out.name)
    total = sum(calls.values())
    return total / SYSCALL_QUERIES, {k: v / SYSCALL_QUERIES for k, v in calls.items()}


if shutil.which("strace") is None:
    print("syscalls_failed strace is not installed")
manager = pyvisa.ResourceManager("@py") if pyvisa else None
processes, ports, failed = [], {}, {}
kinds = {}
try:
    for name, kind, argv in servers_of(sys.argv[2:]):
        kinds[name] = kind
        process, port = start(argv, TIMEOUT,
                              portmapper_port if kind == "vxi11-portmap" else port_in)
        processes.append((name, process))
        if isinstance(port, str):
            failed[name] = port
        else:
            ports[name] = port
    visa, lxi, visa_times = {}, {}, {}
    for name in list(ports):
        if manager is None:
            continue
        try:
            visa[name] = open_pyvisa(manager, kinds[name], ports[name])
            visa_times[name] = []
        except Exception as error:  # pyvisa raises its own kinds
            failed[name] = f"pyvisa could not open it: {error}"
            del ports[name]
    for name in ports:
        lxi[name] = []
    for _ in range(ROUNDS):
        for name in list(ports):
            try:
                if kinds[name] == "raw" and shutil.which("lxi"):
                    lxi[name].append(lxi_rate(ports[name]))
                if name in visa:
                    visa_times[name] += pyvisa_round(visa[name])
            except Exception as error:
                failed[name] = f"a round failed: {error}"
                del ports[name]
    for name, resource in visa.items():
        try:
            resource.close()
        except Exception:
            pass
    for name in list(ports):
        if lxi.get(name):
            print(f"{name}_lxi_per_s {statistics.median(lxi[name]):.0f}")
            print(f"{name}_lxi_rounds {' '.join(f'{r:.0f}' for r in lxi[name])}")
        if visa_times.get(name):
            print(f"{name}_pyvisa_us {statistics.median(visa_times[name]) * 1e6:.1f}")
        if shutil.which("strace"):
            process = dict(processes)[name]
            try:
                per_query, calls = syscalls(process, kinds[name], ports[name], manager)
                print(f"{name}_syscalls_per_query {per_query:.2f}")
                shown = sorted(calls.items(), key=lambda c: -c[1])
                print(f"{name}_syscalls " +
                      " ".join(f"{call}:{n:.2f}" for call, n in shown if n >= 0.01))
            except Exception as error:
                print(f"{name}_syscalls_failed {error}")
    for name, why in failed.items():
        print(f"{name}_failed {why}")
finally:
    for _, process in processes:
        stop(process)
