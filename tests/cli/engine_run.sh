# A game folder with update/velkan.env and update/start.vko (assembled by vkasm) runs headless:
# debug_print lines reach debugout.log, system_end ends with 0; a second instance is refused;
# a killed run makes the next start ask about the hard-disk cache.
set -u
BUILD="$(cd "$1" && pwd)"
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
tmp="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done; rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

game="$tmp/game"
mkdir -p "$game/update"
printf 'TITLEBAR VelkanRunTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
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
"$VKASM" -o "$game/update/start.vko" "$tmp/start.vkasm" || fail "vkasm failed"
"$VKASM" -d "$game/update/start.vko" > "$tmp/dis.vkasm" || fail "vkasm -d failed"
"$VKASM" -o "$tmp/again.vko" "$tmp/dis.vkasm" || fail "the disassembly does not assemble"
cmp -s "$game/update/start.vko" "$tmp/again.vko" || fail "vkasm round trip changed the bytes"

# 1. The run: debug_print lines, system_end with status 0.
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" "$game" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc, want 0: $(cat "$tmp/err")"
log="$game/debugout.log"
[ -f "$log" ] || fail "no debugout.log"
grep -q 'init ran' "$log" || fail "the initialisation run did not log: $(cat "$log")"
grep -q 'hello 42 ' "$log" || fail "debug_print arguments missing: $(cat "$log")"
grep -q "$(printf '\x93\xfa\x96\x7b\x8c\xea')" "$log" || fail "the Japanese text is not CP932 in the log"
grep -q 'bye' "$log" || fail "the run did not reach its end: $(cat "$log")"
grep -q 'box: ' "$tmp/err" && fail "a clean run showed a box: $(cat "$tmp/err")"

# 2. A game that waits for ever: a second start is refused with status 0.
printf '.entry main\n.function $init@GLOBAL init\ninit:\n  ret\nmain:\n  push_i -1\n  sys_void wait 1\n  ret\n' > "$tmp/wait.vkasm"
"$VKASM" -o "$game/update/start.vko" "$tmp/wait.vkasm" || fail "vkasm failed"
"$VELKAN" --headless --config-dir "$tmp/cfg" --quit-after 60000 "$game" >"$tmp/out1" 2>"$tmp/err1" &
first=$!
pids+=("$first")
# The first instance sets the flag of a run in progress only once it holds the instance lock
# (the orderly end of run 1 left the flag at 0).
for i in $(seq 1 600); do
  grep -rqs 'AbnormalTerminateFlg=1' "$tmp/cfg" && break
  kill -0 "$first" 2>/dev/null || fail "the first instance ended early: $(cat "$tmp/err1")"
  sleep 0.05
done
grep -rqs 'AbnormalTerminateFlg=1' "$tmp/cfg" || fail "the first instance did not start within 30 seconds"
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" "$game" >"$tmp/out2" 2>"$tmp/err2"
rc=$?
[ "$rc" -eq 0 ] || fail "second instance: status $rc, want 0"
grep -q '既に起動中です' "$tmp/err2" || fail "second instance: no box: $(cat "$tmp/err2")"
kill -0 "$first" 2>/dev/null || fail "the first instance did not keep running"

# 3. After kill -9 the next start in development mode asks about the hard-disk cache.
kill -9 "$first"
wait "$first" 2>/dev/null
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" --answer no --quit-after 300 "$game" >"$tmp/out3" 2>"$tmp/err3"
rc=$?
[ "$rc" -eq 0 ] || fail "start after a crash: status $rc: $(cat "$tmp/err3")"
grep -q 'ＨＤＤキャッシュを破棄しますか' "$tmp/err3" || fail "no cache question after a crash: $(cat "$tmp/err3")"
# The orderly end of that run cleared the flag: the next start asks nothing.
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" --quit-after 300 "$game" >"$tmp/out4" 2>"$tmp/err4"
grep -q 'ＨＤＤキャッシュ' "$tmp/err4" && fail "the question came again after an orderly end"
echo ok
