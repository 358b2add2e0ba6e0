# Development aids in a running engine: a script error and F11 open the editor configured in the
# user store (an argv-recording script, started without a shell) at the script's source and line;
# the same game packed into archives (release mode) opens nothing, and there the debugger link
# still stops at a breakpoint.
. "$(dirname "$0")/lib.sh" "$@"

mkdir -p "$tmp/my ed" "$tmp/rel" "$tmp/pack"
rec="$tmp/my ed/rec"
printf '#!/bin/sh\nIFS="|"; printf "%%s\\n" "$*" >> "%s/args"\n' "$tmp" > "$rec"
chmod +x "$rec"
make_game "$tmp/dev" DevAidsTest 320 240
cp "$tmp/dev/update/velkan.env" "$tmp/pack/velkan.env"
cat > "$tmp/start.vkasm" <<'ASM'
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
assemble "$tmp/start.vkasm" "$tmp/dev/update/start.vko"
: > "$tmp/dev/start.vks"
# F11 comes during the title's wait, timed from the start of the script's run.
printf 'clock run\n1000 key down F11\n1050 key up F11\n' > "$tmp/input.txt"
# The store keeps '%' as %25.
store() {
  mkdir -p "$1/Software/VELKAN_SYSTEM"
  printf 'Editor="%s" -l%%25line%%25 "%%25fn%%25"\n' "$rec" > "$1/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"
}

store "$tmp/cfg"
run_velkan --config-dir "$tmp/cfg" --input "$tmp/input.txt" "$tmp/dev"
expect_status 0 "development run"
expect_in "$tmp/err" 'get_variable' "no error box"
# The editor runs on its own: wait for both of its openings (at most 30 seconds).
opened_twice() { [ "$(wc -l < "$tmp/args" 2>/dev/null || echo 0)" -ge 2 ]; }
wait_for 30 opened_twice
printf '%s\n' "-l3|$tmp/dev/start.vks" "-l7|$tmp/dev/start.vks" > "$tmp/want"
diff -u "$tmp/want" "$tmp/args" || fail "editor openings differ (error at line 3, F11 at the title's line 7)"

# Release mode: the archives only; same store, same input.
"$VKARC" create -1 "$tmp/rel/fastdata.arc" "$tmp/pack/velkan.env" > /dev/null || fail "vkarc failed"
cp "$tmp/dev/update/start.vko" "$tmp/pack/START.VKO"
"$VKARC" create -1 "$tmp/rel/data.arc" "$tmp/pack/START.VKO" > /dev/null || fail "vkarc failed"
rm -f "$tmp/args"
store "$tmp/cfg2"
run_velkan --config-dir "$tmp/cfg2" --input "$tmp/input.txt" "$tmp/rel"
expect_status 0 "release run"
sleep 0.5
[ -e "$tmp/args" ] && fail "release mode opened the editor: $(cat "$tmp/args")"
expect_not_in "$tmp/err" 'box:' "release mode showed a box"
[ -e "$tmp/rel/debugout.log" ] && fail "release mode wrote a debug log"

# The debugger link works in release mode as well.
printf 'break start:7\ncontinue\ncontinue\nprint @x\ncontinue\n' |
  timeout 30 "$BUILD/vkdbg" "$tmp/rel" -- --headless --config-dir "$tmp/cfg3" > "$tmp/dbg" 2> "$tmp/err"
rc=$?
grep -v '^engine started' "$tmp/dbg" > "$tmp/got"
printf '%s\n' "breakpoint START.VKO:7" "stopped at START.VKO:3" "stopped at START.VKO:7" "@x = 5" \
  "engine exited with status 0" > "$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "release-mode debugger session differs: $(head -c 1000 "$tmp/err")"
[ "$rc" -eq 0 ] || fail "vkdbg exit status $rc"
echo "development aids: ok"
