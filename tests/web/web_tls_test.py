"""The front panel over HTTPS and behind its password, end to end on karven-sim: the TLS
versions and suites offered and refused (openssl s_client), the redirect of a plain request,
the certificate made once and kept, the fingerprint of the serves line, the lab's own
certificate and the failures of a bad one, the password set from a pipe, login and logout, the
cookie, wrong passwords and the timed back-off, a session after a restart, a stolen cookie from
another site, and the operator not stalled by a burst of logins. With an address other than
loopback (the network namespace of web_tls_network.sh): the page there is HTTPS only and, with
no password set, only shows.

    web_tls_test.py KARVEN_SIM [ADDRESS]
"""
import hashlib
import http.client
import json
import os
import re
import select
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote_qt"))
from remote_support import Checks, Client, offscreen_env, stop_process  # noqa: E402

program = sys.argv[1]
network = sys.argv[2] if len(sys.argv) > 2 else None
c = Checks()
config = tempfile.mkdtemp(prefix="karven-tls-")
env = offscreen_env()
env["XDG_CONFIG_HOME"] = config
folder = os.path.join(config, "karven")
PASSWORD = "correct horse battery"

WEB = re.compile(r"^KARVEN serves its front panel on (https?)://([^/]+):(\d+)/"
                 r"(?: \(certificate SHA-256 ([0-9A-F:]+)\))?$")
RAW = re.compile(r"^KARVEN listens for SCPI commands on [^ ]+:(\d+)$")


class Karven:
    """karven-sim with the page (and the raw port) on ports the system chose."""

    def __init__(self, *args):
        self.process = subprocess.Popen([program, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env)
        self.scheme = self.port = self.fingerprint = self.raw = self.host = None
        wants_raw = any(a.startswith("--remote") for a in args)
        said = b""
        descriptor = self.process.stdout.fileno()
        # A page that fails says so on standard error; its line never comes on this one.
        end = time.monotonic() + 20
        while time.monotonic() < end and (self.port is None or (wants_raw and self.raw is None)):
            ready, _, _ = select.select([descriptor], [], [], 0.2)
            if not ready:
                if self.raw is not None and self.process.poll() is None and self.failed():
                    break
                continue
            chunk = os.read(descriptor, 65536)
            if not chunk:
                break
            said += chunk
            for line in said.decode(errors="replace").splitlines():
                web = WEB.match(line)
                raw = RAW.match(line)
                if web:
                    self.scheme, self.host, self.port, self.fingerprint = (
                        web.group(1), web.group(2), int(web.group(3)), web.group(4))
                elif raw:
                    self.raw = int(raw.group(1))

    def failed(self):
        """Whether the program said on standard error why the page is not served."""
        self.failure_line = getattr(self, "failure_line", "") or self.failure(0.05)
        return bool(self.failure_line)

    def failure(self, seconds=5):
        """The first line of standard error that the program says (not its toolkit)."""
        if getattr(self, "failure_line", ""):
            return self.failure_line
        end = time.monotonic() + seconds
        said = self.__dict__.setdefault("stderr_said", b"")
        descriptor = self.process.stderr.fileno()
        while time.monotonic() < end:
            for line in said.decode(errors="replace").splitlines():
                if line.startswith("karven-sim: "):
                    return line.strip()
            # Unbuffered reads: select sees only what no reader has buffered yet.
            ready, _, _ = select.select([descriptor], [], [], max(0, end - time.monotonic()))
            if not ready:
                break
            chunk = os.read(descriptor, 65536)
            if not chunk:
                break
            said += chunk
            self.stderr_said = said
        for line in said.decode(errors="replace").splitlines():
            if line.startswith("karven-sim: "):
                return line.strip()
        return ""

    def stop(self):
        stop_process(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def trusting(cafile):
    context = ssl.create_default_context(cafile=cafile)
    return context


def ask(host, port, method, path, body=None, headers=None, context=None, source=None):
    """One request on a connection of its own: (status, headers, body)."""
    if context is None:
        context = ssl.create_default_context(cafile=os.path.join(folder, "web-certificate.pem"))
    connection = http.client.HTTPSConnection(host, port, context=context, timeout=20,
                                             source_address=(source, 0) if source else None)
    all_headers = dict(headers or {})
    if body is not None:
        all_headers.setdefault("Content-Type", "application/json")
    connection.request(method, path, body=body, headers=all_headers)
    answer = connection.getresponse()
    data = answer.read().decode()
    result = (answer.status, {k.lower(): v for k, v in answer.getheaders()}, data)
    connection.close()
    return result


def action(k, channel, cookie=None, origin=None):
    headers = {"Origin": origin or f"https://{k.host}:{k.port}"}
    if cookie:
        headers["Cookie"] = cookie
    return ask(k.host, k.port, "POST", "/action",
               json.dumps({"action": "channel", "channel": channel}), headers)[0]


def login(k, password, source=None):
    return ask(k.host, k.port, "POST", "/login", json.dumps({"password": password}),
               {"Origin": f"https://{k.host}:{k.port}"}, source=source)


def level(k, channel):
    client = Client(k.raw)
    answer = client.ask(f"CHAN? (@{channel})")
    client.close()
    return answer


def served_fingerprint(host, port):
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    with socket.create_connection((host, port), timeout=10) as raw:
        with context.wrap_socket(raw) as tls:
            der = tls.getpeercert(binary_form=True)
    return ":".join(f"{b:02X}" for b in hashlib.sha256(der).digest())


def s_client(host, port, *options):
    """Whether openssl's client completes a handshake with these options, and its protocol."""
    done = subprocess.run(["openssl", "s_client", "-connect", f"{host}:{port}", "-brief",
                           *options], input="", capture_output=True, text=True, timeout=20)
    protocol = re.search(r"Protocol version: (\S+)", done.stdout + done.stderr)
    return done.returncode == 0 and protocol is not None, protocol.group(1) if protocol else ""


def plain(host, port, request):
    """What the program answers a plain request, up to its close (or 3 s without one)."""
    with socket.create_connection((host, port), timeout=3) as s:
        s.sendall(request)
        data = b""
        while True:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            data += chunk
    return data.decode(errors="replace")


def set_password(text):
    done = subprocess.run([program, "--set-web-password"], input=text, capture_output=True,
                          text=True, env=env, timeout=60)
    return done.returncode, done.stdout + done.stderr


def tls_and_certificate():
    with Karven("--web=127.0.0.1:0", "--web-tls", "--remote=0") as k:
        c.check("the serves line names https and the certificate's SHA-256",
                k.scheme == "https" and k.fingerprint is not None and len(k.fingerprint) == 95,
                f"{k.scheme} {k.fingerprint}")
        if k.port is None:
            return
        key = os.path.join(folder, "web-key.pem")
        certificate = os.path.join(folder, "web-certificate.pem")
        c.check("the certificate and its key are kept, the key readable by its owner only",
                os.path.exists(certificate) and os.path.exists(key)
                and (os.stat(key).st_mode & 0o777) == 0o600,
                oct(os.stat(key).st_mode) if os.path.exists(key) else "no key")
        c.check("the fingerprint in the line is the served certificate's",
                served_fingerprint(k.host, k.port) == k.fingerprint)
        status, _, body = ask(k.host, k.port, "GET", "/")
        c.check("the page loads over HTTPS with the kept certificate trusted and its address "
                "checked against it", status == 200 and "KARVEN" in body, str(status))
        cases = [
            ("TLS 1.3", ["-tls1_3"], True, "TLSv1.3"),
            ("TLS 1.2 with ECDHE and AES-GCM", ["-tls1_2", "-cipher",
                                                "ECDHE-ECDSA-AES128-GCM-SHA256"], True, "TLSv1.2"),
            ("TLS 1.2 with ChaCha20-Poly1305", ["-tls1_2", "-cipher",
                                                "ECDHE-ECDSA-CHACHA20-POLY1305"], True, "TLSv1.2"),
            ("TLS 1.2 with CBC", ["-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-SHA256"], False, ""),
            ("TLS 1.2 without forward secrecy", ["-tls1_2", "-cipher", "AES128-GCM-SHA256"],
             False, ""),
            ("TLS 1.1", ["-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"], False, ""),
            ("TLS 1.0", ["-tls1", "-cipher", "DEFAULT@SECLEVEL=0"], False, ""),
        ]
        for name, options, offered, protocol in cases:
            done, said = s_client(k.host, k.port, *options)
            c.check(f"{name} is {'offered' if offered else 'refused'}",
                    done == offered and (not offered or said == protocol), f"{done} {said}")
        answer = plain(k.host, k.port, f"GET /level/1.svg?x=1 HTTP/1.1\r\nHost: {k.host}:{k.port}"
                       "\r\n\r\n".encode())
        c.check("a plain request on the port gets a redirect to the same path under https://",
                answer.startswith("HTTP/1.1 301 ")
                and f"\r\nLocation: https://{k.host}:{k.port}/level/1.svg?x=1\r\n" in answer,
                answer[:200])
        answer = plain(k.host, k.port, f"GET /events HTTP/1.1\r\nHost: {k.host}:{k.port}"
                       "\r\n\r\n".encode())
        c.check("a plain request for the event stream gets the redirect too, and no state",
                answer.startswith("HTTP/1.1 301 ") and "levels" not in answer, answer[:120])
        before = level(k, 13)
        c.check("on loopback without a password, a page's action works as ever",
                action(k, 13) == 200 and level(k, 13) != before)
        first = open(certificate).read()
        fingerprint = k.fingerprint
    with Karven("--web=127.0.0.1:0", "--web-tls") as k:
        c.check("a restart serves the same certificate, unchanged",
                k.fingerprint == fingerprint and open(certificate).read() == first
                and served_fingerprint(k.host, k.port) == fingerprint)


def password_setting():
    record = os.path.join(folder, "web-password")
    status, said = set_password("short\n")
    c.check("a password under 8 characters is refused and nothing kept",
            status == 1 and not os.path.exists(record), said)
    status, said = set_password(PASSWORD + "\n")
    c.check("--set-web-password from a pipe says one line and exits 0",
            status == 0 and len(said.strip().splitlines()) == 1, said)
    text = open(record).read() if os.path.exists(record) else ""
    c.check("only a salted PBKDF2-HMAC-SHA256 hash of 600,000 iterations is kept, owner only",
            text.startswith("pbkdf2-sha256$600000$") and PASSWORD not in text
            and (os.stat(record).st_mode & 0o777) == 0o600, text)


def cookie_of(headers):
    return headers.get("set-cookie", "").split(";", 1)[0]


def logins():
    with Karven("--web=127.0.0.1:0", "--web-tls", "--remote=0") as k:
        if k.port is None:
            c.check("the page is served with a password", False)
            return
        status, _, page = ask(k.host, k.port, "GET", "/")
        c.check("the page offers a password field named Password and a button",
                '<label for="password">Password</label>' in page
                and 'type="password"' in page and 'id="login"' in page)
        before = level(k, 20)
        c.check("with a password set, an action without a login is refused, on loopback too",
                action(k, 20) == 403 and level(k, 20) == before)
        status, headers, _ = login(k, "wrong password")
        c.check("a wrong password is answered 401 and sets no cookie",
                status == 401 and "set-cookie" not in headers, str(status))
        status, headers, _ = login(k, PASSWORD)
        cookie = headers.get("set-cookie", "")
        attributes = [a.strip() for a in cookie.split(";")]
        token = attributes[0].split("=", 1)[1] if "=" in attributes[0] else ""
        c.check("the right password is answered 204 with a session cookie", status == 204,
                str(status))
        c.check("the cookie is HttpOnly, Secure, SameSite=Strict, Path=/, for 12 hours, with "
                "128 random bits or more",
                {"HttpOnly", "Secure", "SameSite=Strict", "Path=/", "Max-Age=43200"}
                <= set(attributes) and re.fullmatch(r"[0-9a-f]{32,}", token) is not None, cookie)
        session = attributes[0]
        c.check("an action with the session's cookie changes the board",
                action(k, 20, session) == 200 and level(k, 20) != before)
        now = level(k, 20)
        c.check("the session's cookie sent from another site's page changes nothing",
                action(k, 20, session, origin="https://evil.example") == 403
                and level(k, 20) == now)
        status, _, page = ask(k.host, k.port, "GET", "/", headers={"Cookie": session})
        c.check("a logged-in page offers the logout", 'id="logout"' in page)
        status, headers, _ = ask(k.host, k.port, "POST", "/logout", "{}",
                                 {"Cookie": session, "Origin": f"https://{k.host}:{k.port}"})
        c.check("the logout ends the session", status == 204 and action(k, 20, session) == 403,
                str(status))
        status, headers, _ = login(k, PASSWORD)
        kept = cookie_of(headers)

        # Guessing from one address: five wrong answers, then waits of 1 s, 2 s, ...
        guesser = "127.0.0.3"
        statuses = [login(k, f"guess {n}", source=guesser)[0] for n in range(5)]
        c.check("five wrong passwords are answered 401", statuses == [401] * 5, str(statuses))
        started = time.monotonic()
        status, headers, _ = login(k, PASSWORD, source=guesser)
        quick = time.monotonic() - started
        c.check("then the address must wait 1 s: 429 with Retry-After, even for the right one",
                status == 429 and headers.get("retry-after") == "1", f"{status} {headers}")
        c.check("a try while waiting is answered at once, nothing hashed", quick < 0.15,
                f"{quick:.3f} s")
        status, headers, _ = login(k, PASSWORD, source="127.0.0.4")
        c.check("the owner at another address is not held up by the guessing", status == 204,
                str(status))
        time.sleep(1.1)
        status, _, _ = login(k, "guess again", source=guesser)
        second, headers, _ = login(k, PASSWORD, source=guesser)
        c.check("after the wait one more try; a wrong one doubles the wait to 2 s",
                status == 401 and second == 429 and headers.get("retry-after") == "2",
                f"{status} {second} {headers}")

        operator_not_stalled(k)
    with Karven("--web=127.0.0.1:0", "--web-tls") as k:
        c.check("a session of before a restart is refused", action(k, 21, kept) == 403)


def round_trip(client):
    started = time.monotonic()
    client.ask("*OPC?")
    return time.monotonic() - started


def operator_not_stalled(k):
    client = Client(k.raw)
    quiet = [round_trip(client) for _ in range(30)]
    started = time.monotonic()
    status, _, _ = login(k, "one wrong password", source="127.0.0.9")
    one_hash = time.monotonic() - started
    stop = time.monotonic() + 2.5
    answers = []

    def burst(source):
        while time.monotonic() < stop:
            answers.append(login(k, "a wrong password", source=source)[0])

    threads = [threading.Thread(target=burst, args=(f"127.0.0.{10 + n}",)) for n in range(4)]
    for thread in threads:
        thread.start()
    busy = []
    while time.monotonic() < stop:
        busy.append(round_trip(client))
        time.sleep(0.01)
    for thread in threads:
        thread.join()
    client.close()
    print(f"  one login's check {one_hash * 1000:.0f} ms; *OPC? quiet median "
          f"{statistics.median(quiet) * 1000:.2f} ms max {max(quiet) * 1000:.2f} ms; during "
          f"{len(answers)} logins median {statistics.median(busy) * 1000:.2f} ms max "
          f"{max(busy) * 1000:.2f} ms")
    c.check("a login's check is slow (the password's hash), so the burst is a real load",
            one_hash > 0.05 and len(answers) >= 4, f"{one_hash:.3f} s, {len(answers)} logins")
    # A check hashed on the window thread would hold every answer for the whole hash (over half a
    # second of CPU); what is left is the machine's scheduling.
    c.check("a raw *OPC? during a burst of logins is answered as quickly as without them",
            statistics.median(busy) < statistics.median(quiet) + 0.005
            and max(busy) < min(0.2, one_hash / 3), f"{max(busy):.3f} s")


def client_hello(host):
    """The first flight of a real TLS client (Python's OpenSSL), as bytes."""
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_hostname=None)
    try:
        tls.do_handshake()
    except ssl.SSLWantReadError:
        pass
    return outgoing.read()


def closed_within(s, seconds):
    """Whether the program closed the connection within seconds (what it sent is read)."""
    s.settimeout(0.2)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if not s.recv(65536):
                return True
        except socket.timeout:
            continue
        except (ConnectionResetError, BrokenPipeError):
            return True
    return False


def page_served(k):
    try:
        return ask(k.host, k.port, "GET", "/")[0] == 200
    except OSError:
        return False


def hostile_tls():
    with Karven("--web=127.0.0.1:0", "--web-tls") as k:
        if k.port is None:
            c.check("the page is served for the hostile cases", False)
            return
        hello = client_hello(k.host)
        # A handshake one byte a second: closed with a request's time bound, others served.
        slow = socket.create_connection((k.host, k.port), timeout=5)
        started = time.monotonic()
        sent = 0
        served_meanwhile = False
        closed = False
        while time.monotonic() - started < 14 and not closed:
            try:
                slow.send(hello[sent:sent + 1])
                sent += 1
            except OSError:
                closed = True
                break
            if sent == 3:
                served_meanwhile = page_served(k)
            closed = closed_within(slow, 1.0)
        took = time.monotonic() - started
        slow.close()
        c.check("a handshake sent one byte a second is closed within the request's 10 s bound "
                "(and a second)", closed and took < 12.5, f"{closed} after {took:.1f} s")
        c.check("other browsers are served meanwhile", served_meanwhile)

        # 17 handshakes held open: the 17th is closed at once, the rest within the bound.
        held = []
        for _ in range(16):
            s = socket.create_connection((k.host, k.port), timeout=5)
            s.sendall(hello[:20])
            held.append(s)
        time.sleep(0.3)
        extra = socket.create_connection((k.host, k.port), timeout=5)
        extra.sendall(hello[:20])
        c.check("a 17th handshake held open, while 16 hold every place, is closed within the "
                "waiting connection's 2 s (and a second)", closed_within(extra, 3.5))
        extra.close()
        started = time.monotonic()
        gone = all(closed_within(s, 12.5 - (time.monotonic() - started)) for s in held)
        c.check("the 16 held handshakes are closed within the bound, and a browser is served "
                "after", gone and page_served(k), f"{time.monotonic() - started:.1f} s")
        for s in held:
            s.close()

        # Garbage after the ClientHello.
        s = socket.create_connection((k.host, k.port), timeout=5)
        s.sendall(hello + os.urandom(2000))
        c.check("garbage after the ClientHello ends the connection", closed_within(s, 3))
        s.close()

        # A plain request on the TLS port after a handshake.
        context = ssl.create_default_context(cafile=os.path.join(folder, "web-certificate.pem"))
        raw = socket.create_connection((k.host, k.port), timeout=5)
        tls = context.wrap_socket(raw, server_hostname=k.host)
        raw_again = socket.socket(fileno=tls.detach())
        raw_again.sendall(f"GET / HTTP/1.1\r\nHost: {k.host}:{k.port}\r\n\r\n".encode())
        answer = b""
        raw_again.settimeout(3)
        try:
            while True:
                chunk = raw_again.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
        raw_again.close()
        c.check("a plain request after a handshake is not served as HTTP", b"HTTP/1.1" not in answer,
                repr(answer[:40]))
        c.check("after all of it the program serves the page", k.process.poll() is None
                and page_served(k))


def make_expired(work):
    """A certificate and key whose validity ended yesterday (openssl's req cannot backdate)."""
    import datetime

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name)
                   .public_key(key.public_key()).serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(days=10))
                   .not_valid_after(now - datetime.timedelta(days=1))
                   .sign(key, hashes.SHA256()))
    paths = os.path.join(work, "expired.crt"), os.path.join(work, "expired.key")
    with open(paths[0], "wb") as f:
        f.write(certificate.public_bytes(serialization.Encoding.PEM))
    with open(paths[1], "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return paths


def lab_certificate(work):
    def make(name, days, subject="/CN=127.0.0.1"):
        key, cert = os.path.join(work, name + ".key"), os.path.join(work, name + ".crt")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", cert,
                        "-days", str(days), "-subj", subject, "-addext",
                        "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
        return cert, key

    cert, key = make("lab", 30)
    _, other = make("other", 30)
    expired, expired_key = make_expired(work)
    fingerprint = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-fingerprint",
                                  "-sha256"], capture_output=True, text=True).stdout
    fingerprint = fingerprint.strip().split("=", 1)[1]
    with Karven("--web=127.0.0.1:0", f"--web-cert={cert}", f"--web-key={key}") as k:
        c.check("--web-cert and --web-key serve the lab's certificate",
                k.fingerprint == fingerprint and k.port is not None
                and served_fingerprint(k.host, k.port) == fingerprint, str(k.fingerprint))
    cases = [
        ("a key that is not the certificate's", cert, other, "the key is not the certificate's"),
        ("an expired certificate", expired, expired_key, "the certificate has expired"),
        ("a certificate that does not read", key, key, "the certificate does not read"),
        ("a missing file", os.path.join(work, "none.crt"), key, "cannot read"),
    ]
    for name, certificate, private, reason in cases:
        with Karven("--web=127.0.0.1:0", f"--web-cert={certificate}", f"--web-key={private}",
                    "--remote=0") as k:
            line = k.failure()
            c.check(f"{name} is a start-up failure of the page, worded like a listen failure, "
                    "and the other servers come up",
                    k.port is None and k.raw is not None
                    and line.startswith("karven-sim: The front panel cannot be served on "
                                        "127.0.0.1:0: ") and reason in line, line)


def beyond_loopback(address):
    subprocess.run([program, "--clear-web-password"], env=env, capture_output=True, timeout=30)
    os.remove(os.path.join(folder, "web-certificate.pem"))
    os.remove(os.path.join(folder, "web-key.pem"))
    with Karven(f"--web={address}:0", "--remote=0") as k:
        c.check("beyond loopback the page is HTTPS without being asked", k.scheme == "https",
                str(k.scheme))
        if k.port is None:
            return
        status, _, page = ask(address, k.port, "GET", "/")
        c.check("the made certificate names the machine's address: it verifies there",
                status == 200)
        c.check("without a password the page says how to set one, in place of the controls",
                "--set-web-password" in page and 'data-access="view"' in page)
        before = level(k, 30)
        c.check("without a password every action beyond loopback is refused, nothing written",
                action(k, 30) == 403 and level(k, 30) == before)
        answer = plain(address, k.port, f"GET / HTTP/1.1\r\nHost: {address}:{k.port}\r\n\r\n"
                       .encode())
        c.check("a plain request there gets the redirect",
                f"Location: https://{address}:{k.port}/\r\n" in answer, answer[:120])
    set_password(PASSWORD + "\n")
    with Karven(f"--web={address}:0", "--remote=0") as k:
        status, headers, _ = login(k, PASSWORD)
        before = level(k, 30)
        c.check("with a password, a login there may change the board",
                status == 204 and action(k, 30, cookie_of(headers)) == 200
                and level(k, 30) != before)


with tempfile.TemporaryDirectory() as work:
    tls_and_certificate()
    hostile_tls()
    password_setting()
    logins()
    lab_certificate(work)
    if network:
        beyond_loopback(network)
sys.exit(c.finish())
