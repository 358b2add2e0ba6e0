# --quit-after ends a game that would run forever with status 0, and --screenshot then holds the window picture;
# a replayed quit, timed from the start of the script's run, ends it the same way.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" QuitShotTest 320 200
cat > "$tmp/start.vkasm" <<'ASM'
.lines 4
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
main_wait:
  push_i 50
  sys_void wait 1
  jmp main_wait
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"

cd "$tmp"  # a relative --screenshot name is taken from the starting folder, not the game folder
start=$(now_ms)
run_velkan --quit-after 300 --screenshot shot.png --config-dir "$tmp/cfg" "$game"
took=$(($(now_ms) - start))
expect_status 0 "--quit-after"
[ "$took" -ge 300 ] || fail "ended after $took ms, before the quit time"
[ -f "$tmp/shot.png" ] || fail "no screenshot"
size="$(png_size "$tmp/shot.png")"
[ "$size" = 320x200 ] || fail "the screenshot is $size, want 320x200"

# The replayed quit (the long --quit-after only guards against a hang: the outer timeout comes first).
rm -f "$tmp/shot.png"
printf 'clock run\n300 quit\n' > "$tmp/quit.txt"
start=$(now_ms)
run_velkan --quit-after 60000 --input "$tmp/quit.txt" --screenshot shot.png --config-dir "$tmp/cfg" "$game"
took=$(($(now_ms) - start))
expect_status 0 "replayed quit"
[ "$took" -ge 300 ] || fail "the replayed quit ended the run after $took ms, before its time"
[ -f "$tmp/shot.png" ] || fail "no screenshot after the replayed quit"
echo ok
