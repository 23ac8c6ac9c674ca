# karven.exe's front panel over HTTPS under Wine, sourced by wine_tests.sh after the plain
# page's tests: it uses that script's prefix, folder, board registry data, helpers and counts.
#
# The password is set from a pipe; karven.exe --web-tls makes and keeps its certificate in the
# prefix's %APPDATA%\KARVEN; openssl's client completes TLS 1.3 and 1.2 handshakes and is
# refused TLS 1.1; a plain request gets the redirect; an action without a login is refused and
# writes nothing; the password logs in, and the click with the session's cookie is the bank
# write the window's click makes. Then the page beyond loopback without a password, in a
# network namespace: view-only.

echo "== karven.exe --web=0 --web-tls, with a password"
WEB_PASSWORD="correct horse battery"
printf '%s\n' "$WEB_PASSWORD" | wine karven.exe --set-web-password >"$WORK/pw.out" 2>"$WORK/pw.err"
check "tls: --set-web-password from a pipe exits 0" "0" "$?"
record=$(find "$WINEPREFIX/drive_c/users" -path '*KARVEN/web-password' 2>/dev/null | head -n1)
check "tls: only the password's hash is kept in %APPDATA%\\KARVEN" "pbkdf2-sha256\$600000\$" \
  "$([ -n "$record" ] && head -c 21 "$record")"

printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
remote_karven "$WORK/tls.out" "$WORK/tls.err" --remote=0 --web=0 --web-tls
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/tls.out")
TLS_PORT=""
for i in $(seq 400); do
  TLS_PORT=$(tr -d '\r' <"$WORK/tls.out" |
    sed -n 's|^KARVEN serves its front panel on https://127\.0\.0\.1:\([0-9]*\)/ (certificate SHA-256 [0-9A-F:]*)$|\1|p')
  [ -n "$TLS_PORT" ] && break
  sleep 0.05
done
check "tls: the serves line names https and the certificate's SHA-256" "yes" \
  "$([ -n "$TLS_PORT" ] && echo yes || echo "no: $(cat "$WORK/tls.out" "$WORK/tls.err")")"
CERTIFICATE=$(find "$WINEPREFIX/drive_c/users" -path '*KARVEN/web-certificate.pem' | head -n1)
for version in tls1_3 tls1_2; do
  said=$(openssl s_client -connect "127.0.0.1:$TLS_PORT" -brief -$version </dev/null 2>&1)
  check "tls: a $version handshake with karven.exe" "yes" \
    "$(grep -q 'Protocol version: TLSv1\.[23]' <<<"$said" && echo yes || echo "no: $said")"
done
check "tls: TLS 1.1 is refused" "refused" \
  "$(openssl s_client -connect "127.0.0.1:$TLS_PORT" -brief -tls1_1 -cipher DEFAULT@SECLEVEL=0 \
    </dev/null >/dev/null 2>&1 && echo accepted || echo refused)"
before=$(log_count)
said=$("$PY" - "$TLS_PORT" "$CERTIFICATE" "$WEB_PASSWORD" <<'PYTHON'
import http.client, json, socket, ssl, sys
port, certificate, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(f"GET /lxi/identification HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
answer = s.recv(65536).decode(errors="replace")
s.close()
redirect = answer.startswith("HTTP/1.1 301 ") and \
    f"\r\nLocation: https://127.0.0.1:{port}/lxi/identification\r\n" in answer
context = ssl.create_default_context(cafile=certificate)
def ask(path, body, cookie=None):
    c = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
    headers = {"Content-Type": "application/json", "Origin": f"https://127.0.0.1:{port}"}
    if cookie:
        headers["Cookie"] = cookie
    c.request("POST", path, body=json.dumps(body), headers=headers)
    r = c.getresponse()
    r.read()
    return r.status, r.getheader("Set-Cookie", "")
click = {"action": "channel", "channel": 13}
refused = ask("/action", click)[0]
wrong = ask("/login", {"password": "not it"})[0]
status, cookie = ask("/login", {"password": password})
clicked = ask("/action", click, cookie.split(";")[0])[0]
print(f"redirect={redirect} refused={refused} wrong={wrong} login={status} "
      f"secure={'Secure' in cookie} click={clicked}")
PYTHON
)
check "tls: redirect, an action refused without a login, a wrong password, the login, the click" \
  "redirect=True refused=403 wrong=401 login=204 secure=True click=200" "$said"
wait_log $((before + 9))
check "tls: the click is the window's write of bank 1, and nothing before it" \
  "$(bank_write 1 0xDF)" "$(tail -n +$((before + 1)) "$LOG")"
stop_karven "tls"
wine karven.exe --clear-web-password >/dev/null 2>&1

# The page beyond loopback without a password: view-only. karven.exe serves --web=0.0.0.0 in a
# network namespace of the test's own, with a wineserver of its own there (Wine's sockets are the
# wineserver's), on a copy of the prefix; the client there reaches it on the namespace's loopback.
echo "== karven.exe --web=0.0.0.0:0 without a password, in a network namespace of its own"
cp -a "$WINEPREFIX" "$WORK/prefix-ns"
rm -f "$LOG"
said=$(WINEPREFIX="$WORK/prefix-ns" unshare --net bash -s "$PY" <<'NAMESPACE' 2>&1
set -u
ip link set lo up
: >ns.out
wine karven.exe --no-window --remote=0 --web=0.0.0.0:0 >ns.out 2>ns.err &
pid=$!
port=""
for _ in $(seq 600); do
  port=$(tr -d '\r' <ns.out | sed -n 's|^KARVEN serves its front panel on https://[^:]*:\([0-9]*\)/ (certificate SHA-256 [0-9A-F:]*)$|\1|p')
  [ -n "$port" ] && break
  sleep 0.05
done
certificate=$(find "$WINEPREFIX/drive_c/users" -path '*KARVEN/web-certificate.pem' | head -n1)
"$1" - "${port:-0}" "$certificate" <<'PYTHON'
import http.client, json, os, ssl, sys, time
port, certificate = int(sys.argv[1]), sys.argv[2]
def accesses():
    return open("ports.log").read().count("\n") if os.path.exists("ports.log") else 0
context = ssl.create_default_context(cafile=certificate)
c = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=30)
c.request("GET", "/")
page = c.getresponse().read().decode()
time.sleep(0.5)
before = accesses()
c.request("POST", "/action", body=json.dumps({"action": "channel", "channel": 13}),
          headers={"Content-Type": "application/json", "Origin": f"https://127.0.0.1:{port}"})
r = c.getresponse()
r.read()
time.sleep(0.5)
print(f"view-only={r.status} says-how={'--set-web-password' in page} "
      f"written={accesses() - before}")
PYTHON
kill "$pid" 2>/dev/null
wineserver -k 2>/dev/null
wait "$pid" 2>/dev/null
NAMESPACE
)
check "tls: beyond loopback without a password the page says how to set one; a click is refused, nothing written" \
  "view-only=403 says-how=True written=0" "$(tail -n1 <<<"$said")"
rm -rf "$WORK/prefix-ns"
