"""KARVEN's services found by DNS-SD and VXI-11 broadcast, between two network namespaces.

    discovery_test.py KARVEN_SIM KARVEN_NS KARVEN_IF BROWSER_NS BROWSER_IF

Runs in the browsers' namespace; karven-sim, rpcbind and the one avahi-daemon per namespace
(each on a D-Bus system bus of the test's own) are started here and stopped at the end.
"""
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "remote_qt"))
from remote_support import Checks, close_window, deadline  # noqa: E402

program, karven_ns, karven_if, browser_ns, browser_if = sys.argv[1:6]
c = Checks()
work = tempfile.mkdtemp(prefix="karven-discovery-")
KARVEN_ADDRESS = "10.231.0.1"
HOST = "bench3"  # the host name of KARVEN's side, in a UTS namespace of its own
NAME = f"KARVEN PCI-DIO24D/H SIM on {HOST}"
started = []  # every process started here, stopped at the end


def bus_config(side):
    path = os.path.join(work, side)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "bus.conf"), "w") as f:
        f.write(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={path}/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
""")
    return f"unix:path={path}/bus"


def in_karven_ns(args):
    return ["ip", "netns", "exec", karven_ns, *args]


def start(args, env=None, **kw):
    process = subprocess.Popen(args, env=env, **kw)
    started.append(process)
    return process


def stop(process, sig=signal.SIGTERM):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Side:
    """One namespace's D-Bus system bus and avahi-daemon, on that namespace's interface."""

    def __init__(self, name, interface, host, wrap):
        self.name, self.interface, self.host, self.wrap = name, interface, host, wrap
        self.bus = bus_config(name)
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus)
        start(wrap(["dbus-daemon", "--nofork", "--config-file",
                    os.path.join(work, name, "bus.conf")]))
        more = deadline(10)
        while more() and not os.path.exists(os.path.join(work, name, "bus")):
            time.sleep(0.05)
        self.configure(host)
        self.avahi = None

    def configure(self, host):
        """The host name avahi-daemon claims when it starts next."""
        with open(os.path.join(work, self.name, "avahi.conf"), "w") as f:
            f.write(f"[server]\nhost-name={host}\nuse-ipv4=yes\nuse-ipv6=no\n"
                    f"allow-interfaces={self.interface}\nenable-dbus=yes\n"
                    "[wide-area]\nenable-wide-area=no\n"
                    "[publish]\npublish-workstation=no\npublish-hinfo=no\n")

    def start_avahi(self):
        # avahi-daemon keeps its pid file and socket in /run/avahi-daemon: a private /run, in a
        # mount namespace of its own.
        log = open(os.path.join(work, self.name, "avahi.log"), "w")
        conf = os.path.join(work, self.name, "avahi.conf")
        self.avahi = start(self.wrap([
            "unshare", "-m", "sh", "-c",
            "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && exec avahi-daemon -f "
            f"'{conf}' --no-drop-root --no-chroot --no-rlimits"]),
            env=self.env, stdout=log, stderr=subprocess.STDOUT)
        more = deadline(10)
        while more():
            with open(log.name) as f:
                if "Server startup complete" in f.read():
                    return True
            time.sleep(0.05)
        return False

    def stop_avahi(self):
        stop(self.avahi)


def unescape(text):
    return re.sub(r"\\(\d{3})", lambda m: chr(int(m.group(1))), text)


def browse(kind="-a", seconds=10):
    """avahi-browse -rptk on the browsers' side: {(name, type): (address, port, txt)}."""
    out = subprocess.run(["timeout", str(seconds), "avahi-browse", "-rptk", kind],
                         env=browser.env, capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        fields = line.split(";")
        if fields[0] == "=" and len(fields) >= 10:
            found[(unescape(fields[3]), fields[4])] = (fields[7], int(fields[8]), fields[9])
    return found


class Watcher:
    """A browse that goes on (avahi-browse -rpk): when each service came and went."""

    def __init__(self, kind="-a"):
        self.process = start(["avahi-browse", "-rpk", kind], env=browser.env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.events = []  # (monotonic time, "+" / "-" / "=", name, type)
        self.lock = threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            fields = line.rstrip("\n").split(";")
            if len(fields) >= 5 and fields[0] in "+-=":
                with self.lock:
                    self.events.append((time.monotonic(), fields[0], unescape(fields[3]),
                                        fields[4]))

    def removed(self, name, kind, since, seconds):
        """Seconds from since until (name, kind) was removed, waiting up to seconds."""
        more = deadline(seconds)
        while True:
            with self.lock:
                for at, what, n, k in self.events:
                    if at >= since and what == "-" and n == name and k == kind:
                        return at - since
            if not more():
                return None
            time.sleep(0.02)

    def stop(self):
        stop(self.process)


class Karven:
    """karven-sim on KARVEN's side, host name HOST; reads its lines as they come."""

    def __init__(self, args, display=None, config=None):
        env = dict(browser.env, DBUS_SYSTEM_BUS_ADDRESS=karven.bus, QT_QPA_PLATFORM="offscreen")
        # Never the user's own folder: a name a conflict gave is kept there and asked for at the
        # next start, of this test or any other program.
        env.update(XDG_CONFIG_HOME=config or os.path.join(work, "config-of-the-run"))
        if display:
            env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.process = start(in_karven_ns(["unshare", "-u", "sh", "-c",
                                           f'hostname {HOST} && exec "$0" "$@"', program, *args]),
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines, self.errors = [], []

    def read(self, seconds, until=None):
        """Reads lines for up to seconds, or until a stdout line matches until."""
        more = deadline(seconds)
        streams = [self.process.stdout, self.process.stderr]
        while more():
            ready, _, _ = select.select(streams, [], [], 0.1)
            for stream in ready:
                line = stream.readline()
                if not line:
                    streams.remove(stream)
                    continue
                line = line.rstrip("\n")
                if stream is self.process.stdout:
                    self.lines.append(line)
                    if until and re.search(until, line):
                        return True
                elif "XDG_RUNTIME_DIR" not in line:
                    self.errors.append(line)
            if not streams:
                break
        return False

    def idn(self, port):
        with socket.create_connection((KARVEN_ADDRESS, port), timeout=5) as s:
            s.sendall(b"*IDN?\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(256)
                if not chunk:
                    break
                answer += chunk
        return answer.decode().strip()


def txt_keys(raw):
    """The keys of a TXT record's wire form, in the order they came."""
    keys, at = [], 0
    while at < len(raw):
        size = raw[at]
        keys.append(raw[at + 1:at + 1 + size].split(b"=")[0].decode())
        at += 1 + size
    return keys


def zeroconf_find(types, seconds=8):
    """python3-zeroconf's view: {(name, type): (addresses, port, properties, TXT keys in wire
    order)}."""
    from zeroconf import ServiceBrowser, Zeroconf
    zc = Zeroconf(interfaces=["10.231.0.2"])
    found, names = {}, []

    class Listener:
        def add_service(self, z, kind, name):
            names.append((kind, name))

        def update_service(self, z, kind, name):
            pass

        def remove_service(self, z, kind, name):
            pass

    try:
        ServiceBrowser(zc, [t + ".local." for t in types], Listener())
        more = deadline(seconds)
        while more() and len(names) < len(types):
            time.sleep(0.1)
        for kind, name in names:
            info = zc.get_service_info(kind, name, timeout=3000)
            if info:
                found[(name[:-len(kind) - 1], kind[:-len(".local.")])] = (
                    info.parsed_addresses(), info.port, info.properties, txt_keys(info.text))
    finally:
        zc.close()
    return found


def lxi_discover(mdns):
    args = ["lxi", "discover"] + (["--mdns"] if mdns else [])
    return subprocess.run(["timeout", "20", *args], env=browser.env, capture_output=True,
                          text=True).stdout


def loopback_case():
    sim = Karven(["--remote=127.0.0.1:5030"])
    c.check("loopback: karven-sim listens", sim.read(15, "listens"), str(sim.errors))
    sim.read(3)
    c.check("loopback: nothing said of announcing", not any("announced" in l for l in
                                                             sim.lines + sim.errors),
            str(sim.lines + sim.errors))
    c.check("loopback: nothing of it found", not any(k[0].startswith("KARVEN") for k in browse()))
    stop(sim.process)


def announced_cases():
    sim = Karven(["--remote=0.0.0.0:5025", "--vxi11=0.0.0.0", "--web=0.0.0.0:8080"])
    c.check("karven-sim says the name announced",
            sim.read(15, "announced on the network as"), str(sim.lines + sim.errors))
    c.check("the name", f'KARVEN is announced on the network as "{NAME}"' in sim.lines,
            str(sim.lines))
    c.check("the serves line names the host, not the wildcard",
            f"KARVEN serves VXI-11 as TCPIP::{HOST}::inst0::INSTR" in sim.lines, str(sim.lines))
    c.check("the listens line names the address bound",
            "KARVEN listens for SCPI commands on 0.0.0.0:5025" in sim.lines, str(sim.lines))
    found = browse()
    c.check("avahi-browse: _scpi-raw._tcp on 5025",
            found.get((NAME, "_scpi-raw._tcp"), ("", 0))[:2] == (KARVEN_ADDRESS, 5025), str(found))
    c.check("avahi-browse: _vxi-11._tcp on 111",
            found.get((NAME, "_vxi-11._tcp"), ("", 0))[:2] == (KARVEN_ADDRESS, 111), str(found))
    # Beyond loopback the page is HTTPS only, and announced as such.
    c.check("the page's line names the host, not the wildcard, under https",
            any(line.startswith(f"KARVEN serves its front panel on https://{HOST}:8080/ "
                                "(certificate SHA-256 ") for line in sim.lines), str(sim.lines))
    c.check("avahi-browse: _https._tcp on 8080, no _http._tcp",
            found.get((NAME, "_https._tcp"), ("", 0))[:2] == (KARVEN_ADDRESS, 8080) and
            (NAME, "_http._tcp") not in found, str(found))
    lxi_txt = found.get((NAME, "_lxi._tcp"), ("", 0, ""))
    c.check("avahi-browse: _lxi._tcp on 8080 with the identity's TXT",
            lxi_txt[:2] == (KARVEN_ADDRESS, 8080) and all(
                f'"{key}"' in lxi_txt[2] for key in (
                    "txtvers=1", "Manufacturer=KARVEN", "Model=PCI-DIO24D/H",
                    "SerialNumber=SIM", "path=/lxi/identification")) and
            '"FirmwareVersion=' in lxi_txt[2], str(lxi_txt))
    zc = zeroconf_find(["_scpi-raw._tcp", "_vxi-11._tcp", "_https._tcp", "_lxi._tcp"])
    lxi = zc.get((NAME, "_lxi._tcp"), ([], 0, {}))
    c.check("zeroconf: _lxi._tcp on 8080 with Manufacturer, Model, SerialNumber, path",
            KARVEN_ADDRESS in lxi[0] and lxi[1] == 8080 and
            lxi[2].get(b"Manufacturer") == b"KARVEN" and
            lxi[2].get(b"Model") == b"PCI-DIO24D/H" and lxi[2].get(b"SerialNumber") == b"SIM" and
            lxi[2].get(b"path") == b"/lxi/identification" and lxi[2].get(b"txtvers") == b"1",
            str(lxi))
    c.check("zeroconf: _scpi-raw._tcp on 5025",
            KARVEN_ADDRESS in zc.get((NAME, "_scpi-raw._tcp"), ([], 0))[0] and
            zc[(NAME, "_scpi-raw._tcp")][1] == 5025, str(zc))
    c.check("zeroconf: _vxi-11._tcp on 111",
            KARVEN_ADDRESS in zc.get((NAME, "_vxi-11._tcp"), ([], 0))[0] and
            zc[(NAME, "_vxi-11._tcp")][1] == 111, str(zc))
    # LXI discovery: txtvers is the first key of every record, on the wire.
    for kind in ("_scpi-raw._tcp", "_vxi-11._tcp", "_https._tcp", "_lxi._tcp"):
        keys = zc.get((NAME, kind), ([], 0, {}, []))[3]
        c.check(f"zeroconf: {kind}'s TXT begins with txtvers", keys[:1] == ["txtvers"], str(keys))
        # avahi-browse prints a record's strings from the last received to the first.
        shown = found.get((NAME, kind), ("", 0, ""))[2]
        c.check(f"avahi-browse: {kind}'s TXT came with txtvers first (printed last)",
                shown.endswith('"txtvers=1"') and shown.count('"txtvers=') == 1, shown)
    vxi11 = zc.get((NAME, "_vxi-11._tcp"), ([], 0, {}, []))
    c.check("zeroconf: _vxi-11._tcp carries the identity and the address",
            vxi11[3] == ["txtvers", "Manufacturer", "Model", "SerialNumber", "FirmwareVersion",
                         "Address"] and
            vxi11[2].get(b"Address") == f"TCPIP::{HOST}.local::inst0::INSTR".encode() and
            vxi11[2].get(b"SerialNumber") == b"SIM", str(vxi11))
    lxi_document_checks(sim)
    out = lxi_discover(mdns=True)
    c.check("lxi discover --mdns: the instrument and both services",
            f'Found "{NAME}" on address {KARVEN_ADDRESS}' in out and
            "vxi-11 service on port 111" in out and "scpi-raw service on port 5025" in out, out)
    out = lxi_discover(mdns=False)
    c.check("lxi discover (broadcast) with KARVEN's own port 111",
            'Found "KARVEN,PCI-DIO24D/H,SIM,' in out and KARVEN_ADDRESS in out, out)
    return sim


def http_get_port(path, port, host=None):
    """(status, headers, body) of a GET to KARVEN's web port, by its address; host: the Host
    header's name instead."""
    import http.client
    connection = https_connection(port)
    try:
        connection.request("GET", path, headers={"Host": f"{host}:{port}"} if host else {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def http_get(path, host=None):
    return http_get_port(path, 8080, host)


def https_connection(port):
    """A connection to KARVEN's page beyond loopback, which is HTTPS only; its certificate is
    the self-signed one KARVEN made, which this side does not check."""
    import http.client
    import ssl
    return http.client.HTTPSConnection(KARVEN_ADDRESS, port, timeout=5,
                                       context=ssl._create_unverified_context())


def http_post(path, settings, port, cookie=None):
    """The status of a POST of JSON to KARVEN's web port, and its Set-Cookie."""
    import json
    connection = https_connection(port)
    try:
        headers = {"Content-Type": "application/json"}
        if cookie:
            headers["Cookie"] = cookie
        connection.request("POST", path, body=json.dumps(settings), headers=headers)
        response = connection.getresponse()
        response.read()
        http_post.cookie = (response.getheader("Set-Cookie") or "").split(";")[0]
        return response.status
    finally:
        connection.close()


def lan_action(description, announce):
    """The status of the LAN page's change, an action of the page like its others."""
    return http_post("/action", {"action": "lan", "description": description,
                                 "announce": announce}, 8082, lan_action.cookie)


def announced_names(port):
    """The instance names that browse shows for _scpi-raw._tcp on port."""
    return [name for (name, _), (_, p, _) in browse("_scpi-raw._tcp", seconds=3).items()
            if p == port]


def login(port, password):
    """Logs in on KARVEN's page with password: the session's cookie, or None."""
    status = http_post("/login", {"password": password}, port)
    return http_post.cookie if status == 204 else None


def lan_case():
    """The description set on the LAN page with the password: announced again at once, kept in
    the board's file across a restart, back to the default with spaces; announcing turned off
    there."""
    config = os.path.join(work, "config")
    password = "correct horse battery"
    done = subprocess.run([program, "--set-web-password"], input=password + "\n", text=True,
                          capture_output=True, timeout=60,
                          env=dict(os.environ, XDG_CONFIG_HOME=config))
    c.check("LAN page: the page's password set", done.returncode == 0, done.stdout + done.stderr)
    args = ["--remote=0.0.0.0:5031", "--web=0.0.0.0:8082"]
    sim = Karven(args, config=config)
    c.check("LAN page: announced under the default name",
            sim.read(15, "announced on the network as") and
            f'KARVEN is announced on the network as "{NAME}"' in sim.lines, str(sim.lines))
    lan_action.cookie = None
    c.check("LAN page: without the password the description is refused",
            lan_action("Relay rack 3", 1) == 403)
    lan_action.cookie = login(8082, password)
    c.check("LAN page: logged in with the password", lan_action.cookie is not None)
    c.check("LAN page: the description is taken",
            lan_action("Relay rack 3", 1) == 200)
    t0 = time.monotonic()
    names = []
    more = deadline(5)
    while more() and names != ["Relay rack 3"]:
        names = announced_names(5031)
    c.check("LAN page: announced again at once under the description, the old name gone",
            names == ["Relay rack 3"], str(names))
    print(f"     announced anew after {time.monotonic() - t0:.2f} s")
    stop(sim.process)
    with open(os.path.join(config, "karven", "SIM.setups")) as f:
        kept = f.read()
    c.check("LAN page: kept in the board's setups file",
            'description "Relay rack 3"' in kept, kept)
    sim = Karven(args, config=config)
    lan_action.cookie = None
    c.check("LAN page: after a restart, announced under the description",
            sim.read(15, "announced on the network as") and
            'KARVEN is announced on the network as "Relay rack 3"' in sim.lines, str(sim.lines))
    status, _, page = http_get_port("/", 8082)
    c.check("LAN page: the welcome page's description", b'<dd id="description">Relay rack 3<'
            in page, page[:2000])
    lan_action.cookie = login(8082, password)
    c.check("LAN page: spaces only reset the default",
            lan_action("   ", 1) == 200)
    names = []
    more = deadline(5)
    while more() and names != [NAME]:
        names = announced_names(5031)
    c.check("LAN page: announced again under the default name", names == [NAME], str(names))
    c.check("LAN page: announcing turned off",
            lan_action("", 0) == 200)
    names = [NAME]
    more = deadline(5)
    while more() and names:
        names = announced_names(5031)
    c.check("LAN page: withdrawn from the network", names == [], str(names))
    stop(sim.process)


def karven_view():
    """KARVEN's interface as ip sees it: (MAC as XX-XX-..., [(address, prefix, dynamic)],
    default gateway)."""
    import json
    link = json.loads(subprocess.run(in_karven_ns(["ip", "-j", "link", "show", karven_if]),
                                     capture_output=True, text=True).stdout)[0]
    addresses = json.loads(subprocess.run(
        in_karven_ns(["ip", "-j", "-4", "addr", "show", karven_if]),
        capture_output=True, text=True).stdout)[0]["addr_info"]
    v6 = json.loads(subprocess.run(in_karven_ns(["ip", "-j", "-6", "addr", "show", karven_if]),
                                   capture_output=True, text=True).stdout or "[]")
    karven_view.ipv6 = [a["local"] for entry in v6 for a in entry.get("addr_info", [])]
    routes = json.loads(subprocess.run(in_karven_ns(["ip", "-j", "-4", "route", "show",
                                                     "default"]),
                                       capture_output=True, text=True).stdout)
    return (link["address"].upper().replace(":", "-"),
            [(a["local"], a["prefixlen"], a.get("valid_life_time", 4294967295) != 4294967295)
             for a in addresses],
            routes[0]["gateway"] if routes else "")


def lxi_document_checks(sim):
    """/lxi, the identification document and the schema it names, from the other machine."""
    import xml.etree.ElementTree as ET
    status, headers, _ = http_get("/lxi")
    c.check("/lxi leads to the welcome page", status == 302 and headers.get("Location") == "/",
            f"{status} {headers}")
    status, headers, body = http_get("/lxi/identification")
    c.check("/lxi/identification is served as XML", status == 200 and
            headers.get("Content-Type", "").startswith("text/xml"), f"{status} {headers}")
    document = os.path.join(work, "identification.xml")
    with open(document, "wb") as f:
        f.write(body)
    schemas = os.path.join(here, "..", "data", "lxi")
    lint = subprocess.run(["xmllint", "--noout", "--nonet", "--schema",
                           os.path.join(schemas, "InstrumentIdentification-2.0.xsd"), document],
                          capture_output=True, text=True)
    c.check("the document is valid against the official 2.0 schema", lint.returncode == 0,
            lint.stderr + body.decode(errors="replace"))
    ns = {"l": "http://lxistandard.org/schemas/InstrumentIdentification/2.0"}
    root = ET.fromstring(body)
    location = root.get("{http://www.w3.org/2001/XMLSchema-instance}schemaLocation", "").split()
    c.check("xsi:schemaLocation: the 2.0 namespace on this instrument",
            len(location) == 2 and location[0] == ns["l"] and
            location[1].startswith(f"https://{KARVEN_ADDRESS}:8080/lxi/schemas/"), str(location))
    if len(location) == 2 and location[1].startswith("https://"):
        status, _, served = http_get("/" + location[1].split("/", 3)[3])
        with open(os.path.join(schemas, "InstrumentIdentification-2.0.xsd"), "rb") as f:
            c.check("the schema it names is served, as published", status == 200 and
                    served == f.read(), str(status))
    text = lambda path: (root.findtext(path, default=None, namespaces=ns) or "").strip()  # noqa
    idn = sim.idn(5025).split(",")
    c.check("the document's identity is *IDN?'s",
            [text("l:Manufacturer"), text("l:Model"), text("l:SerialNumber"),
             text("l:FirmwareRevision")] == idn, str(idn))
    c.check("UserDescription: the service name announced", text("l:UserDescription") == NAME,
            text("l:UserDescription"))
    c.check("IdentificationURL", text("l:IdentificationURL") ==
            f"https://{KARVEN_ADDRESS}:8080/lxi/identification", text("l:IdentificationURL"))
    mac, addresses, gateway = karven_view()
    v4 = root.find("l:Interface[@IPType='IPv4']", ns)
    field = lambda name: (v4.findtext("l:" + name, default="", namespaces=ns) if v4 is not None  # noqa
                          else None)
    c.check("the interface: its name, address and mask as ip shows them",
            v4 is not None and v4.get("InterfaceName") == karven_if and
            field("IPAddress") == KARVEN_ADDRESS and field("SubnetMask") == "255.255.255.0" and
            (KARVEN_ADDRESS, 24, True) in addresses, f"{addresses} {body!r}")
    c.check("the interface: the MAC address as ip link shows it", field("MACAddress") == mac,
            f"{mac} {field('MACAddress')}")
    c.check("the interface: the default gateway as ip route shows it",
            gateway != "" and field("Gateway") == gateway, f"{gateway} {field('Gateway')}")
    dynamic = any(d for _, _, d in addresses)
    c.check("the interface: DHCP as the address's lifetime says, no AutoIP",
            dynamic and field("DHCPEnabled") == "true" and field("AutoIPEnabled") == "false",
            f"{addresses} {field('DHCPEnabled')}")
    c.check("the interface: mDNS host name and the VISA resources",
            field("Hostname") == f"{HOST}.local" and
            [e.text for e in v4.findall("l:InstrumentAddressString", ns)] ==
            [f"TCPIP::{HOST}.local::5025::SOCKET", f"TCPIP::{HOST}.local::inst0::INSTR"],
            body.decode(errors="replace"))
    # The welcome page's items, from the same machine's view.
    status, _, page = http_get("/")
    items = dict(re.findall(r'<dd id="([a-z-]+)">([^<]*)</dd>', page.decode()))
    c.check("welcome page: the identity of *IDN?",
            [items.get(k) for k in ("manufacturer", "model", "serial", "firmware")] == idn,
            str(items))
    c.check("welcome page: description, mDNS host name, MAC and address as ip shows them",
            items.get("description") == NAME and items.get("host") == f"{HOST}.local" and
            items.get("mac") == mac and
            items.get("address") == ", ".join([KARVEN_ADDRESS] + karven_view.ipv6),
            f"{items} {karven_view.ipv6}")
    c.check("welcome page: LXI version and the extended function",
            items.get("lxi-version") == "LXI Version: 1.6 LXI Device Specification 2023" and
            items.get("lxi-functions") == "LXI VXI-11 Discovery and Identification", str(items))
    c.check("welcome page: no LXI logo, no claim of certification",
            b"logo" not in page.lower() and b"certified" not in page.lower())
    functions = [(f.get("FunctionName"), f.get("Version"))
                 for f in root.findall("l:LXIExtendedFunctions/l:Function", ns)]
    c.check("the VXI-11 extended function is named",
            functions == [("LXI VXI-11 Discovery and Identification", "1.1")], str(functions))
    # The LAN page's read-only network, from the same view; the DNS servers are the system's.
    status, _, lan = http_get("/lan")
    lan_items = dict(re.findall(r'<dd id="([a-z-]+)">([^<]*)</dd>', lan.decode()))
    with open("/etc/resolv.conf") as f:
        servers = [line.split()[1] for line in f
                   if line.startswith("nameserver") and len(line.split()) > 1]
    c.check("LAN page: interface, mask, gateway, MAC and DNS servers as the system has them",
            status == 200 and lan_items.get("interface") == karven_if and
            lan_items.get("mask") == "255.255.255.0" and lan_items.get("gateway") == gateway and
            lan_items.get("lan-mac") == mac and
            lan_items.get("dns") == (", ".join(servers) or "none"), f"{lan_items} {servers}")


def no_announce_case():
    sim = Karven(["--no-announce", "--remote=0.0.0.0:5029", "--web=0.0.0.0:8083"])
    c.check("--no-announce: it serves", sim.read(15, "listens") and
            sim.idn(5029).startswith("KARVEN,PCI-DIO24D/H,SIM,"), str(sim.lines + sim.errors))
    sim.read(2)
    c.check("--no-announce: nothing said of announcing",
            not any("announced" in l for l in sim.lines + sim.errors), str(sim.lines + sim.errors))
    found = browse("_scpi-raw._tcp", seconds=4)
    c.check("--no-announce: nothing of it found",
            not any(port in (5029, 8083) for _, port, _ in found.values()), str(found))
    items = dict(re.findall(r'<dd id="([a-z-]+)">([^<]*)</dd>',
                            http_get_port("/", 8083)[2].decode()))
    c.check("--no-announce: the page's host is the address, no mDNS name",
            items.get("host") == KARVEN_ADDRESS, str(items))
    stop(sim.process)


def udp_getport(program_=100000, padding=0, cut=0):
    """One GETPORT of the core channel to KARVEN's port 111 by UDP: the reply's words, or None."""
    import struct
    call = struct.pack(">10I", 0x4B56, 0, 2, program_, 2, 3, 0, 0, 0, 0)
    call += struct.pack(">4I", 0x0607AF, 1, 6, 0) + bytes(padding)
    if cut:
        call = call[:cut]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(1.5)
        s.sendto(call, (KARVEN_ADDRESS, 111))
        try:
            reply = s.recv(2048)
        except socket.timeout:
            return None
    return list(struct.unpack(f">{len(reply) // 4}I", reply[:len(reply) // 4 * 4]))


def broadcast_null():
    """A broadcast RPC to VXI-11's NULL procedure through port 111 (CALLIT), as the VXI-11
    discovery function describes it: (seconds to the first reply, its words) or None."""
    import struct
    call = struct.pack(">10I", 0x4B57, 0, 2, 100000, 2, 5, 0, 0, 0, 0)
    call += struct.pack(">4I", 0x0607AF, 1, 0, 0)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        s.settimeout(1.5)
        t0 = time.monotonic()
        s.sendto(call, ("10.231.0.255", 111))
        try:
            reply = s.recv(2048)
        except socket.timeout:
            return None
    return time.monotonic() - t0, list(struct.unpack(f">{len(reply) // 4}I", reply))


def udp_cases():
    """KARVEN's own port 111 over UDP, on the bounds of its TCP answers."""
    got = udp_getport()
    c.check("UDP GETPORT: the core channel's port", got is not None and len(got) == 7 and
            got[:6] == [0x4B56, 1, 0, 0, 0, 0] and got[6] > 0, str(got))
    c.check("UDP GETPORT: another program is unavailable",
            udp_getport(program_=100003) == [0x4B56, 1, 0, 0, 0, 1], str(udp_getport(100003)))
    c.check("UDP GETPORT: arguments cut short are garbage",
            udp_getport(cut=50) == [0x4B56, 1, 0, 0, 0, 4], str(udp_getport(cut=50)))
    c.check("UDP GETPORT: a header cut short gets no answer", udp_getport(cut=20) is None)
    c.check("UDP GETPORT: a datagram over 1024 bytes gets no answer",
            udp_getport(padding=1000) is None)
    c.check("UDP GETPORT: answered again after them", udp_getport() == got)
    null = broadcast_null()
    c.check("broadcast to VXI-11's NULL procedure: answered within 1 s with the core port",
            null is not None and null[0] < 1 and null[1][:6] == [0x4B57, 1, 0, 0, 0, 0] and
            null[1][6] == got[6] and null[1][7:] == [0], str(null))
    if null:
        print(f"     answered after {null[0] * 1000:.1f} ms")


def second_karven_case():
    other = Karven(["--remote=0.0.0.0:5026"])
    c.check("a second KARVEN of the same name takes the responder's alternative",
            other.read(15, "announced on the network as") and
            f'KARVEN is announced on the network as "{NAME} #2"' in other.lines,
            str(other.lines + other.errors))
    found = browse("_scpi-raw._tcp")
    c.check("both are found under two names",
            found.get((NAME, "_scpi-raw._tcp"), ("", 0))[1] == 5025 and
            found.get((NAME + " #2", "_scpi-raw._tcp"), ("", 0))[1] == 5026, str(found))
    watcher = Watcher("_scpi-raw._tcp")
    time.sleep(1)  # it has seen what is there
    t0 = time.monotonic()
    stop(other.process, signal.SIGTERM)
    gone = watcher.removed(NAME + " #2", "_scpi-raw._tcp", t0, 2)
    c.check("SIGTERM: its services are gone from a browse within 2 s", gone is not None)
    print(f"     gone after {gone} s")
    watcher.stop()


def window_close_case():
    """The operator closes the window: the services go with the program."""
    # The display is the one the test was started with, in the machine's own network
    # namespace: its socket file is reached from KARVEN's namespace.
    display = os.environ.get("DISPLAY", "")
    c.check("on a display: the display the test was given", display != "")
    if display:
        sim = Karven(["--remote=0.0.0.0:5027"], display=display)
        c.check("on a display: announced", sim.read(15, "announced on the network as") and
                f'KARVEN is announced on the network as "{NAME} #2"' in sim.lines,
                str(sim.lines + sim.errors))
        window = None
        more = deadline(10)
        while more() and not window:
            found = subprocess.run(["xdotool", "search", "--pid", str(sim.process.pid), "--name",
                                    "^C=[01]+$"], capture_output=True, text=True,
                                   env=dict(os.environ, DISPLAY=display)).stdout.split()
            window = int(found[0]) if found else None
            time.sleep(0.1)
        c.check("on a display: KARVEN's window found", window is not None)
        watcher = Watcher("_scpi-raw._tcp")
        time.sleep(1)
        t0 = time.monotonic()
        c.check("on a display: the close reaches the window",
                window is not None and close_window(display, window))
        try:
            status = sim.process.wait(10)
        except subprocess.TimeoutExpired:
            status = None
        c.check("closing the window ends the program normally", status == 0, str(status))
        gone = watcher.removed(NAME + " #2", "_scpi-raw._tcp", t0, 2)
        c.check("window closed: its services are gone from a browse within 2 s", gone is not None,
                str(watcher.events))
        print(f"     gone after {gone} s")
        watcher.stop()


def responder_restart_case(sim):
    karven.stop_avahi()
    c.check("avahi-daemon stopped: served throughout",
            sim.idn(5025).startswith("KARVEN,PCI-DIO24D/H,SIM,"))
    sim.read(2)
    said = [l for l in sim.errors if "not announced" in l]
    c.check("avahi-daemon stopped: said once on standard error",
            said == ["karven-sim: KARVEN is not announced on the network: avahi-daemon stopped"],
            str(sim.errors))
    c.check("avahi-daemon stopped: served still",
            sim.idn(5025).startswith("KARVEN,PCI-DIO24D/H,SIM,"))
    # While KARVEN's responder is away, the other machine takes its host name: back, the
    # responder renames this one, and the page and the document follow.
    browser.stop_avahi()
    browser.configure(HOST)
    browser.start_avahi()
    t0 = time.monotonic()
    karven.start_avahi()
    again = None
    more = deadline(5)
    while more():
        if (NAME, "_scpi-raw._tcp") in browse("_scpi-raw._tcp", seconds=2):
            again = time.monotonic() - t0
            break
    c.check("avahi-daemon started again: announced again within 5 s", again is not None)
    print(f"     announced again after {again} s")
    renamed = f"{HOST}-2.local"
    more = deadline(5)
    items = {}
    while more():
        items = dict(re.findall(r'<dd id="([a-z-]+)">([^<]*)</dd>', http_get("/")[2].decode()))
        if items.get("host") == renamed:
            break
        time.sleep(0.2)
    c.check("host name conflict: the page names the responder's new name", items.get("host") ==
            renamed, str(items))
    document = http_get("/lxi/identification")[2].decode()
    c.check("host name conflict: the document and the VISA strings follow",
            f"<Hostname>{renamed}</Hostname>" in document and
            f"TCPIP::{renamed}::5025::SOCKET" in document, document)
    c.check("host name conflict: the page answers to the new name",
            http_get("/", host=renamed)[0] == 200)
    sim.read(1)
    c.check("not said again while the responder was back",
            len([l for l in sim.errors if "not announced" in l]) == 1, str(sim.errors))
    c.check("the program served throughout", sim.process.poll() is None and
            sim.idn(5025).startswith("KARVEN,PCI-DIO24D/H,SIM,"))


def responder_missing_case():
    """Started while avahi-daemon is not running: announced once it starts."""
    karven.stop_avahi()
    sim = Karven(["--remote=0.0.0.0:5028"])
    c.check("no avahi-daemon at the start: it serves", sim.read(15, "listens") and
            sim.idn(5028).startswith("KARVEN,PCI-DIO24D/H,SIM,"), str(sim.lines + sim.errors))
    sim.read(1)
    c.check("no avahi-daemon at the start: said once why",
            [l for l in sim.errors if "not announced" in l] ==
            ["karven-sim: KARVEN is not announced on the network: avahi-daemon is not running"],
            str(sim.errors))
    t0 = time.monotonic()
    karven.start_avahi()
    c.check("avahi-daemon started: announced within 5 s",
            sim.read(5, "announced on the network as"), str(sim.lines))
    print(f"     announced after {time.monotonic() - t0:.2f} s")
    stop(sim.process)


def rpcbind_case():
    rpcbind = start(in_karven_ns(["unshare", "-m", "sh", "-c",
                                  "mount -t tmpfs tmpfs /run && exec rpcbind -f"]),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    sim = Karven(["--vxi11=0.0.0.0"])
    c.check("with rpcbind: karven-sim serves VXI-11", sim.read(15, "serves VXI-11"),
            str(sim.lines + sim.errors))
    # What rpcbind makes of a broadcast to VXI-11's NULL procedure: it forwards CALLIT only to
    # programs registered over UDP, and the core channel is TCP only.
    print(f"     rpcbind, broadcast to VXI-11's NULL procedure: {broadcast_null()}")
    out = lxi_discover(mdns=False)
    c.check("lxi discover (broadcast) with rpcbind",
            'Found "KARVEN,PCI-DIO24D/H,SIM,' in out and KARVEN_ADDRESS in out, out)
    stop(sim.process)
    stop(rpcbind)


def main():
    global karven, browser
    try:
        karven = Side("karven", karven_if, "bench3", in_karven_ns)
        browser = Side("browser", browser_if, "browser", lambda args: args)
        if not (karven.start_avahi() and browser.start_avahi()):
            c.check("avahi-daemon starts on both sides", False)
            return c.finish()
        loopback_case()
        no_announce_case()
        sim = announced_cases()
        udp_cases()
        second_karven_case()
        window_close_case()
        responder_restart_case(sim)
        watcher = Watcher()
        time.sleep(1)
        t0 = time.monotonic()
        stop(sim.process, signal.SIGTERM)
        c.check("SIGTERM ends the program normally", sim.process.returncode == 0,
                str(sim.process.returncode))
        for kind in ("_scpi-raw._tcp", "_vxi-11._tcp", "_https._tcp", "_lxi._tcp"):
            gone = watcher.removed(NAME, kind, t0, 2)
            c.check(f"SIGTERM: {kind} gone from a browse within 2 s", gone is not None,
                    str(watcher.events))
            print(f"     gone after {gone} s")
        watcher.stop()
        responder_missing_case()
        lan_case()
        rpcbind_case()
    finally:
        for process in reversed(started):
            stop(process)
        subprocess.run(["rm", "-rf", work])
    return c.finish()


sys.exit(main())
