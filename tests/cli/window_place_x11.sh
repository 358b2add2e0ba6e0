# A game window comes back where it was at the last start under a window manager that gives it a
# frame (under X with openbox): the place kept at shutdown and the place set at start must agree,
# or the window creeps a title bar lower at every start.
. "$(dirname "$0")/lib.sh" "$@"
if ! command -v Xvfb >/dev/null || ! command -v openbox >/dev/null; then
  echo "window_place_x11: Xvfb or openbox missing; skipped"
  exit 0
fi

# A display of our own, with a window manager that decorates windows.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
pids+=($!)
wait_for 5 test -s "$tmp/display" || fail "Xvfb did not start: $(cat "$tmp/xvfb.log")"
export DISPLAY=":$(cat "$tmp/display")"
HOME="$tmp" openbox >"$tmp/wm.log" 2>&1 &
pids+=($!)
sleep 1

game="$tmp/game"
make_game "$game" PlaceTest 320 200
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
store="$tmp/cfg/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"
place() { grep -E '^WinPos[XY]=' "$store" 2>/dev/null | sort | tr '\n' ' '; }

run() {
  SDL_AUDIODRIVER=dummy timeout 30 "$VELKAN" --quit-after 1500 --config-dir "$tmp/cfg" "$game" \
    >"$tmp/out" 2>&1 || fail "run $1: exit status $?: $(cat "$tmp/out")"
}
run 1
first="$(place)"
[ -n "$first" ] || fail "no window place was kept: $(cat "$store" 2>/dev/null)"
run 2
second="$(place)"
run 3
third="$(place)"
[ "$second" = "$first" ] && [ "$third" = "$first" ] ||
  fail "the window moved between starts: '$first' then '$second' then '$third'"
kill "${pids[@]}" 2>/dev/null
wait 2>/dev/null
echo "ok ($first)"
