# PCI trees for karven made in a folder, shown to it in place of /sys/bus/pci/devices by a
# private mount namespace (needs root). Sourced by the Linux tests and the benchmarks.

le() {  # le VALUE BYTES: VALUE's bytes, little-endian, as printf escapes
  local i out=""
  for ((i = 0; i < $2; i++)); do out+=$(printf '\\x%02x' $((($1 >> (8 * i)) & 0xFF))); done
  printf '%s' "$out"
}
# add_function TREE ADDRESS DEVICE-ID BASE: a function whose Base Address Register 2 is the
# I/O region BASE to BASE + 0x1F, with its resource2 file of 32 untouched bytes (0xA5).
add_function() {
  local dir="$1/$2" zero=0x0000000000000000 line
  mkdir -p "$dir"
  head -c 256 /dev/zero >"$dir/config"
  printf "$(le "$3" 2)" | dd of="$dir/config" bs=1 seek=2 conv=notrunc status=none
  printf "$(le $(($4 | 1)) 4)" | dd of="$dir/config" bs=1 seek=24 conv=notrunc status=none
  for line in $(seq 0 12); do
    if [ "$line" -eq 2 ]; then
      printf '0x%016x 0x%016x 0x%016x\n' "$4" $(($4 + 0x1F)) 0x40101
    else
      printf '%s %s %s\n' $zero $zero $zero
    fi
  done >"$dir/resource"
  head -c 32 /dev/zero | tr '\0' '\245' >"$dir/resource2"
}
# "${IN_TREE[@]}" TREE COMMAND...: COMMAND with TREE as the PCI devices folder, as one command
# for programs that start others; unshare, sh and the command each exec the next, so the
# command keeps the process id. in_tree TREE COMMAND... does the same from the shell.
IN_TREE=(unshare --mount sh -c 'mount --bind "$0" /sys/bus/pci/devices && exec "$@"')
in_tree() { "${IN_TREE[@]}" "$@"; }
