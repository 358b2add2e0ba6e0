# A game offers two choices as mouse regions and polls them each frame. A replayed mouse click on
# the second choice picks it; in a second run the keyboard walks to it (Right, Right, Enter) and
# in a third its shortcut key picks it. debug_print logs what the script saw.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanChoiceTest 320 240
cat > "$tmp/start.vkasm" <<'ASM'
.lines 4
.entry main
.function $init@GLOBAL init
.function $enter@GLOBAL enter
.function $leave@GLOBAL leave
.function $choose@GLOBAL choose
init:
  ret
main:
  push_s "choose"
  sys_void debug_print 1
  sys_void region_clear 0
  push_i 0x31
  push_i $choose@GLOBAL
  push_i $leave@GLOBAL
  push_i $enter@GLOBAL
  push_i 40
  push_i 120
  push_i 100
  push_i 20
  push_i 1
  sys_void region_add 9
  push_i 0x32
  push_i $choose@GLOBAL
  push_i $leave@GLOBAL
  push_i $enter@GLOBAL
  push_i 40
  push_i 120
  push_i 100
  push_i 180
  push_i 2
  sys_void region_add 9
poll:
  sys_void region_poll 0
  push_i 16
  sys_void wait 1
  load int @chosen
  jf poll
  load int @chosen
  push_s "chosen"
  sys_void debug_print 2
  sys_void system_end 0
  ret
enter:
  params int int int int int
  load int _-2
  push_s "enter"
  sys_void debug_print 2
  ret
leave:
  params int int int int int
  load int _-2
  push_s "leave"
  sys_void debug_print 2
  ret
choose:
  params int int int int int
  load int _-2
  set_i_pop int @chosen
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"
log="$game/debugout.log"

run() {  # run INPUT_FILE
  rm -f "$log"
  run_velkan --config-dir "$tmp/cfg" --quit-after 15000 --input "$1" "$game"
  expect_status 0 "the run with $(basename "$1")"
  expect_in "$log" 'choose' "the script did not start"
}

# Events are spaced so that each reaches its own poll even on a busy machine; their times count
# from the start of the script's run, so a slow start-up cannot make them come before the regions.
# The mouse: over the first choice, then the second, and a click there.
cat > "$tmp/mouse.txt" <<'IN'
clock run
1000 mouse move 60 120
1600 mouse move 240 120
2200 mouse down left 240 120
2300 mouse up left 240 120
IN
run "$tmp/mouse.txt"
grep -q 'enter 1' "$log" || fail "passing over the first choice did not enter it: $(cat "$log")"
grep -q 'leave 1' "$log" || fail "moving on did not leave the first choice: $(cat "$log")"
grep -q 'enter 2' "$log" || fail "the second choice was not entered: $(cat "$log")"
grep -q 'chosen 2' "$log" || fail "the click did not choose the second choice: $(cat "$log")"

# The keyboard: Right focuses the first choice, Right again the second, Enter picks it.
cat > "$tmp/keys.txt" <<'IN'
clock run
1000 key down RIGHT
1100 key up RIGHT
1600 key down RIGHT
1700 key up RIGHT
2200 key down RETURN
2300 key up RETURN
IN
run "$tmp/keys.txt"
grep -q 'enter 1' "$log" || fail "Right did not focus the first choice: $(cat "$log")"
grep -q 'chosen 2' "$log" || fail "Right, Right, Enter did not choose the second choice: $(cat "$log")"

# The shortcut key of the second choice.
printf 'clock run\n1000 key down 2\n1100 key up 2\n' > "$tmp/shortcut.txt"
run "$tmp/shortcut.txt"
grep -q 'chosen 2' "$log" || fail "the shortcut key did not choose the second choice: $(cat "$log")"

# No input: nothing is chosen before --quit-after ends the run.
printf '' > "$tmp/none.txt"
rm -f "$log"
run_velkan --config-dir "$tmp/cfg" --quit-after 600 "$game"
expect_not_in "$log" 'chosen' "a choice was made without input"
echo ok
