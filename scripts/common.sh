# Shared by the scripts: the packages a Linux build and its tests need.
# node-llhttp: the C sources of llhttp, the HTTP parser of the front panel's server. dpkg-dev,
# bzip2 and xz-utils unpack mbedTLS's Debian source package (scripts/fetch-mbedtls.sh).
KARVEN_BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev libgl-dev libgtest-dev
  libgmock-dev libbenchmark-dev fonts-dejavu-core zlib1g-dev file libavahi-client-dev node-llhttp
  dpkg-dev bzip2 xz-utils)
KARVEN_DESKTOP_PACKAGES=(xvfb xdotool imagemagick x11-utils)
# The clients of the remote-control tests: pyvisa with its pure-Python backend, PyMeasure and
# lxi-tools; rpcbind, the portmapper where VXI-11 clients find the program, and iproute2 for
# the test's private network namespace; openssl and python3-cryptography, the TLS client and
# the certificate makers of the front panel's HTTPS tests.
KARVEN_REMOTE_PACKAGES=(python3 python3-pyvisa python3-pyvisa-py python3-pymeasure lxi-tools
  rpcbind iproute2 openssl python3-cryptography)
# DNS-SD in the discovery test's namespaces: a D-Bus system bus and avahi-daemon of each
# namespace's own, and the browsers that look for the program (avahi-browse, zeroconf).
# xmllint checks LXI's identification document against the consortium's schemas.
KARVEN_DISCOVERY_PACKAGES=(dbus-daemon avahi-daemon avahi-utils python3-zeroconf util-linux
  libxml2-utils)
# What the screen reader test reads the window through: AT-SPI on a private D-Bus session.
KARVEN_SCREEN_READER_PACKAGES=(at-spi2-core python3-pyatspi dbus-daemon dbus-bin)
# The front panel's page in a real browser: Chromium, headless, driven by its WebDriver; strace
# records the fake board's register accesses that a click on the page makes; h11 reads the
# page's answers by the HTTP/1.1 rules in the protocol test; certutil puts the page's
# certificate into the browser's trust.
KARVEN_BROWSER_PACKAGES=(chromium chromium-driver python3-selenium strace python3-h11
  libnss3-tools)
# The checkers of the front panel's page (its script's ESLint comes pinned through npm).
KARVEN_PAGE_PACKAGES=(tidy)
# Everything the ctest suite needs, installed before it runs: tests run in parallel, and two
# installs at once would fight over the package database.
KARVEN_TEST_PACKAGES=("${KARVEN_BUILD_PACKAGES[@]}" "${KARVEN_DESKTOP_PACKAGES[@]}"
  "${KARVEN_REMOTE_PACKAGES[@]}" "${KARVEN_SCREEN_READER_PACKAGES[@]}"
  "${KARVEN_DISCOVERY_PACKAGES[@]}" "${KARVEN_BROWSER_PACKAGES[@]}")

# Starts Xvfb on a display it picks itself (so that tests started together never share one);
# sets DISPLAY and XVFB_PID. -noreset: by default the server resets when its last client goes,
# and drops a client that connected meanwhile ("could not connect to display"), as a program
# started right after a probe like xdotool or xdpyinfo does.
start_xvfb() {
  local file
  file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$file" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [ -s "$file" ]; then
      export DISPLAY=":$(head -n1 "$file")"
      rm -f "$file"
      return 0
    fi
    sleep 0.1
  done
  rm -f "$file"
  kill "$XVFB_PID" 2>/dev/null || true
  echo "Xvfb did not start" >&2
  return 1
}

# wait_window PATTERN SECONDS [PID]: prints the first window whose name matches PATTERN as soon
# as one exists; fails after SECONDS, or at once when the process PID has gone.
wait_window() {
  local until=$((SECONDS + $2)) id
  while [ "$SECONDS" -lt "$until" ]; do
    id=$(xdotool search --name "$1" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    if [ -n "${3:-}" ] && ! kill -0 "$3" 2>/dev/null; then return 1; fi
    sleep 0.1
  done
  return 1
}
