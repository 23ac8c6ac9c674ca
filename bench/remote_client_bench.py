"""Remote control measured: a pyvisa query round trip to karven-sim beside pyvisa's round trip
to a bare TCP echo server, taken in turn in one run; and pipelined CHAN lines per second from one
client into karven-sim with its windows shown. Needs DISPLAY (Xvfb). Prints NAME VALUE lines.

    remote_client_bench.py KARVEN_SIM ECHO_SERVER [ROUNDS]
"""
import os
import select
import socket
import statistics
import subprocess
import sys
import time

import pyvisa

sim_program, echo_program = sys.argv[1], sys.argv[2]
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
env = dict(os.environ)
env.pop("QT_QPA_PLATFORM", None)


def first_line(process, seconds=20):
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    return process.stdout.readline().strip() if ready else ""


sim = subprocess.Popen([sim_program, "--remote=0"], stdout=subprocess.PIPE, env=env, text=True)
echo = subprocess.Popen([echo_program], stdout=subprocess.PIPE, text=True)
try:
    sim_port = int(first_line(sim).rsplit(":", 1)[1])
    echo_port = int(first_line(echo))
    rm = pyvisa.ResourceManager("@py")

    def open_port(port):
        inst = rm.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET")
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        inst.timeout = 5000
        return inst

    karven = open_port(sim_port)
    bare = open_port(echo_port)
    # The echo answers the query text itself; KARVEN answers "1" to *OPC?. Both lines are short.
    for inst, text in ((karven, "*OPC?"), (bare, "*OPC?")):
        for _ in range(200):
            inst.query(text)
    times = {"karven": [], "echo": []}
    for _ in range(ROUNDS):  # in turn, so that both see the same machine
        for name, inst in (("karven", karven), ("echo", bare)):
            start = time.perf_counter()
            inst.query("*OPC?")
            times[name].append(time.perf_counter() - start)
    k = statistics.median(times["karven"]) * 1e6
    e = statistics.median(times["echo"]) * 1e6
    print(f"query_karven_us {k:.1f}")
    print(f"query_echo_us {e:.1f}")
    print(f"query_ratio {k / e:.3f}")
    karven.close()
    bare.close()
    rm.close()

    # Pipelined lines: each sets one channel (one bank write), all sent before any answer is
    # read; the *OPC? at the end says when the last is done.
    client = socket.create_connection(("127.0.0.1", sim_port))
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    lines = 20000
    payload = b"".join(b"CHAN %d,(@13)\n" % (i % 2) for i in range(lines)) + b"*OPC?\n"
    best = None
    for _ in range(3):
        start = time.perf_counter()
        client.sendall(payload)
        answer = b""
        while not answer.endswith(b"\n"):
            answer += client.recv(100)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    client.close()
    print(f"pipelined_lines_per_s {lines / best:.0f}")
    print(f"pipelined_us_per_line {best / lines * 1e6:.2f}")
finally:
    sim.terminate()
    echo.terminate()
    sim.wait()
    echo.wait()
