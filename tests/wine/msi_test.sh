#!/usr/bin/env bash
# The Windows installers. Both packages, read with msiinfo: the product, its version and
# maker, the files and their sizes, the Start menu entry, the upgrade of older versions and
# the architecture. Then the 64-bit one under Wine, in a fresh prefix: an older version of the
# same package installed silently, its files, Start menu entry and uninstall entry, the
# installed karven.exe answering *IDN? and saving a setup; the current version installed over
# it, replacing it in place and keeping the setup; a silent uninstall that leaves nothing of
# the package and the user's setups as they were. This machine runs only 64-bit Windows code,
# so the 32-bit package is installed too, but its program is not started.
#   msi_test.sh WIN32-BUILD WIN64-BUILD     (each built with its msi target)
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/common.sh
source scripts/checks.sh
version=$KARVEN_VERSION
older=1.0.0
build32=$1
build64=$2
msi32="$build32/karven-$version-win32.msi"
msi64="$build64/karven-$version-win64.msi"

check "the 32-bit installer is named after the project's version $version" test -f "$msi32"
check "the release zip stays beside it" test -f "$build32/karven-$version-win32.zip"
check "the 64-bit installer is named after the project's version $version" test -f "$msi64"
[ -f "$msi32" ] && [ -f "$msi64" ] || finish

WORK=$(mktemp -d)
KARVEN_PID=""
cleanup() {
  [ -n "$KARVEN_PID" ] && kill "$KARVEN_PID" 2>/dev/null
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- The packages' tables -----------------------------------------------------------------------

table() { msiinfo export "$1" "$2" | tr -d '\r'; }
property() { table "$1" Property | awk -F'\t' -v name="$2" '$1 == name {print $2}'; }
for kind in win32:x86:"$build32" win64:x64:"$build64"; do
  IFS=: read -r name arch build <<<"$kind"
  msi="$build/karven-$version-$name.msi"
  check "$name: product KARVEN" test "$(property "$msi" ProductName)" = KARVEN
  check "$name: version $version" test "$(property "$msi" ProductVersion)" = "$version"
  check "$name: made by KARVEN developers" test "$(property "$msi" Manufacturer)" = "KARVEN developers"
  files=$(table "$msi" File | awk -F'\t' 'NR > 3 {print $3, $4}' | sort)
  check "$name: installs karven.exe and LICENSE.txt, nothing else" \
    test "$(awk '{print $1}' <<<"$files" | tr '\n' ' ')" = "LICENSE.txt karven.exe "
  check "$name: karven.exe is the one built" test "$(awk '$1 == "karven.exe" {print $2}' <<<"$files")" = \
    "$(stat -c %s "$build/app/win32/karven.exe")"
  mbedtls=$(sed -n 's/^KARVEN_MBEDTLS_SOURCE:PATH=//p' "$build/CMakeCache.txt")
  check "$name: LICENSE.txt is KARVEN's licence and mbedTLS's with CR LF line ends" \
    test "$(awk '$1 == "LICENSE.txt" {print $2}' <<<"$files")" = \
    "$(cat LICENSE packaging/windows/third-party.txt "$mbedtls/LICENSE" | sed 's/$/\r/' | wc -c)"
  case $arch in
    x86) folder=ProgramFilesFolder platform="Intel;1033" ;;
    x64) folder=ProgramFiles64Folder platform="x64;1033" ;;
  esac
  check "$name: under $folder\\KARVEN" sh -c \
    "msiinfo export '$msi' Directory | tr -d '\r' | grep -q \"^INSTALLDIR	$folder	KARVEN$\""
  check "$name: package platform $platform" sh -c "msiinfo suminfo '$msi' | grep -qx 'Template: $platform'"
  check "$name: a Start menu entry KARVEN that starts karven.exe" sh -c \
    "msiinfo export '$msi' Shortcut | tr -d '\r' |
     awk -F'\t' '\$2 == \"ProgramMenuFolder\" && \$3 == \"KARVEN\" && \$5 == \"[INSTALLDIR]karven.exe\"' | grep -q ."
  upgrade=$(property "$msi" UpgradeCode | tr a-z A-Z)
  # The Upgrade table: versions before this one are found, to be removed; this one or a newer
  # one is found too, which stops the install.
  upgrades=$(table "$msi" Upgrade | awk -F'\t' -v code="$upgrade" '$1 == code {print $2 "-" $3, $7}')
  check "$name: older versions of its upgrade code are replaced" \
    grep -qx -- "-$version WIX_UPGRADE_DETECTED" <<<"$upgrades"
  check "$name: a newer version installed stops the install" \
    grep -qx -- "$version- WIX_DOWNGRADE_DETECTED" <<<"$upgrades"
  check "$name: removes the older version during the install" sh -c \
    "msiinfo export '$msi' InstallExecuteSequence | grep -q '^RemoveExistingProducts'"
done
check "the two packages are products of their own" \
  test "$(property "$msi32" UpgradeCode)" != "$(property "$msi64" UpgradeCode)"

# --- The 64-bit package under Wine --------------------------------------------------------------

# The same package at an older version, as a release before this one was.
old="$WORK/karven-$older-win64.msi"
cmake -DWIXL="$(command -v wixl)" -DARCH=x64 -DVERSION=$older \
  -DEXE="$build64/app/win32/karven.exe" -DLICENCE="$build64/app/win32/msi/LICENSE.txt" \
  -DICON=app/icon/karven.ico -DOUT="$old" -P packaging/windows/msi.cmake >/dev/null 2>&1
check "the package builds at version $older" test -f "$old"
[ -f "$old" ] || finish

export WINEPREFIX="$WORK/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
start_xvfb || finish
wineboot -i >/dev/null 2>&1
wineserver -p
drive="$WINEPREFIX/drive_c"
installed="$drive/Program Files/KARVEN"
# The Start menu of all users, where Windows puts a per-machine package's entry; Wine puts it
# in the installing user's.
menus=("$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/KARVEN.lnk"
  "$drive/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KARVEN.lnk")
menu_entry() { test -f "${menus[0]}" || test -f "${menus[1]}"; }
no_menu_entry() { test ! -e "${menus[0]}" && test ! -e "${menus[1]}"; }
setups_folder=$(wine cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
setups_folder="$drive/${setups_folder#C:\\}"
setups_folder="${setups_folder//\\//}/KARVEN"
# The board's driver as the bench has it: the simulated ACCES32.dll in the system folder, the
# board's registry record.
cp "$build64/tests/wine/ACCES32.dll" "$drive/windows/system32/"
printf 'base=0xE000;log=none\n' >"$drive/windows/system32/ACCES32.cfg"
record=$(printf '4f49600e'; printf '00%.0s' $(seq 4 23); printf '01e00000'; printf '00%.0s' $(seq 28 63))
wine reg add 'HKLM\Software\PCIFIND\NTioPCI\Parameters' /v PCICommonConfig /t REG_BINARY \
  /d "$record" /f >/dev/null 2>&1
wine reg add 'HKLM\Software\PCIFIND\NTioPCI\Parameters' /v NumDevices /t REG_DWORD /d 1 /f \
  >/dev/null 2>&1

# uninstall_entries [Wow6432Node\]: the uninstall entries named KARVEN, "VERSION PUBLISHER" a
# line each; a 32-bit package's are in the registry's 32-bit view.
uninstall_entries() {
  local key root="HKLM\\Software\\${1:-}Microsoft\\Windows\\CurrentVersion\\Uninstall"
  for key in $(wine reg query "$root" 2>/dev/null | tr -d '\r' | grep -o '{[0-9A-F-]*}$'); do
    entry=$(wine reg query "$root\\$key" 2>/dev/null | tr -d '\r')
    grep -q 'DisplayName.*REG_SZ *KARVEN$' <<<"$entry" || continue
    echo "$(sed -n 's/.*DisplayVersion *REG_SZ *//p' <<<"$entry") $(sed -n 's/.*Publisher *REG_SZ *//p' <<<"$entry")"
  done
}
# start_installed: the installed karven.exe with remote control on a port of the system's choice;
# sets KARVEN_PID and PORT.
start_installed() {
  PORT=""
  wine "C:\\Program Files\\KARVEN\\karven.exe" --remote=0 >"$WORK/out" 2>"$WORK/err" &
  KARVEN_PID=$!
  for _ in $(seq 300); do
    PORT=$(tr -d '\r' <"$WORK/out" | sed -n 's/^KARVEN listens for SCPI commands on 127\.0\.0\.1:\([0-9]*\)$/\1/p')
    [ -n "$PORT" ] && return 0
    sleep 0.1
  done
  return 1
}
stop_installed() {
  kill "$KARVEN_PID" 2>/dev/null
  wait "$KARVEN_PID" 2>/dev/null
  KARVEN_PID=""
}
scpi() { /usr/bin/python3 tests/wine/remote_client.py send "$PORT" "$@" | tr -d '\r'; }

wine msiexec /i "$(winepath -w "$old")" /qn >/dev/null 2>&1
check "$older: a silent install succeeds" test $? -eq 0
check "$older: karven.exe under Program Files\\KARVEN" cmp "$installed/karven.exe" "$build64/app/win32/karven.exe"
check "$older: LICENSE.txt beside it" cmp "$installed/LICENSE.txt" "$build64/app/win32/msi/LICENSE.txt"
check "$older: the Start menu entry KARVEN" menu_entry
check "$older: one uninstall entry, version $older, by KARVEN developers" \
  test "$(uninstall_entries)" = "$older KARVEN developers"
if start_installed; then
  pass_idn=$(scpi '*IDN?')
  echo "*IDN? of the installed karven.exe: $pass_idn"
  check "$older: the installed karven.exe answers *IDN?" grep -q '^KARVEN,' <<<"$pass_idn"
  scpi 'CHAN 0,(@5)' '*SAV 3' >/dev/null
  stop_installed
else
  check "$older: the installed karven.exe listens" false
  stop_installed
fi
setups=$(ls "$setups_folder"/*.setups 2>/dev/null | head -1)
check "$older: *SAV 3 wrote a setups file under %APPDATA%\\KARVEN" test -n "$setups"
[ -n "$setups" ] && cp "$setups" "$WORK/saved"

wine msiexec /i "$(winepath -w "$msi64")" /qn >/dev/null 2>&1
check "$version over $older: a silent install succeeds" test $? -eq 0
check "$version over $older: one uninstall entry, version $version" \
  test "$(uninstall_entries)" = "$version KARVEN developers"
check "$version over $older: karven.exe in the same place" cmp "$installed/karven.exe" "$build64/app/win32/karven.exe"
check "$version over $older: nothing beside it but the licence" \
  test "$(ls "$installed" | LC_ALL=C sort | tr '\n' ' ')" = "LICENSE.txt karven.exe "
check "$version over $older: the Start menu entry" menu_entry
check "$version over $older: the setups file is as it was" cmp "$setups" "$WORK/saved"
if start_installed; then
  check "$version over $older: setup 3 recalled puts channel 5 at 0" \
    test "$(scpi '*RCL 3' 'CHAN? (@5)')" = 0
  stop_installed
else
  check "$version over $older: the installed karven.exe listens" false
  stop_installed
fi

wine msiexec /i "$(winepath -w "$old")" /qn >/dev/null 2>&1
check "$older over $version: refused" test $? -ne 0
check "$older over $version: $version stays" test "$(uninstall_entries)" = "$version KARVEN developers"

wine msiexec /x "$(winepath -w "$msi64")" /qn >/dev/null 2>&1
check "uninstall: a silent uninstall succeeds" test $? -eq 0
check "uninstall: Program Files\\KARVEN is gone" test ! -e "$installed"
check "uninstall: the Start menu entry is gone" no_menu_entry
check "uninstall: no uninstall entry" test -z "$(uninstall_entries)"
check "uninstall: no registry key of the package" \
  sh -c "! wine reg query 'HKLM\\Software\\KARVEN' >/dev/null 2>&1"
check "uninstall: the user's setups stay as they were" cmp "$setups" "$WORK/saved"

# The 32-bit package: it installs under Program Files (x86); its program is not run here.
wine msiexec /i "$(winepath -w "$msi32")" /qn >/dev/null 2>&1
check "win32: a silent install succeeds" test $? -eq 0
check "win32: karven.exe under Program Files (x86)\\KARVEN" \
  cmp "$drive/Program Files (x86)/KARVEN/karven.exe" "$build32/app/win32/karven.exe"
check "win32: its uninstall entry" test "$(uninstall_entries 'Wow6432Node\')" = "$version KARVEN developers"
wine msiexec /x "$(winepath -w "$msi32")" /qn >/dev/null 2>&1
check "win32: uninstall leaves nothing of the package" sh -c \
  "test ! -e '$drive/Program Files (x86)/KARVEN' && [ -z \"\$1\" ]" - "$(uninstall_entries 'Wow6432Node\')"

finish
