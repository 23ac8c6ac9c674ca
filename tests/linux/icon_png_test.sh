#!/usr/bin/env bash
# The desktop icons against the committed 32 x 32 icon: each PNG, decoded, holds exactly the
# icon's pixels scaled up pixel for pixel (karven-sim's with the navy panel drawn teal), keeps
# the 16-colour palette, and stays under 16 KB.
#   icon_png_test.sh ICO HICOLOR-FOLDER
set -uo pipefail
ico=$1
hicolor=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}

for program in karven karven-sim; do
  recolour=()
  [ "$program" = karven-sim ] && recolour=(-fill '#008080' -opaque '#000080')
  for size in 32 48 64 128 256; do
    png=$hicolor/${size}x$size/apps/$program.png
    [ -f "$png" ] || { fail "$png is missing"; continue; }
    bytes=$(stat -c %s "$png")
    [ "$bytes" -lt 16384 ] || fail "$png has $bytes bytes"
    file "$png" | grep -q "PNG image data, $size x $size, 4-bit colormap" ||
      fail "$png is not a $size x $size PNG of 4-bit palette indices: $(file -b "$png")"
    convert "$ico" "${recolour[@]}" -sample "${size}x$size" "$work/expected.png"
    differing=$(compare -metric AE "$work/expected.png" "$png" null: 2>&1)
    [ "$differing" = 0 ] || fail "$png differs from the icon in $differing pixels"
    echo "$png: $bytes bytes"
  done
done
exit $failed
