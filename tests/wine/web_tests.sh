# karven.exe's front panel under Wine, sourced by wine_tests.sh after the remote tests: it uses
# that script's prefix, folder, board registry data, helpers and counts.
#
# karven.exe --remote=0 --web=0 with its output redirected prints the page's line; headless
# Chromium on the Linux side loads the page, clicks Channel 13 and sees a raw client's line;
# the simulated ACCES32.dll's log shows the window's write of bank 1, then bank 2's.

echo "== karven.exe --web=0"
printf 'base=%s;log=ports.log\n' "$BASE" >ACCES32.cfg
rm -f "$LOG"
remote_karven "$WORK/web.out" "$WORK/web.err" --remote=0 --web=0
KARVEN_PID=$REMOTE_PID
REMOTE_PORT=$(listening_port "$WORK/web.out")
WEB_PORT=""
for i in $(seq 200); do
  WEB_PORT=$(tr -d '\r' <"$WORK/web.out" |
    sed -n 's|^KARVEN serves its front panel on http://127\.0\.0\.1:\([0-9]*\)/$|\1|p')
  [ -n "$WEB_PORT" ] && break
  sleep 0.05
done
check "web: the front panel's line on the redirected handle" "yes" \
  "$([ -n "$WEB_PORT" ] && echo yes || echo "no: $(cat "$WORK/web.out" "$WORK/web.err")")"
form=$(driver form C=01110000)
check "web: start-up as without the option" "$(startup_sequence | md5sum)" "$(md5sum <"$LOG")"
before=$(log_count)
if bash "$HERE/../browser/run_browser.sh" page_check.py "$WEB_PORT" "$REMOTE_PORT" >"$WORK/page.log" 2>&1; then
  pass "web: the page in headless Chromium"
else
  fail "web: the page in headless Chromium" "$(grep -v '^ok' "$WORK/page.log" | tail -5)"
fi
# LXI's document and welcome items: the interface as GetAdaptersAddresses reports it.
get() {
  timeout 10 /usr/bin/python3 -c 'import sys, urllib.request
print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' "http://127.0.0.1:$WEB_PORT$1"
}
get /lxi/identification >"$WORK/identification.xml"
check "web: the identification document is valid against the official 2.0 schema" "0" \
  "$(xmllint --noout --nonet --schema "$HERE/../data/lxi/InstrumentIdentification-2.0.xsd" \
    "$WORK/identification.xml" >"$WORK/xmllint.log" 2>&1; echo "$?")"
check "web: the document's loopback address and mask" "yes" \
  "$(grep -q '<IPAddress>127.0.0.1</IPAddress>' "$WORK/identification.xml" &&
    grep -q '<SubnetMask>255.0.0.0</SubnetMask>' "$WORK/identification.xml" && echo yes ||
    cat "$WORK/identification.xml")"
check "web: the welcome page's address" "yes" \
  "$(get / | grep -q '<dd id="address">127.0.0.1' && echo yes || echo no)"
# The LAN page: the loopback adapter as GetAdaptersAddresses reports it, its DNS servers too
# (numeric addresses, or none).
lan_page=$(get /lan)
check "web: the LAN page's addresses, mask and DNS servers" "yes" \
  "$(grep -q '<dd id="addresses">127.0.0.1/8' <<<"$lan_page" &&
    grep -q '<dd id="mask">255.0.0.0</dd>' <<<"$lan_page" &&
    grep -qE '<dd id="dns">(none|[0-9a-f.:%]+(, [0-9a-f.:%]+)*)</dd>' <<<"$lan_page" &&
    echo yes || grep '<dd' <<<"$lan_page")"
sed 's/^/     /' "$WORK/page.log" | grep -v '^     ok'
check "web: the click is the window's write of bank 1, then the raw line's of bank 2" \
  "$(bank_write 1 0xDF; bank_write 2 0xEF)" "$(tail -n +$((before + 1)) "$LOG")"
stop_karven "web"
