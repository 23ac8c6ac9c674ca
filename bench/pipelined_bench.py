"""Pipelined remote lines per second, one client, the same for every server, measured in turn in
one run. Each server is a command that prints the port it listens on (a line ending in the port
number: "... 127.0.0.1:PORT", or the number alone); the servers are started one after another
and each round sends every one of them LINES lines "CHAN 0|1,(@13)" (each one bank write) and
"*OPC?" without waiting, timed up to the answer of "*OPC?". Prints NAME_lines_per_s and
NAME_us_per_line: the median of ROUNDS rounds per server; a server that never announced its port
or did not answer is reported as NAME_failed with the reason, and the others are still measured.

    pipelined_bench.py LINES ROUNDS -- NAME COMMAND... [-- NAME COMMAND...]
"""
import socket
import statistics
import sys
import time

from bench_programs import groups_of, start, stop

LINES, ROUNDS = int(sys.argv[1]), int(sys.argv[2])
TIMEOUT = 60  # a round, and the wait for a port (Wine may take long to start a program)


def servers_of(words):
    """[(name, argv)] from "-- NAME COMMAND..." groups."""
    return [(g[0], g[1:]) for g in groups_of(words) if len(g) > 1]


def one_round(client, payload):
    begun = time.perf_counter()
    client.sendall(payload)
    answer = b""
    while not answer.endswith(b"\n"):
        data = client.recv(100)
        if not data:
            raise OSError("connection closed")
        answer += data
    return time.perf_counter() - begun


payload = b"".join(b"CHAN %d,(@13)\n" % (i % 2) for i in range(LINES)) + b"*OPC?\n"
processes, clients, failed = [], {}, {}
try:
    for name, argv in servers_of(sys.argv[3:]):
        process, port = start(argv, TIMEOUT)
        processes.append(process)
        if isinstance(port, str):
            failed[name] = port
            continue
        try:
            c = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
            c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            one_round(c, payload)  # unmeasured: caches, the first frames
            clients[name] = c
        except OSError as error:
            failed[name] = f"the first round failed: {error}"
    times = {name: [] for name in clients}
    for _ in range(ROUNDS):  # in turn, so that each sees the same machine
        for name, c in list(clients.items()):
            try:
                times[name].append(one_round(c, payload))
            except OSError as error:
                failed[name] = f"a round failed: {error}"
                del clients[name]
    for name, c in clients.items():
        c.close()
        t = statistics.median(times[name])
        print(f"{name}_lines_per_s {LINES / t:.0f}")
        print(f"{name}_us_per_line {t / LINES * 1e6:.2f}")
    for name, why in failed.items():
        print(f"{name}_failed {why}")
finally:
    for process in processes:
        stop(process)
