# A termination signal ends a running game in order: user data is stored, the run counts as a
# clean end (the next start asks no crash question), and the exit status is 0.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanSignalTest 320 240
printf '.entry main\n.function $init@GLOBAL init\ninit:\n  ret\nmain:\n  push_s "waiting"\n  sys_void debug_print 1\n  push_i -1\n  sys_void wait 1\n  ret\n' > "$tmp/wait.vkasm"
assemble "$tmp/wait.vkasm" "$game/update/start.vko"
log="$game/debugout.log"

running() {  # the script of the engine $pid has started
  grep -qs 'waiting' "$log" && return 0
  kill -0 "$pid" 2>/dev/null || fail "the engine ended early: $(cat "$tmp/bg.err")"
  return 1
}
ended() {  # the engine $pid has ended; its status is in $rc
  kill -0 "$pid" 2>/dev/null && return 1
  wait "$pid"
  rc=$?
}

# (SIGINT takes the same path; a shell starts background jobs with it ignored, and an
# ignored signal stays ignored, so it cannot be sent from here.)
for sig in TERM HUP; do
  rm -f "$log"
  start_velkan --config-dir "$tmp/cfg" --quit-after 60000 "$game"
  wait_for 30 running || fail "the script did not start within 30 seconds"
  kill -s "$sig" "$pid"
  wait_for 20 ended || fail "SIG$sig did not end the run"
  [ "$rc" -eq 0 ] || fail "SIG$sig: exit status $rc, want 0: $(cat "$tmp/bg.err")"
  grep -rqs 'AbnormalTerminateFlg=0' "$tmp/cfg" || fail "SIG$sig: the shutdown did not store its data"
done
# The next start sees a clean end: no crash question.
run_velkan --config-dir "$tmp/cfg" --quit-after 300 "$game"
expect_not_in "$tmp/err" 'ＨＤＤキャッシュ' "a signalled run was taken for a crash"

echo ok
