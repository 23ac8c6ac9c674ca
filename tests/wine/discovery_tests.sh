# DNS-SD of karven.exe under Wine, sourced by wine_tests.sh after the VXI-11 tests: it uses
# that script's prefix, helpers and counts. karven.exe serves on a wildcard address, so it runs
# in a network namespace of its own with loopback alone, beside the tests' stand-in dnsapi.dll:
# the one that records the registrations, and one without DnsServiceRegister.

echo "== karven.exe announcing its services through dnsapi.dll"
if ! unshare -n true 2>/dev/null || ! command -v ip >/dev/null; then
  echo "     skipped: no network namespace can be made here"
else
  for kind in recording old; do
    cp "$RUN/karven.exe" "$RUN/ACCES32.dll" "$RUN/wine_driver.exe" "$WORK/dnssd_$kind/"
    printf 'base=%s;log=none\n' "$BASE" >"$WORK/dnssd_$kind/ACCES32.cfg"
  done
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
  count_lines < <(timeout 240 unshare -n -m bash "$HERE/discovery_private.sh" "$WORK" 2>&1)
  wineserver -p
  source "$HERE/namespace_display.sh"
  desktop_up "$RUN/wine_driver.exe" || fail "the desktop of the run's wineserver came back up"
fi
