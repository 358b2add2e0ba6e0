# vkdbg starts a headless engine on an assembled game through the debugger link: the first line
# stops, steps go over and into calls, breakpoints stop (one on a line without code is named as
# such), variables are printed, and the game ends in order. The engine refuses a /DEBUG:
# descriptor that is not a socket pair end.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" DebuggerLinkTest 320 240
cat > "$tmp/start.vkasm" <<'ASM'
.lines 12
.entry main
.function $init@GLOBAL init
.function $bump@GLOBAL bump
init:
  ret
main:
  line 1
  push_i 41
  set_i_pop int @count
  line 2
  push_s "こんにちは\n"
  set_s_pop str @greeting
  push_f 2.5
  set_f_pop float #ratio@CONFIG
  line 3
  call_void $bump 0
  line 4
  push_s "done"
  sys_void debug_print 1
  sys_void system_end 0
  ret
bump:
  locals int
  push_i 7
  set_i_pop int _0
  line 8
  push_i 1
  add_set_i_pop int @count
  line 9
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"

run_dbg() {
  timeout 60 "$BUILD/vkdbg" --engine "$VELKAN" "$game" -- --headless --config-dir "$tmp/cfg" \
    > "$tmp/out" 2> "$tmp/err"
}

run_dbg <<'CMDS'
break start.vks:9
break START:4
break start.vks:4
break start:6
where
continue
where
next
next
step
print @count
print _0
print _1
continue
print @count
print @greeting
print #ratio@CONFIG
print @missing
print count
delete start.vks:4
delete start.vks:4
continue
print @count
CMDS
rc=$?
cat > "$tmp/want" <<'OUT'
breakpoint START.VKO:9
breakpoint START.VKO:4
breakpoint START.VKO:4 is already set
breakpoint START.VKO:6
note: line 6 of START.VKO has no code and never stops; lines with code nearby: 4 and 8
at link start: no line has run yet
stopped at START.VKO:1
START.VKO:1
stopped at START.VKO:2
stopped at START.VKO:3
stopped at START.VKO:8
@count = 41
_0 = 7
_1: outside the current frame's stack
stopped at START.VKO:9
@count = 42
@greeting = "こんにちは\n"
#ratio@CONFIG = 2.5
@missing: no such variable
error: a variable starts with #, @, % or _
deleted START.VKO:4
no breakpoint at START.VKO:4
engine exited with status 0
error: the engine has ended
OUT
grep -v '^engine started' "$tmp/out" > "$tmp/got"
diff -u "$tmp/want" "$tmp/got" || fail "vkdbg session differs; stderr: $(head -c 2000 "$tmp/err")"
[ "$rc" -eq 0 ] || fail "vkdbg exit status $rc"
grep -q 'done' "$game/debugout.log" || fail "the game did not run to its end"

# The end of the input quits: the engine stopped at its first line ends at once.
rm -f "$game/debugout.log"
printf 'continue\n' | run_dbg
grep -q '^stopped at START.VKO:1$' "$tmp/out" || fail "no first stop: $(cat "$tmp/out")"
grep -q 'done' "$game/debugout.log" 2>/dev/null && fail "the game ran on after quit"

# Descriptors that are no debugger socket are refused before anything starts.
run_velkan --config-dir "$tmp/cfg" /DEBUG:5 "$game" 5< "$tmp/start.vkasm"
expect_status 2 "a file as /DEBUG:"
expect_in "$tmp/err" 'not a socket' "no reason given"
run_velkan --config-dir "$tmp/cfg" /DEBUG:1 "$game"
expect_status 2 "standard output as /DEBUG:"
# /DEBUG:0 is no link: the game runs to its end without waiting.
run_velkan --config-dir "$tmp/cfg" /DEBUG:0 "$game"
expect_status 0 "/DEBUG:0 run"
# vkdbg's own mistakes name what is wrong
st=0; "$BUILD/vkdbg" --engine > /dev/null 2> "$tmp/err" || st=$?
[ "$st" -eq 2 ] || fail "vkdbg --engine without a path exited with $st, not 2"
expect_in "$tmp/err" '--engine needs the path' "vkdbg --engine without a path"
echo "debugger link: ok"
