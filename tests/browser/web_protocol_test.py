"""The front panel's answers read by h11 (Debian's python3-h11), an HTTP/1.1 implementation of
its own that refuses whatever breaks the protocol's framing: each path by GET and by HEAD,
requests pipelined on one connection, HTTP/1.0, Expect: 100-continue, an action, errors, an
event stream's first event. Beside what h11 checks: a HEAD's head is its GET's, with no body;
an answer is HTTP/1.1. Against karven-sim on the offscreen platform over loopback, bounded in
time.

    web_protocol_test.py KARVEN_SIM
"""
import os
import socket
import sys

import h11

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, offscreen_env  # noqa: E402

from browser_support import Program  # noqa: E402

program = sys.argv[1]
c = Checks()
TYPES = {"/": b"text/html", "/panel.js": b"text/javascript", "/panel.css": b"text/css",
         "/level/0.svg": b"image/svg+xml", "/level/1.svg": b"image/svg+xml",
         "/lxi/identification": b"text/xml"}
PATHS = list(TYPES)
CLICK = b'{"action":"channel","channel":13}'


class Connection:
    """One connection, its requests sent and its answers read through h11's client."""

    def __init__(self, port):
        self.port = port
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.h11 = h11.Connection(h11.CLIENT)

    def send(self, method, target, headers=(), body=b""):
        fields = [("Host", f"127.0.0.1:{self.port}"), *headers]
        if body:
            fields.append(("Content-Length", str(len(body))))
        request = h11.Request(method=method, target=target, headers=fields)
        data = self.h11.send(request)
        if body:
            data += self.h11.send(h11.Data(data=body))
        data += self.h11.send(h11.EndOfMessage())
        self.socket.sendall(data)

    def event(self):
        while True:
            event = self.h11.next_event()
            if event is not h11.NEED_DATA:
                return event
            self.h11.receive_data(self.socket.recv(65536))

    def answer(self, until_end=True):
        """The next final answer: (the response, the interim ones before it, its body)."""
        interim = []
        while True:
            event = self.event()
            if isinstance(event, h11.InformationalResponse):
                interim.append(event)
                continue
            break
        body = b""
        if until_end:
            while True:
                part = self.event()
                if isinstance(part, h11.EndOfMessage):
                    break
                body += part.data
        return event, interim, body

    def next(self):
        if self.h11.our_state is h11.DONE and self.h11.their_state is h11.DONE:
            self.h11.start_next_cycle()

    def close(self):
        self.socket.close()


def fields(response):
    return {name.lower(): value for name, value in response.headers}


def protocol(name, action):
    """Runs action; a violation h11 sees is a failed check, not a crash of the test."""
    try:
        action()
    except (h11.ProtocolError, ConnectionError, socket.timeout) as e:
        c.check(name, False, repr(e))


def main():
    sim = Program([program], env=offscreen_env())
    try:
        def each_path():
            connection = Connection(sim.web)
            for path in PATHS:
                for method in ("GET", "HEAD"):
                    connection.send(method, path)
                    response, _, body = connection.answer()
                    c.check(f"{method} {path}: 200, HTTP/1.1",
                            response.status_code == 200 and response.http_version == b"1.1",
                            response)
                    head = fields(response)
                    if method == "GET":
                        got = head
                        c.check(f"GET {path}: the body as long as said",
                                int(head[b"content-length"]) == len(body))
                    else:
                        c.check(f"HEAD {path}: GET's head, no body",
                                head == got and body == b"", (head, body[:40]))
                    connection.next()
            connection.close()
        protocol("each path by GET and HEAD", each_path)

        def pipelined():
            # Every request sent before any answer is read; h11 is told of each request only
            # to read its answer (it sends one at a time itself).
            connection = Connection(sim.web)
            connection.socket.sendall(b"".join(
                f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{sim.web}\r\n\r\n".encode()
                for path in PATHS))
            for path in PATHS:
                connection.h11.send(h11.Request(method="GET", target=path, headers=[
                    ("Host", f"127.0.0.1:{sim.web}")]))
                connection.h11.send(h11.EndOfMessage())
                response, _, body = connection.answer()
                head = fields(response)
                c.check(f"pipelined GET {path}: 200 in order", response.status_code == 200 and
                        head[b"content-type"].startswith(TYPES[path]) and
                        int(head[b"content-length"]) == len(body), head)
                connection.next()
            connection.close()
        protocol("pipelined requests", pipelined)

        def errors():
            connection = Connection(sim.web)
            for method, target, status in (("GET", "/nothing", 404), ("HEAD", "/nothing", 404),
                                           ("DELETE", "/", 405), ("HEAD", "/action", 405),
                                           ("GET", "/action", 405)):
                connection.send(method, target)
                response, _, body = connection.answer()
                c.check(f"{method} {target}: {status}", response.status_code == status, response)
                if status == 405:
                    c.check(f"{method} {target}: Allow", b"allow" in fields(response))
                connection.next()
            connection.close()
        protocol("errors", errors)

        def http10():
            # h11 sends only HTTP/1.1: the request goes as bytes, h11 reads the answer.
            connection = Connection(sim.web)
            connection.h11.send(h11.Request(method="GET", target="/panel.css", headers=[
                ("Host", f"127.0.0.1:{sim.web}")]))
            connection.h11.send(h11.EndOfMessage())
            connection.socket.sendall(
                f"GET /panel.css HTTP/1.0\r\nHost: 127.0.0.1:{sim.web}\r\n\r\n".encode())
            response, _, body = connection.answer()
            c.check("HTTP/1.0: served, and the connection ends",
                    response.status_code == 200 and fields(response)[b"connection"] == b"close" and
                    connection.socket.recv(10) == b"", response)
            connection.close()
        protocol("HTTP/1.0", http10)

        def action():
            connection = Connection(sim.web)
            head = [("Content-Type", "application/json"), ("Expect", "100-continue"),
                    ("Content-Length", str(len(CLICK)))]
            connection.socket.sendall(connection.h11.send(h11.Request(
                method="POST", target="/action",
                headers=[("Host", f"127.0.0.1:{sim.web}"), *head])))
            interim = connection.event()
            c.check("Expect: 100-continue gets 100 before the body",
                    isinstance(interim, h11.InformationalResponse) and
                    interim.status_code == 100, interim)
            connection.socket.sendall(connection.h11.send(h11.Data(data=CLICK)) +
                                      connection.h11.send(h11.EndOfMessage()))
            response, _, body = connection.answer()
            c.check("the action: 200 and no errors",
                    response.status_code == 200 and body == b'{"errors":[]}', (response, body))
            connection.close()
        protocol("an action", action)

        def stream():
            connection = Connection(sim.web)
            connection.send("GET", "/events")
            response, _, _ = connection.answer(until_end=False)
            first = connection.event()
            c.check("an event stream: 200, text/event-stream, its first event",
                    response.status_code == 200 and
                    fields(response)[b"content-type"] == b"text/event-stream" and
                    isinstance(first, h11.Data) and b"data: {" in first.data, (response, first))
            connection.close()
        protocol("an event stream", stream)
        c.check("karven-sim still runs", sim.alive())
    finally:
        sim.stop()
    return c.finish()


sys.exit(main())
