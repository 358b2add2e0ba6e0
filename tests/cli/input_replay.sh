# Replayed input reaches a waiting script: a right click, the Enter key and a wheel roll each end
# a wait_input with their bits; a click outside the window does nothing; holding Ctrl skips a long
# wait of the main thread; debug_print logs them.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanInputTest 320 240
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
assemble "$tmp/start.vkasm" "$game/update/start.vko"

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

run_velkan --config-dir "$tmp/cfg" --quit-after 15000 --input "$tmp/input.txt" "$game"
expect_status 0 "the replayed run"
log="$game/debugout.log"
expect_in "$log" 'waiting' "the script did not start"
expect_in "$log" 'first 2' "the right click did not end the first wait with cancel"
expect_in "$log" 'second 1' "Enter did not end the second wait with decide"
expect_in "$log" 'third 8' "the wheel did not end the third wait with Page Up"
expect_in "$log" 'skipped 1' "holding Ctrl did not skip the long wait"

# Without input the script stays waiting until --quit-after ends the run.
run_velkan --config-dir "$tmp/cfg" --quit-after 500 "$game"
[ "$(grep -c 'first' "$log")" -eq 1 ] || fail "a wait ended without input: $(cat "$log")"
echo ok
