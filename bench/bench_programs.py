"""What the benchmark scripts share about the programs they measure: the "-- NAME ARGS..."
groups of their command lines, starting a server and waiting for the port it says it listens on,
and ending a program."""
import re
import select
import subprocess
import time

PORT = re.compile(rb"(?:^|:)(\d{1,5})\s*$")


def groups_of(words):
    """The words after each "--", one list a group."""
    groups, current = [], None
    for word in words:
        if word == "--":
            current = []
            groups.append(current)
        elif current is not None:
            current.append(word)
    return groups


def port_in(line):
    """The port that a line of a server's output ends in ("... 127.0.0.1:PORT", or the number
    alone), or None."""
    found = PORT.search(line.replace(b"\r", b""))
    return int(found.group(1)) if found else None


def start(argv, timeout, port_of=port_in):
    """The process and its port, or the process and the reason it has none. port_of(line) reads
    a line of the server's output: the port, a reason why there is none, or None to read on."""
    process = subprocess.Popen(argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
    end = time.monotonic() + timeout
    seen = b""
    while time.monotonic() < end:
        ready, _, _ = select.select([process.stdout], [], [], 0.5)
        if not ready:
            if process.poll() is not None:
                return process, f"ended with status {process.returncode} before listening"
            continue
        line = process.stdout.readline()
        if not line:
            return process, "closed its output before listening"
        seen += line
        said = port_of(line)
        if said is not None:
            return process, said
    return process, f"no port announced within {timeout} s: {seen[-200:]!r}"


def stop(process):
    """SIGTERM, then SIGKILL after 10 s."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
