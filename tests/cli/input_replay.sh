# Replayed input reaches a waiting script: a right click, the Enter key and a wheel roll each end
# a wait_input with their bits; a click outside the window does nothing; holding Ctrl skips a long
# wait of the main thread; debug_print logs them.
set -u
BUILD="$(cd "$1" && pwd)"
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

game="$tmp/game"
mkdir -p "$game/update"
printf 'TITLEBAR VelkanInputTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
cat > "$tmp/start.vkasm" <<'ASM'
.lines 4
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  push_s "waiting"
  sys_void debug_print 1
  sys wait_input 0
  push_s "first"
  sys_void debug_print 2
  sys wait_input 0
  push_s "second"
  sys_void debug_print 2
  sys wait_input 0
  push_s "third"
  sys_void debug_print 2
  push_i 100000
  sys_void wait 1
  sys skip_now 0
  push_s "skipped"
  sys_void debug_print 2
  sys_void system_end 0
  ret
ASM
"$VKASM" -o "$game/update/start.vko" "$tmp/start.vkasm" || fail "vkasm failed"

cat > "$tmp/input.txt" <<'IN'
# times from the start of the script's run, so that a slow start-up does not shift them (input
# before the first wait is not kept)
clock run
# a click outside the window first: it must not count
300 mouse down left 400 300
330 mouse up left 400 300
600 mouse move 100 100
650 mouse down right 100 100
700 mouse up right 100 100
1200 key down RETURN
1250 key up RETURN
1700 wheel 1
# Ctrl held skips everything: the long wait of the main thread ends
2200 key down CONTROL
IN

timeout 30 "$VELKAN" --headless --config-dir "$tmp/cfg" --quit-after 15000 --input "$tmp/input.txt" "$game" \
  >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc: $(cat "$tmp/err")"
log="$game/debugout.log"
[ -f "$log" ] || fail "no debugout.log"
grep -q 'waiting' "$log" || fail "the script did not start: $(cat "$log")"
grep -q 'first 2' "$log" || fail "the right click did not end the first wait with cancel: $(cat "$log")"
grep -q 'second 1' "$log" || fail "Enter did not end the second wait with decide: $(cat "$log")"
grep -q 'third 8' "$log" || fail "the wheel did not end the third wait with Page Up: $(cat "$log")"
grep -q 'skipped 1' "$log" || fail "holding Ctrl did not skip the long wait: $(cat "$log")"

# Without input the script stays waiting until --quit-after ends the run.
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" --quit-after 500 "$game" >"$tmp/out2" 2>"$tmp/err2"
[ "$(grep -c 'first' "$log")" -eq 1 ] || fail "a wait ended without input: $(cat "$log")"
echo ok
