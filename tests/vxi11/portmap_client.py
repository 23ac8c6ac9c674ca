"""The portmapper as VXI-11 clients see it, over TCP on loopback: GETPORT, SET, UNSET.

    portmap_client.py getport     prints the VXI-11 core channel's port (0: none), or "none"
                                  when no portmapper answers
"""
import socket
import struct
import sys

CORE, PMAP = 0x0607AF, 100000


# --- The portmapper as a client sees it --------------------------------------------------------

def rpc_call(program_, version, procedure, arguments=b"", port=111, timeout=2.0):
    """One ONC RPC call over TCP; (accept_stat, results), or None when nothing answers."""
    header = struct.pack(">10I", 0x1234, 0, 2, program_, version, procedure, 0, 0, 0, 0)
    message = header + arguments
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(struct.pack(">I", 0x80000000 | len(message)) + message)
            data = b""
            while True:
                while len(data) < 4:
                    chunk = s.recv(4096)
                    if not chunk:
                        return None
                    data += chunk
                size = struct.unpack(">I", data[:4])[0] & 0x7FFFFFFF
                while len(data) < 4 + size:
                    chunk = s.recv(4096)
                    if not chunk:
                        return None
                    data += chunk
                body = data[4:4 + size]
                break
    except OSError:
        return None
    xid, kind, stat = struct.unpack(">3I", body[:12])
    if xid != 0x1234 or kind != 1 or stat != 0:
        return None
    verifier_length = struct.unpack(">I", body[16:20])[0]
    at = 20 + verifier_length
    return struct.unpack(">I", body[at:at + 4])[0], body[at + 4:]


def core_port():
    """The core channel's port in the portmapper, 0 when none; None without a portmapper."""
    reply = rpc_call(PMAP, 2, 3, struct.pack(">4I", CORE, 1, 6, 0))
    return None if reply is None or reply[0] != 0 else struct.unpack(">I", reply[1][:4])[0]


def register(port):
    reply = rpc_call(PMAP, 2, 1, struct.pack(">4I", CORE, 1, 6, port))
    return reply is not None and reply[1][:4] == b"\0\0\0\1"


def unregister():
    rpc_call(PMAP, 2, 2, struct.pack(">4I", CORE, 1, 6, 0))


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def dead_port():
    """A port of loopback where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]



if __name__ == "__main__" and sys.argv[1:] == ["getport"]:
    port = core_port()
    print("none" if port is None else port)
