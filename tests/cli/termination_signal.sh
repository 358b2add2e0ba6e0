# A termination signal ends a running game in order: user data is stored, the run counts as a
# clean end (the next start asks no crash question), and the exit status is 0.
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
printf 'TITLEBAR VelkanSignalTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
printf '.entry main\n.function $init@GLOBAL init\ninit:\n  ret\nmain:\n  push_s "waiting"\n  sys_void debug_print 1\n  push_i -1\n  sys_void wait 1\n  ret\n' > "$tmp/wait.vkasm"
"$VKASM" -o "$game/update/start.vko" "$tmp/wait.vkasm" || fail "vkasm failed"
log="$game/debugout.log"

start() {  # starts the engine in the background and waits until its script runs
  rm -f "$log"
  "$VELKAN" --headless --config-dir "$tmp/cfg" --quit-after 60000 "$game" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  pids+=("$pid")
  for i in $(seq 1 600); do
    grep -qs 'waiting' "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "the engine ended early: $(cat "$tmp/err")"
    sleep 0.05
  done
  fail "the script did not start within 30 seconds"
}

ended_within() {  # ended_within SECONDS: waits for $pid to end, sets rc
  for i in $(seq 1 $(($1 * 20))); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid"; rc=$?; return 0; }
    sleep 0.05
  done
  return 1
}

# (SIGINT takes the same path; a shell starts background jobs with it ignored, and an
# ignored signal stays ignored, so it cannot be sent from here.)
for sig in TERM HUP; do
  start
  kill -s "$sig" "$pid"
  ended_within 20 || fail "SIG$sig did not end the run"
  [ "$rc" -eq 0 ] || fail "SIG$sig: exit status $rc, want 0: $(cat "$tmp/err")"
  grep -rqs 'AbnormalTerminateFlg=0' "$tmp/cfg" || fail "SIG$sig: the shutdown did not store its data"
done
# The next start sees a clean end: no crash question.
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" --quit-after 300 "$game" >"$tmp/out" 2>"$tmp/err2"
grep -q 'ＨＤＤキャッシュ' "$tmp/err2" && fail "a signalled run was taken for a crash"

echo ok
