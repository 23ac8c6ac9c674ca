#!/usr/bin/env bash
# The Windows release zip: its name and its three files, karven.exe as built, README.txt and
# LICENSE.txt as Notepad wants them (CR LF), and the version resource of karven.exe, all with
# the project's version.
#   release_zip_test.sh BUILD-FOLDER      (the 32-bit release build)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=$1
source scripts/checks.sh
version=$KARVEN_VERSION
IFS=. read -r major minor patch <<<"$version"
zip="$build/karven-$version-win32.zip"

check "the release zip is named after the project's version $version" test -f "$zip"
[ -f "$zip" ] || finish
check "the zip holds karven.exe, README.txt and LICENSE.txt, nothing else" \
  test "$(unzip -Z1 "$zip" | sort | tr '\n' ' ')" = "LICENSE.txt README.txt karven.exe "
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
exe=$unpacked/karven.exe
check "karven.exe is the one built" cmp "$exe" "$build/app/win32/karven.exe"
check "karven.exe is a 32-bit Windows GUI program" \
  sh -c "file '$exe' | grep -q 'PE32 executable (GUI) Intel 80386'"

crlf() {  # crlf FILE: every line ends with CR LF, and the file ends with a line end
  [ -s "$1" ] && [ "$(tail -c 2 "$1" | od -An -tx1 | tr -d ' ')" = 0d0a ] &&
    ! grep -q $'[^\r]$\|^$' "$1"
}
readme=$unpacked/README.txt
check "README.txt has CR LF line ends" crlf "$readme"
check "README.txt names KARVEN $version" grep -q "^KARVEN $version for Windows" "$readme"
check "README.txt names the licence" grep -q "MIT licence: see LICENSE.txt" "$readme"
check "README.txt says to put karven.exe beside ACCES32.dll" \
  sh -c "tr -d '\r' <'$readme' | tr '\n' ' ' |
         grep -q 'put karven.exe in the folder that holds ACCES32.dll'"
for command in '*IDN?' '*RST' 'SYSTem:ERRor[:NEXT]?' 'CHANnel[:LEVel] 0|1|OFF|ON,(@list)' \
  'BANK[:DATA] 0..255,(@list)' 'CLOCk[:LEVel] 0|1|OFF|ON|LOW|HIGH,(@list)' '-222 Data out of range'; do
  check "README.txt lists $command" grep -qF -- "$command" "$readme"
done
check "README.txt is plain text (no Markdown code marks or table rules)" \
  sh -c "! grep -q '\`\|^|' '$readme'"
# KARVEN's licence, then the notice and licence of the mbedTLS in karven.exe.
mbedtls=$(sed -n 's/^KARVEN_MBEDTLS_SOURCE:PATH=//p' "$build/CMakeCache.txt")
check "LICENSE.txt is KARVEN's licence, then mbedTLS's, with CR LF line ends" \
  cmp "$unpacked/LICENSE.txt" <(cat LICENSE packaging/windows/third-party.txt "$mbedtls/LICENSE" | sed 's/$/\r/')
check "LICENSE.txt names mbedTLS's licence, Apache-2.0 OR GPL-2.0-or-later" \
  grep -q "Apache-2.0 OR GPL-2.0-or-later" "$unpacked/LICENSE.txt"

resource=$(i686-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null)
check "karven.exe has a version resource" grep -q VERSIONINFO <<<"$resource"
check "FILEVERSION is $major, $minor, $patch, 0" grep -q "FILEVERSION $major, $minor, $patch, 0" <<<"$resource"
check "PRODUCTVERSION is $major, $minor, $patch, 0" \
  grep -q "PRODUCTVERSION $major, $minor, $patch, 0" <<<"$resource"
check "FileVersion is \"$version\"" grep -q "VALUE \"FileVersion\", \"$version\"" <<<"$resource"
check "ProductVersion is \"$version\"" grep -q "VALUE \"ProductVersion\", \"$version\"" <<<"$resource"
finish
