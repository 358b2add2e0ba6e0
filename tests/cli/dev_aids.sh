# Development aids in a running engine: a script error and F11 open the editor configured in the
# user store (an argv-recording script, started without a shell) at the script's source and line;
# the same game packed into archives (release mode) opens nothing, and there the debugger link
# still stops at a breakpoint.
set -u
BUILD="$(cd "$1" && pwd)"
T="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$T/my ed" "$T/dev/update" "$T/rel" "$T/pack"
rec="$T/my ed/rec"
printf '#!/bin/sh\nIFS="|"; printf "%%s\\n" "$*" >> "%s/args"\n' "$T" > "$rec"
chmod +x "$rec"
printf 'TITLEBAR DevAidsTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$T/pack/velkan.env"
cp "$T/pack/velkan.env" "$T/dev/update/velkan.env"
cat > "$T/start.vkasm" <<'ASM'
.lines 12
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 3
  push_s "@nope"
  sys_void get_variable 1
  push_i 5
  set_i_pop int @x
  line 7
  ctrl "p"
  push_i 1500
  sys_void wait 1
  push_s "end"
  sys_void debug_print 1
  sys_void system_end 0
  ret
ASM
"$BUILD/vkasm" -o "$T/dev/update/start.vko" "$T/start.vkasm" || fail "vkasm failed"
: > "$T/dev/start.vks"
# F11 comes during the title's wait, timed from the start of the script's run.
printf 'clock run\n1000 key down F11\n1050 key up F11\n' > "$T/input.txt"
# The store keeps '%' as %25.
store() {
  mkdir -p "$1/Software/VELKAN_SYSTEM"
  printf 'Editor="%s" -l%%25line%%25 "%%25fn%%25"\n' "$rec" > "$1/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"
}

store "$T/cfg"
timeout 30 "$BUILD/velkan" --headless --config-dir "$T/cfg" --input "$T/input.txt" "$T/dev" > "$T/out" 2> "$T/err"
rc=$?
[ "$rc" -eq 0 ] || fail "development run: exit status $rc: $(head -c 2000 "$T/err")"
grep -q 'get_variable' "$T/err" || fail "no error box: $(head -c 2000 "$T/err")"
# The editor runs on its own: wait for both of its openings (at most 30 seconds).
for k in $(seq 1 150); do [ "$(wc -l < "$T/args" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.2; done
printf '%s\n' "-l3|$T/dev/start.vks" "-l7|$T/dev/start.vks" > "$T/want"
diff -u "$T/want" "$T/args" || fail "editor openings differ (error at line 3, F11 at the title's line 7)"

# Release mode: the archives only; same store, same input.
"$BUILD/vkarc" create -1 "$T/rel/fastdata.arc" "$T/pack/velkan.env" > /dev/null || fail "vkarc failed"
cp "$T/dev/update/start.vko" "$T/pack/START.VKO"
"$BUILD/vkarc" create -1 "$T/rel/data.arc" "$T/pack/START.VKO" > /dev/null || fail "vkarc failed"
rm -f "$T/args"
store "$T/cfg2"
timeout 30 "$BUILD/velkan" --headless --config-dir "$T/cfg2" --input "$T/input.txt" "$T/rel" > "$T/out" 2> "$T/err"
rc=$?
[ "$rc" -eq 0 ] || fail "release run: exit status $rc: $(head -c 2000 "$T/err")"
sleep 0.5
[ -e "$T/args" ] && fail "release mode opened the editor: $(cat "$T/args")"
grep -q 'box:' "$T/err" && fail "release mode showed a box: $(cat "$T/err")"
[ -e "$T/rel/debugout.log" ] && fail "release mode wrote a debug log"

# The debugger link works in release mode as well.
printf 'break start:7\ncontinue\ncontinue\nprint @x\ncontinue\n' |
  timeout 30 "$BUILD/vkdbg" "$T/rel" -- --headless --config-dir "$T/cfg3" > "$T/dbg" 2> "$T/err"
rc=$?
grep -v '^engine started' "$T/dbg" > "$T/got"
printf '%s\n' "breakpoint START.VKO:7" "stopped at START.VKO:3" "stopped at START.VKO:7" "@x = 5" \
  "engine exited with status 0" > "$T/want"
diff -u "$T/want" "$T/got" || fail "release-mode debugger session differs: $(head -c 1000 "$T/err")"
[ "$rc" -eq 0 ] || fail "vkdbg exit status $rc"
echo "development aids: ok"
