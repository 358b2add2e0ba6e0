# A game shipped only as archives runs in release mode: the settings file comes out of
# fastdata.arc (the first phase), start.vko out of data2.arc ahead of data.arc; a damaged archive ends the start with status 255 and
# names the mount.
set -u
BUILD="$(cd "$1" && pwd)"
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
VKARC="$BUILD/vkarc"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

game="$tmp/game"
mkdir -p "$game" "$tmp/good" "$tmp/bad"
printf 'TITLEBAR VelkanArcTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$tmp/good/velkan.env"
cat > "$tmp/good.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  sys_void system_end 0
  ret
ASM
# The older copy in data.arc has no initialisation function, which ends the start with 255.
cat > "$tmp/bad.vkasm" <<'ASM'
.lines 2
.entry main
main:
  line 1
loop:
  push_i 10
  sys_void wait 1
  jmp loop
ASM
"$VKASM" -o "$tmp/good/START.VKO" "$tmp/good.vkasm" || fail "vkasm failed"
"$VKASM" -o "$tmp/bad/start.vko" "$tmp/bad.vkasm" || fail "vkasm failed"
"$VKARC" create -2 "$game/data2.arc" "$tmp/good/START.VKO" || fail "vkarc failed"
"$VKARC" create -1 "$game/data.arc" "$tmp/bad/start.vko" || fail "vkarc failed"
"$VKARC" create -1 "$game/fastdata.arc" "$tmp/good/velkan.env" || fail "vkarc failed"

timeout 20 "$VELKAN" --headless --quit-after 8000 "$game" > "$tmp/out" 2> "$tmp/err"
status=$?
[ "$status" -eq 0 ] || { cat "$tmp/err" >&2; fail "archive-only game ended with $status"; }
grep -q "Ffopen" "$tmp/err" && fail "a resource was not found: $(cat "$tmp/err")"
[ -e "$game/debugout.log" ] && fail "release mode wrote a debug log"

# One byte too many in an archive is damage: the box names data3, then status 255.
cp "$game/data2.arc" "$game/data3.arc"
printf 'x' >> "$game/data3.arc"
timeout 20 "$VELKAN" --headless --quit-after 8000 "$game" > "$tmp/out" 2> "$tmp/err"
status=$?
[ "$status" -eq 255 ] || fail "damaged archive ended with $status"
grep -q 'data3\]' "$tmp/err" || fail "the box does not name data3: $(cat "$tmp/err")"
grep -q 'data3\.arc' "$tmp/err" && fail "the box names the file, not the mount"
echo "resources archives: ok"
