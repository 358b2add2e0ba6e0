#!/usr/bin/env bash
# vkarc round trip: create, list, extract and check give back the original bytes, for both versions.
set -euo pipefail
. "$(dirname "$0")/lib.sh" "$@"
cd "$tmp"
mkdir src
printf 'first file\n' > src/BG01.PNG
head -c 70000 /dev/urandom > src/noise.bin
: > src/empty.dat
printf 'kana' > src/背景.png

for v in 1 2; do
  "$VKARC" create -$v "v$v.arc" src/BG01.PNG src/noise.bin src/empty.dat src/背景.png
  "$VKARC" check "v$v.arc" | grep -q "version $v, 4 entries"
  "$VKARC" list "v$v.arc" bg01.png noise.bin empty.dat 背景.png > list.txt
  [ "$(grep -c ' bg01.png$\| noise.bin$\| empty.dat$\| 背景.png$' list.txt)" -eq 4 ]
  printf 'noise.bin\r\nBG01.png\n' > names.txt
  "$VKARC" list "v$v.arc" --names names.txt | grep -q ' BG01.png$'
  # the hash of bg01.png, CRC-32 of the lower-cased name
  grep -q "^$(printf 'bg01.png' | gzip -c | tail -c8 | head -c4 | od -An -tx4 | tr -d ' \n') " list.txt
  rm -rf out && "$VKARC" extract "v$v.arc" BG01.PNG noise.bin empty.dat 背景.png -o out
  cmp out/BG01.PNG src/BG01.PNG
  cmp out/noise.bin src/noise.bin
  cmp out/empty.dat src/empty.dat
  cmp out/背景.png src/背景.png
  # the file ends where the data ends
  size=$(( $(stat -c %s src/BG01.PNG) + 70000 + 4 + 28 + (v == 1 ? 5 * 8 : 4 * 12) ))
  [ "$(stat -c %s "v$v.arc")" -eq "$size" ]
done

# one extra byte is damage; a missing name is an error; two files of one hash are refused
cp v1.arc bad.arc && printf 'x' >> bad.arc
if "$VKARC" check bad.arc 2>/dev/null; then fail "damaged archive passed the check"; fi
if "$VKARC" extract v2.arc missing.png -o out 2>/dev/null; then fail "missing entry extracted"; fi
mkdir dup && printf 'a' > dup/A.PNG && printf 'b' > src/a.png
if "$VKARC" create dup.arc dup/A.PNG src/a.png 2>/dev/null; then fail "duplicate hash accepted"; fi
[ ! -e dup.arc ]
# --help is an answer, not a mistake; a wrong command is one
"$VKARC" --help > help.txt || fail "vkarc --help exited with $?"
grep -q "vkarc extract ARC" help.txt || fail "vkarc --help: no usage on standard output"
st=0; "$VKARC" frobnicate 2>/dev/null || st=$?
[ "$st" -eq 2 ] || fail "vkarc with an unknown command exited with $st, not 2"
# an option without its value is a mistake, not a name to look for
st=0; "$VKARC" list v2.arc --names > /dev/null 2> err.txt || st=$?
[ "$st" -eq 2 ] || fail "vkarc list --names without a file exited with $st, not 2"
grep -q -- "--names needs a file" err.txt || fail "vkarc list --names: $(cat err.txt)"
echo "vkarc round trip: ok"
