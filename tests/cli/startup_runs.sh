# Start-up from another working folder finds the settings in the program's folder; a run whose
# threads all ended starts again at the start script with global variables cleared and eternal
# variables kept.
set -u
BUILD="$(cd "$1" && pwd)"
VKASM="$BUILD/vkasm"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program is copied into the game's own folder; it is started with an empty working folder.
prog="$tmp/prog"
mkdir -p "$prog/update" "$tmp/elsewhere"
cp "$BUILD/velkan" "$prog/velkan" || fail "cannot copy the program"
printf 'TITLEBAR VelkanRunsTest\nCLIENT_WIDTH 160\nCLIENT_HEIGHT 120\n' > "$prog/update/velkan.env"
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
"$VKASM" -o "$prog/update/start.vko" "$tmp/start.vkasm" || fail "vkasm failed"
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
