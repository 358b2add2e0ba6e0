# Start-up from another working folder finds the settings in the program's folder; a run whose
# threads all ended starts again at the start script with global variables cleared and eternal
# variables kept.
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
echo ok
