# Start-up from another working folder finds the settings in the program's folder; a run whose
# threads all ended starts again at the start script with global variables cleared and eternal
# variables kept, and with the screen page as the front buffer again.
. "$(dirname "$0")/lib.sh" "$@"

# The program is copied into the game's own folder; it is started with an empty working folder.
prog="$tmp/prog"
make_game "$prog" VelkanRunsTest 160 120
mkdir -p "$tmp/elsewhere"
cp "$VELKAN" "$prog/velkan" || fail "cannot copy the program"
cat > "$tmp/start.vkasm" <<'ASM'
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  push_i 1
  add_set_i_pop int #runs
  push_i 1
  add_set_i_pop int @count
  load int @count
  load int #runs
  push_s "run"
  sys_void debug_print 3
  load int #runs
  push_i 3
  lt_i
  jt again
  sys_void system_end 0
again:
  ret
ASM
assemble "$tmp/start.vkasm" "$prog/update/start.vko"
cd "$tmp/elsewhere" || fail "cd"
timeout 30 "$prog/velkan" --headless --config-dir "$tmp/cfg" "$tmp/elsewhere" >"$tmp/out" 2>"$tmp/err"
rc=$?
grep -q '起動に必要なファイルが不足しています' "$tmp/err" && fail "the settings in the program's folder were not found"
[ "$rc" -eq 0 ] || fail "exit status $rc, want 0: $(cat "$tmp/err")"
log="$prog/debugout.log"
[ -f "$log" ] || fail "no debugout.log in the program's folder"
runs="$(grep -ao 'run [0-9]* [0-9]*' "$log" | tr '\n' ',')"
[ "$runs" = "run 1 1,run 2 1,run 3 1," ] || fail "runs logged as '$runs' (want the eternal counting up and the global starting again): $(cat "$log")"

# A run that showed a page of its own as the front buffer: the next run starts on the screen page.
game="$tmp/front"
make_game "$game" VelkanFrontTest 160 120
cat > "$tmp/front.vkasm" <<'ASM'
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  load int #runs
  jt second
  push_i 1
  set_i_pop int #runs
  sys get_frontbuffer 0
  set_i_pop int #screen
  push_i 30
  push_i 40
  sys page_create 2
  sys_void set_frontbuffer 1
  sys get_frontbuffer 0
  load int #screen
  push_s "first"
  sys_void debug_print 3
  ret
second:
  sys get_frontbuffer 0
  load int #screen
  push_s "second"
  sys_void debug_print 3
  sys_void system_end 0
ASM
assemble "$tmp/front.vkasm" "$game/update/start.vko"
run_velkan --config-dir "$tmp/cfg" "$game"
expect_status 0 "the front-buffer game"
first="$(grep -ao 'first [0-9]* [0-9]*' "$game/debugout.log")"
second="$(grep -ao 'second [0-9]* [0-9]*' "$game/debugout.log")"
set -- $first
[ $# -eq 3 ] && [ "$2" != "$3" ] || fail "the first run did not show its own page: '$first'"
set -- $second
[ $# -eq 3 ] && [ "$2" = "$3" ] || fail "the next run's front buffer is not the screen page: '$second' (after '$first')"
echo ok
