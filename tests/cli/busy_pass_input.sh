# A press that comes in while the engine is busy is not lost: the first pass of the run keeps
# the interpreter busy for a long while (far beyond the 60 ms in which a press must be taken),
# a wheel roll replayed meanwhile is taken in at the end of that pass, and the next pass's
# click_state still reports it.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanBusyPassTest 320 240
cat > "$tmp/start.vkasm" <<'ASM'
.lines 4
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  push_i 0
  set_i_pop int @n
busy:
  load int @n preinc
  push_i 20000000
  lt_i
  jt busy
  push_i 1
  sys_void wait 1
  sys click_state 0
  push_s "clicks"
  sys_void debug_print 2
  sys_void system_end 0
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"

# The roll is due as the run starts; the engine takes it in only after the busy turn.
printf 'clock run\n0 wheel -1\n' > "$tmp/input.txt"
run_velkan -t 120 --config-dir "$tmp/cfg" --quit-after 100000 --input "$tmp/input.txt" "$game"
expect_status 0 "the busy run"
expect_in "$game/debugout.log" 'clicks 16' "the wheel roll made during the busy pass was lost"
echo ok
