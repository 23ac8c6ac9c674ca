#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from the edge cases of
# the number syntax, the driver's registry data and the bank latch protocol. The files are
# committed; run this again after changing a seed here.
set -euo pipefail
cd "$(dirname "$0")"

seed() {  # seed <target> <name> <printf format>
  mkdir -p "corpus/$1"
  printf "$3" >"corpus/$1/$2"
}

# The command box's numbers.
n=0
for text in "13" "  13" "013" "\$D" "xd" "0xD" "0XD" "x1" "" "13 " "1 3" "13d" "x" "\$" \
    "0" "191" "-5" "+7" "-0" "+" "-" "   " "-2147483648" "2147483647" "2147483648" \
    "-2147483649" "\$FFFFFFFF" "\$000000001" "\$100000000" "0x7fffffff" "-\$1" "0x" "12\t"; do
  n=$((n + 1))
  mkdir -p corpus/strtoint
  printf '%s' "$text" >"corpus/strtoint/$(printf '%02d' "$n")"
done

# Discovery: flags, NumDevices type, length, 8 bytes, PCICommonConfig type, leading zero
# records (2 bytes), then the records. A record: 64 bytes, Device ID at 2, BAR2 at 0x18.
record() {  # record <device id lo> <hi> <bar2 4 bytes as \x..>
  printf '\\x00\\x00\\x%s\\x%s' "$1" "$2"
  printf '\\x00%.0s' $(seq 20)
  printf '%s' "$3"
  printf '\\x00%.0s' $(seq 36)
}
header() {  # header <flags> <count as 4 \x.. bytes> <records type> [lead lo hi]
  printf '\\x%s\\x04\\x04%s\\x00\\x00\\x00\\x00\\x%s\\x%s\\x%s' "$1" "$2" "$3" "${4:-00}" "${5:-00}"
}
board="$(record 60 0e '\x01\xe0\x00\x00')"
other="$(record 34 12 '\x01\xd0\x00\x00')"
seed discovery second-record "$(header 07 '\x02\x00\x00\x00' 03)$other$board"
seed discovery two-boards "$(header 07 '\x02\x00\x00\x00' 03)$(record 50 0c '\x01\xc0\x00\x00')$board"
seed discovery longer-than-count "$(header 07 '\x01\x00\x00\x00' 03)$board$other"
seed discovery zero-third-record "$(header 07 '\x03\x00\x00\x00' 03)$other$board"
seed discovery string-type "$(header 07 '\x01\x00\x00\x00' 01)$board"
seed discovery none-type "$(header 07 '\x01\x00\x00\x00' 00)$board"
seed discovery multi-sz-type "$(header 07 '\x01\x00\x00\x00' 07)$board"
seed discovery count-minus-one "$(header 07 '\xff\xff\xff\xff' 03)$board"
seed discovery count-most-negative "$(header 07 '\x00\x00\x00\x80' 03)$board"
seed discovery count-too-large "$(header 07 '\x01\x00\x01\x00' 03)$board"
seed discovery count-largest "$(header 07 '\x00\x00\x01\x00' 03 ff 03)$board"
seed discovery bar-one-then-board "$(header 07 '\x02\x00\x00\x00' 03)$(record 51 0c '\x01\x00\x00\x00')$board"
seed discovery bar-high-half "$(header 07 '\x01\x00\x00\x00' 03)$(record 52 0e '\x01\xd0\x01\x00')"
seed discovery bar-bit1 "$(header 07 '\x01\x00\x00\x00' 03)$(record 51 0e '\x03\xe0\x00\x00')"
seed discovery bar-top-fits "$(header 07 '\x01\x00\x00\x00' 03)$(record 51 0e '\xe5\xff\x00\x00')"
seed discovery bar-top-passes "$(header 07 '\x01\x00\x00\x00' 03)$(record 51 0e '\xe6\xff\x00\x00')"
seed discovery not-accepted "$(header 07 '\x04\x00\x00\x00' 03)$(record 52 0c '\x01\xe0\x00\x00')$(record 50 0e '\x01\xe0\x00\x00')$(record 53 0e '\x01\xe0\x00\x00')$(record 5f 0e '\x01\xe0\x00\x00')"
seed discovery unreadable "$(header 17 '\x01\x00\x00\x00' 03)$board"
seed discovery no-key "$(header 06 '\x01\x00\x00\x00' 03)$board"
seed discovery no-records-value "$(header 03 '\x01\x00\x00\x00' 03)"
seed discovery count-as-binary '\x07\x03\x04\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00'"$board"

# The simulated board at 0xE000: InitPorts, a bank write, the clock lines. Each access is an
# operation byte ((offset + 8) << 1 | write) and a value.
A='\x11' C='\x15' CTRL='\x17' READ_A='\x10' T0='\x37' T1='\x3f' T2='\x47'
init="$CTRL\x82$A\xff$C\x70"
bank1="$A\xdf$READ_A\x00$C\x70$C\x60$C\x62$C\x60$C\x70$C\x70$A\xff"
bank23="$A\x1f$READ_A\x00$C\xf0$C\xb0$C\xb8$C\xb0$C\xf0$C\x70$A\xff"
clocks="$T0\xb2$T1\xb0$T2\xb2\x43\x00$T0\x30$T0\xf2"
seed simboard start-up '\x00\xe0\x08'"$init$bank1$bank23$clocks"
seed simboard no-mode-word '\x00\xe0\x04'"$bank1"
seed simboard bit-set-reset '\x00\xe0\x00'"$init$CTRL\x0f$CTRL\x01$C\x60$CTRL\x09$CTRL\x00"
seed simboard input-mode '\x00\xe0\x02'"$CTRL\x9b$bank1$CTRL\x80$bank23"
seed simboard top-of-space '\xf0\xff\x03'"$init$bank1$clocks"
seed simboard near-zero '\x02\x00\x01'"\x01\x55$init$bank23"

# Remote control: byte 0 chooses the board (\xfe reads back what it holds, \x01 is missing,
# \x00 and \x04 fail a bank write now and then) and how many commands of a line run at a time
# (its upper four bits plus one; \xf.: the whole line), then the lines a client sends.
seed remote identify '\xfe*IDN?;*OPC?;SYST:VERS?\n*idn?\r\n'
seed remote channels '\xfeCHAN 0,(@13)\nchan:lev on,(@13,15,20:23)\nCHANnel:LEVel? (@23:20)\n:CHANNEL OFF, ( @ 0 : 191 )\n'
seed remote banks '\xfeBANK #HAA,(@0:23)\nBANK:DATA #B11011111,(@1);BANK? (@0:2)\nBANK #Q337,(@23)\nBANK 2.23E2,(@5)\n'
seed remote clocks '\xfeCLOC 0,(@0)\nCLOCK:LEVEL LOW,(@2:0)\nCLOC HIGH,(@1);CLOC? (@0:2)\n*RST\n'
seed remote errors '\xfeFOO\nCHAN 2,(@1)\nCHAN 0,(@192)\nBANK 256,(@0)\nCLOC 0,(@3)\nCHAN?(@1)\nCHAN 0\nCHAN 0,(@1),2\nSYST:ERR:COUN?;SYST:ERR?;*CLS\n'
seed remote not-text '\xfeCHAN 0,(@1)\x00\nCHAN 0,(@2)\xff\nCHAN 0,(@3\n'
seed remote stuck '\x04CHAN 0,(@0:191)\nBANK 0,(@3,1,2)\n*RST\nCLOC 0,(@0:2)\nCHAN? (@0:191)\n'
seed remote always-stuck '\x00*RST\nCHAN 1,(@9)\n'
seed remote no-board '\x01*RST\nCHAN 0,(@13);CHAN? (@13);SYST:ERR?\nCLOC 0,(@0);CLOC? (@0)\n'
seed remote stepwise '\x2eCHAN 0,(@1);CHAN? (@1);CLOC 0,(@0:2);*RST;BANK 3,(@0:23);BANK? (@0)\nCHAN 1,(@1)\n'
seed remote stepwise-stuck '\x04*RST;CHAN 0,(@0:191);FOO;CHAN 1,(@0)\n'
seed remote status '\xfe*RST;*CLS;*ESE 60;*SRE 32\nFOO\n*ESR?;*STB?;SYST:ERR:ALL?\nSTAT:OPER:ENAB 256;STAT:QUES:NTR #H400;STAT:PRES;STAT:QUES?;STAT:OPER:COND?\n*OPC;*OPT?;*ESE?;*SRE?\n'
seed remote lock '\xfeSYST:LOCK:REQ?;SYST:LOCK:OWN?;CHAN 0,(@1);SYST:LOCK:REL;SYST:LOCK:REL\n'
seed remote selftest-stuck '\x04*TST?;STAT:QUES:COND?;SYST:ERR?\nCHAN 0,(@13);*LRN?\n'
seed remote scan '\xfeROUT:SCAN (@3,12,3,100);ROUT:CHAN:DEL 0.001,(@3,12);TRIG:COUN 2;INIT;*OPC?;ROUT:SCAN?;SIZE?\nROUT:CHAN:DEL? (@3:4);TRIG:SOUR BUS;INIT;*TRG;*WAI;STAT:OPER:COND?\n'
seed remote scan-timer '\xfeROUT:SCAN (@5);TRIG:SOUR TIM;TRIG:TIM 0.002;TRIG:COUN INF;INIT;*OPC;CHAN 0,(@1);ABOR;*ESR?\nINIT;*RST;TRIG:COUN?;*LRN?\n'
seed remote scan-errors '\xfeINIT;*TRG;ROUT:SCAN (@192);ROUT:CHAN:DEL 0,(@1);TRIG:COUN 0;TRIG:SOUR EXT;TRIG:TIM 1E9\nROUT:SCAN (@1);TRIG:COUN INF;INIT;INIT;*WAI\n'
seed remote learn '\xfeBANK 0,(@4:5,7);CLOC 0,(@1);*LRN?\nBANK 255,(@0:3,6,8:23);BANK 0,(@4:5,7);CLOC 1,(@0,2);CLOC 0,(@1)\n'
seed remote header-path '\xfeSTAT:OPER:ENAB 1;PTR 0;NTR 256;*CLS;ENAB?;:STAT:QUES:ENAB 512;PTR 512;NTR 0\nCHAN:LEV 0,(@1);LEV? (@1);CHAN 1,(@1);BANK? (@0);DATA 7,(@2)\nSYST:ERR?;COUN?;STAT:OPER?;ENAB?\nSTAT:OPER:ENAB 1;QUES:ENAB 2;PTR 0\n*RST;CHAN? (@0);:CLOC LOW,(@0);LEV? (@0:2)\n'
seed remote header-path-stepwise '\x0eSTAT:QUES:ENAB 1;PTR 2;NTR 3;ENAB?;PTR?;NTR?;*ESE 1;:SYST:ERR:COUN?;NEXT?;ALL?\nPTR 0\n'

# VXI-11: byte 0 chooses the pieces the bytes come in (low four bits; \x0f: at once), a raw
# client holding the lock (\x10) and the fake clock's steps (upper three bits, 10 ms each);
# then RPC records to the core channel. Link 1 is the first link made.
word() {  # word <number>: four bytes, big-endian, as printf escapes
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((($1 >> 24) & 255)) $((($1 >> 16) & 255)) \
    $((($1 >> 8) & 255)) $(($1 & 255))
}
opaque() {  # opaque <text without % or \>: its length, the text, the padding
  word ${#1}
  printf '%s' "$1"
  local i
  for ((i = 0; i < (4 - ${#1} % 4) % 4; i++)); do printf '\\x00'; done
}
bytes() {  # the bytes that printf escapes stand for
  local text="$1" escapes
  escapes=$(grep -o '\\x' <<<"$text" | wc -l)
  echo $((${#text} - 3 * escapes))
}
call() {  # call <xid> <procedure> <arguments as escapes> [program] [version]: one record
  local body
  body="$(word "$1")$(word 0)$(word 2)$(word "${4:-0x0607AF}")$(word "${5:-1}")$(word "$2")"
  body+="$(word 0)$(word 0)$(word 0)$(word 0)$3"
  word $((0x80000000 + $(bytes "$body")))
  printf '%s' "$body"
}
link="$(call 1 10 "$(word 7)$(word 0)$(word 0)$(opaque inst0)")"
write() {  # write <xid> <text> [flags]
  call "$1" 11 "$(word 1)$(word 1000)$(word 0)$(word "${3:-8}")$(opaque "$2")"
}
read_() {  # read_ <xid> <request size> [flags] [termChar]
  call "$1" 12 "$(word 1)$(word "$2")$(word 1000)$(word 0)$(word "${3:-0}")$(word "${4:-0}")"
}
generic() { call "$1" "$2" "$(word 1)$(word "${3:-0}")$(word "${4:-0}")$(word 1000)"; }
seed vxi11 identify '\x0f'"$link$(write 2 '*IDN?')$(read_ 3 1024)$(generic 4 13)"
seed vxi11 channels '\x00'"$link$(write 2 'CHAN 0,(@13);CHAN? (@13)' 0)$(write 3 $'\nCLOC 0,(@1)')$(read_ 4 2 128 44)$(read_ 5 100 128 10)"
seed vxi11 errors '\x03'"$link$(write 2 'FOO')$(generic 3 13)$(read_ 4 10)$(generic 5 15)$(write 6 'SYST:ERR:ALL?')$(read_ 7 4096)"
seed vxi11 lock '\x2f'"$link$(call 2 18 "$(word 1)$(word 1)$(word 30)")$(write 3 'CHAN 1,(@0:191)' 9)$(call 4 19 "$(word 1)")$(call 5 23 "$(word 1)")"
seed vxi11 locked-wait '\x7f'"$link$(call 2 10 "$(word 7)$(word 1)$(word 40)$(opaque inst0)")$(write 3 'CHAN 0,(@5)' 9)$(generic 4 13 1 25)$(generic 5 15 0)"
seed vxi11 rpc-errors '\x0f'"$(call 1 0 '')$(call 2 99 '')$(call 3 10 '' 0x100000 2)$(call 4 10 '' 0x0607AF 2)$(call 5 10 "$(word 7)")$link$(call 6 14 "$(word 1)$(word 0)$(word 0)$(word 0)")$(call 7 22 '')"
seed vxi11 fragments '\x01'"$(word 12)$(word 1)$(word 0)$(word 2)$(word $((0x80000000 + 48)))$(word 0x0607AF)$(word 1)$(word 10)$(word 0)$(word 0)$(word 0)$(word 0)$(word 7)$(word 0)$(word 0)$(opaque inst0)"
seed vxi11 past-the-bound '\x0f'"$link$(word 0x80100000)"

# The front panel's server: a step is an op byte (op % 8: 0-3 connection op / 8 % 4 sends a
# length byte's worth, 3 counting 64 bytes a unit; 4 reads; 5 hangs up; 6 ends sending; 7 lets
# op / 8 * 10 ms go by), then for a send the length and the bytes.
send() {  # send <connection 0-3> <text of at most 255 bytes>
  local text="$2" length="${#2}" end=''
  # The command substitution that made a request dropped its last LF: it is put back, as an
  # escape, since this output goes through a command substitution too.
  if [[ "$text" == *$'\r' ]]; then
    length=$((length + 1))
    end='\n'
  fi
  [ "$length" -le 255 ] || { echo "seed text over 255 bytes" >&2; exit 1; }
  printf '\\x%02x\\x%02x%s%s' $((8 * $1)) "$length" "$text" "$end"
}
host=$'Host: 127.0.0.1:40000\r\n'
get() { printf 'GET %s HTTP/1.1\r\n%s\r\n' "$1" "$host"; }
post() {  # post <type> <body> [more headers]
  printf 'POST /action HTTP/1.1\r\n%s%sContent-Type: %s\r\nContent-Length: %d\r\n\r\n%s' \
    "$host" "${3:-}" "$1" "${#2}" "$2"
}
seed http page '\x00'"$(send 0 "$(get /)")"'\x04'"$(send 1 "$(get /panel.js)$(get /level/1.svg)")"'\x0c'
seed http click '\x00'"$(send 1 "$(get /events)")$(send 0 "$(post application/json '{"action":"channel","channel":13}')")"'\x7f\x04\x0c'
seed http clock-and-box '\x00'"$(send 0 "$(post application/json '{"action":"clock","line":1}')")$(send 0 "$(post application/json '{"action":"command","text":"20","key":"-"}')")"'\x04'
seed http cross-site '\x00'"$(send 0 "$(post text/plain '{"action":"channel","channel":13}')")$(send 2 "$(post application/json '{"action":"channel","channel":5}' $'Origin: http://evil.example\r\n')")"'\x04\x14'
seed http foreign-host '\x00'"$(send 0 $'GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n')"'\x04'
seed http broken '\x00'"$(send 0 $'GARBAGE\r\n\r\n')$(send 1 $'GET / HTTP/1.1\r\nContent-Length: 99999\r\n\r\n')"'\x04\x0c'
seed http slow '\x00'"$(send 3 'GE')"'\xff\xff\xff\xff\xff\xff\xff\xff\xff'"$(send 3 'T / HTTP/1.1')"'\x1c'
seed http no-board '\x01'"$(send 0 "$(post application/json '{"action":"channel","channel":0}')")$(send 1 "$(get /events)")"'\x04\x0c'
# The protocol's rules: chunk data without its line end, fields only in the trailer, a space
# before a colon, a folded value, two hosts, HEAD and Upgrade with a request after them, HTTP/1.0,
# no host, absolute targets, codings and expectations not served, endless chunk extensions.
chunked() {  # chunked <head fields> <chunks>
  printf 'POST /action HTTP/1.1\r\n%sTransfer-Encoding: chunked\r\n\r\n%s' "$1" "$2"
}
json=$'Content-Type: application/json\r\n'
click='{"action":"channel","channel":13}'
big() {  # big <connection 0-3> <units of 64 bytes> <byte>: that many bytes of one kind
  printf '\\x%02x\\x%02x' $((8 * $1 + 3)) "$2"
  printf "%0$(($2 * 64))d" 0 | tr 0 "$3"
}
seed http chunk-without-line-end '\x00'"$(send 0 "$(chunked "$host$json" "21"$'\r\n'"${click}XX0"$'\r\n\r\n')")$(send 1 "$(chunked "$host$json" "21"$'\r\n'"${click}"$'\n\n0\r\n\r\n')")"'\x04\x0c'
seed http trailer-fields '\x00'"$(send 0 "$(chunked "$host" "21"$'\r\n'"${click}"$'\r\n0\r\n'"$json"$'\r\n')")$(send 1 "$(chunked "$json" "21"$'\r\n'"${click}"$'\r\n0\r\n'"$host"$'\r\n')")"'\x04\x0c'
seed http space-before-colon '\x00'"$(send 0 "$(post application/json "$click" $'Origin : http://evil.example\r\n')")$(send 1 "$(post application/json "$click" $'Origin: \r\n http://evil.example\r\n')")"'\x04\x0c'
seed http two-hosts '\x00'"$(send 0 "$(post application/json "$click" $'Host: evil.example\r\n')")$(send 1 "$(post application/json "$click" $'Content-Type: text/plain\r\n')")"'\x04\x0c'
seed http head-then-get '\x00'"$(send 0 $'HEAD / HTTP/1.1\r\n'"$host"$'\r\n'"$(get /panel.css)")$(send 1 $'HEAD /events HTTP/1.1\r\n'"$host"$'\r\n'"$(get /events)")"'\x04\x0c'
seed http upgrade-then-get '\x00'"$(send 0 $'GET / HTTP/1.1\r\n'"$host"$'Connection: Upgrade\r\nUpgrade: websocket\r\n\r\n'"$(get /panel.js)")$(send 1 $'GET / HTTP/1.1\r\n'"$host"$'Connection: Upgrade, HTTP2-Settings\r\nUpgrade: h2c\r\nHTTP2-Settings: AAA\r\n\r\n')"'\x04\x0c'
seed http http10-and-no-host '\x00'"$(send 0 $'GET / HTTP/1.0\r\n'"$host"$'\r\n')$(send 1 $'GET / HTTP/1.1\r\n\r\n')$(send 2 $'POST /action HTTP/1.0\r\n'"$host$json"$'Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n')"'\x04\x0c\x14'
seed http absolute-targets '\x00'"$(send 0 $'GET http://127.0.0.1:40000/panel.css HTTP/1.1\r\n'"$host"$'\r\n')$(send 1 $'GET http://evil.example/ HTTP/1.1\r\n'"$host"$'\r\n')$(send 2 $'CONNECT 127.0.0.1:40000 HTTP/1.1\r\n'"$host"$'\r\n')"'\x04\x0c\x14'
seed http codings-and-expectations '\x00'"$(send 0 $'POST /action HTTP/1.1\r\n'"$host$json"$'Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n')$(send 1 $'POST /action HTTP/1.1\r\n'"$host$json"$'Expect: 100-continue\r\nContent-Length: 33\r\n\r\n')"'\x0c'"$(send 1 "$click")$(send 2 "$(post application/json "$click" $'Expect: 200-ok\r\n')")"'\x04\x0c\x14'
# A NUL in the command box's text, as JSON sends it: the file is written as is, since seed's
# printf would read the backslash.
nul="$(post application/json '{"action":"command","text":"1\u00003","key":"+"}')"
printf '\000\000'"$(printf '\\x%02x' "${#nul}")"'%s\004' "$nul" >corpus/http/command-with-nul
seed http endless-chunk-extension '\x00'"$(send 0 "$(chunked "$host$json" '1;')")$(big 0 255 a)$(big 0 255 a)"'\x04'

# The setups file: what the program writes, and the ways a file is damaged.
setup='setup 3 "Bench ""A""" BANK 255,(@0,2:23);BANK 223,(@1);CLOC 1,(@0,2);CLOC 0,(@1)\n'
seed setup_file written "KARVEN setups 1\n${setup}label 37 \"DUT power\"\nlabel 191 \"x\"\n"
seed setup_file empty-store 'KARVEN setups 1\n'
seed setup_file crlf "KARVEN setups 1\r\n\r\n${setup%\\n}\r\n"
seed setup_file cut-short "KARVEN setups 1\nlabel 37 \"DUT po"
seed setup_file version-2 'KARVEN setups 2\nlabel 1 "x"\n'
seed setup_file lan 'KARVEN setups 2\nlabel 1 "x"\ndescription "Rack ""3"""\ntaken "Rack ""3"" #2"\nannounce off\n'
seed setup_file not-text 'KARVEN setups 1\nlabel 1 "caf\xc3\xa9"\n'
seed setup_file twice "KARVEN setups 1\n${setup}${setup}"
