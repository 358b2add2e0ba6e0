# A game folder with update/velkan.env and update/start.vko (assembled by vkasm) runs headless:
# debug_print lines reach debugout.log, system_end ends with 0; a second instance is refused;
# a killed run makes the next start ask about the hard-disk cache.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanRunTest 320 240
cat > "$tmp/start.vkasm" <<'ASM'
.lines 8
.entry main
.function $init@GLOBAL init
.function $tick@GLOBAL tick
init:
  push_s "init ran"
  sys_void debug_print 1
  ret
main:
  line 1
  push_s "日本語"
  push_i 42
  push_s "hello"
  sys_void debug_print 3
  push_i $tick
  sys_void thread_create_child 1
main_wait:
  push_i 5
  sys_void wait 1
  load int @ticks
  push_i 3
  lt_i
  jt main_wait
  load int @ticks
  sys_void debug_print 1
  push_s "bye"
  sys_void debug_print 1
  sys_void system_end 0
  ret
tick:
  push_i 1
  add_set_i_pop int @ticks
  push_i 2
  sys_void wait 1
  load int @ticks
  push_i 3
  lt_i
  jt tick
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"
"$VKASM" -d "$game/update/start.vko" > "$tmp/dis.vkasm" || fail "vkasm -d failed"
"$VKASM" -o "$tmp/again.vko" "$tmp/dis.vkasm" || fail "the disassembly does not assemble"
cmp -s "$game/update/start.vko" "$tmp/again.vko" || fail "vkasm round trip changed the bytes"

# 1. The run: debug_print lines, system_end with status 0.
run_velkan --config-dir "$tmp/cfg" "$game"
expect_status 0 "the run"
log="$game/debugout.log"
expect_in "$log" 'init ran' "the initialisation run did not log"
expect_in "$log" 'hello 42 ' "debug_print arguments missing"
expect_in "$log" "$(printf '\x93\xfa\x96\x7b\x8c\xea')" "the Japanese text is not CP932 in the log"
expect_in "$log" 'bye' "the run did not reach its end"
expect_not_in "$tmp/err" 'box: ' "a clean run showed a box"

# 2. A game that waits for ever: a second start is refused with status 0.
printf '.entry main\n.function $init@GLOBAL init\ninit:\n  ret\nmain:\n  push_i -1\n  sys_void wait 1\n  ret\n' > "$tmp/wait.vkasm"
assemble "$tmp/wait.vkasm" "$game/update/start.vko"
start_velkan --config-dir "$tmp/cfg" --quit-after 60000 "$game"
first=$pid
# The first instance sets the flag of a run in progress only once it holds the instance lock
# (the orderly end of run 1 left the flag at 0). Only the store file itself counts: the new
# values are written to a temporary file first and flushed to the disk before it is renamed
# over the store, and a kill -9 in between (a slow disk) leaves the old flag in place.
holds_lock() {
  kill -0 "$first" 2>/dev/null || fail "the first instance ended early: $(cat "$tmp/bg.err")"
  grep -rqs --include='*.values' 'AbnormalTerminateFlg=1' "$tmp/cfg"
}
wait_for 30 holds_lock || fail "the first instance did not start within 30 seconds"
run_velkan --config-dir "$tmp/cfg" "$game"
expect_status 0 "second instance"
expect_in "$tmp/err" '既に起動中です' "second instance: no box"
kill -0 "$first" 2>/dev/null || fail "the first instance did not keep running"

# 3. After kill -9 the next start in development mode asks about the hard-disk cache.
kill -9 "$first"
wait "$first" 2>/dev/null
# The run ends soon after its start-up (the question comes before it), however long that takes.
printf 'clock run\n100 quit\n' >"$tmp/quit.txt"
run_velkan --config-dir "$tmp/cfg" --answer no --input "$tmp/quit.txt" --quit-after 30000 "$game"
expect_status 0 "start after a crash"
expect_in "$tmp/err" 'ＨＤＤキャッシュを破棄しますか' "no cache question after a crash"
# The orderly end of that run cleared the flag: the next start asks nothing.
run_velkan --config-dir "$tmp/cfg" --input "$tmp/quit.txt" --quit-after 30000 "$game"
expect_not_in "$tmp/err" 'ＨＤＤキャッシュ' "the question came again after an orderly end"
echo ok
