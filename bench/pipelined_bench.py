"""Pipelined remote lines per second, one client, the same for every server, measured in turn
in one run: karven-sim with its windows on the X display in DISPLAY, karven-sim on Qt's offscreen
platform, and a bare server that only splits lines (echo_server --lines). Each round sends
LINES lines "CHAN 0|1,(@13)" (each one bank write) and "*OPC?" without waiting, and times them up
to the answer of "*OPC?". Prints NAME VALUE lines: the median of ROUNDS rounds per server.

    pipelined_bench.py KARVEN_SIM ECHO_SERVER [LINES] [ROUNDS]
"""
import os
import select
import socket
import statistics
import subprocess
import sys
import time

sim_program, echo_program = sys.argv[1], sys.argv[2]
LINES = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
ROUNDS = int(sys.argv[4]) if len(sys.argv) > 4 else 7
TIMEOUT = 60


def first_line(process, seconds=20):
    ready, _, _ = select.select([process.stdout], [], [], seconds)
    return process.stdout.readline().strip() if ready else ""


def start(name, argv, env, port_of):
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, env=env, text=True)
    line = first_line(process)
    if not line:
        process.kill()
        raise SystemExit(f"{name}: no port announced")
    return process, port_of(line)


def one_round(client, payload):
    start = time.perf_counter()
    client.sendall(payload)
    answer = b""
    while not answer.endswith(b"\n"):
        data = client.recv(100)
        if not data:
            raise SystemExit("connection closed")
        answer += data
    return time.perf_counter() - start


on_display = dict(os.environ)
on_display.pop("QT_QPA_PLATFORM", None)
offscreen = dict(os.environ, QT_QPA_PLATFORM="offscreen")
servers = []
try:
    sim_port = lambda line: int(line.rsplit(":", 1)[1])
    servers.append(("sim_xvfb", *start("karven-sim on the display",
                                       [sim_program, "--remote=0"], on_display, sim_port)))
    servers.append(("sim_offscreen", *start("karven-sim offscreen",
                                            [sim_program, "--remote=0"], offscreen, sim_port)))
    servers.append(("bare", *start("bare line server", [echo_program, "--lines"],
                                   dict(os.environ), int)))
    payload = b"".join(b"CHAN %d,(@13)\n" % (i % 2) for i in range(LINES)) + b"*OPC?\n"
    clients = {}
    for name, _, port in servers:
        c = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        one_round(c, payload)  # unmeasured: caches, the first frames
        clients[name] = c
    times = {name: [] for name in clients}
    for _ in range(ROUNDS):  # in turn, so that each sees the same machine
        for name, c in clients.items():
            times[name].append(one_round(c, payload))
    for name, c in clients.items():
        c.close()
        t = statistics.median(times[name])
        print(f"{name}_lines_per_s {LINES / t:.0f}")
        print(f"{name}_us_per_line {t / LINES * 1e6:.2f}")
finally:
    for _, process, _ in servers:
        process.terminate()
    for _, process, _ in servers:
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
