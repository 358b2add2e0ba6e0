# A movie in a real X window (under Xvfb): after it has played, its last picture fills its
# rectangle while the game draws bars across the screen, and the bars never cover it.
. "$(dirname "$0")/lib.sh" "$@"
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null || ! command -v convert >/dev/null ||
  ! command -v lua5.4 >/dev/null; then
  echo "movie_window: xvfb-run, imagemagick or lua missing; skipped"
  exit 0
fi

game="$tmp/game"
make_game "$game" MovieWindow
mkdir -p "$game/movie"
cp "$SRC/tests/sound/movie_game/opening.mpg" "$game/movie/"
"$VKC" -o "$game/update/start.vko" "$SRC/tests/sound/movie_game/window.vks" || fail "does not compile"
# Movie pixels: the frame colours (blue 128, green 8); bar pixels: yellow. Prints the movie's pixel
# count, its bounding box's size, the bar pixels inside and outside that box, and the box's corner.
cat > "$tmp/measure.lua" <<'MEASURE'
local f = assert(io.open(arg[1], "rb"))
local data = f:read("a")
f:close()
local width = tonumber(arg[2])
local n, x0, x1, y0, y1 = 0, 0, 0, 0, 0
local bars = {}
for i = 0, #data // 3 - 1 do
  local r, g, b = data:byte(3 * i + 1, 3 * i + 3)
  local x, y = i % width, i // width
  if b >= 116 and b <= 140 and g <= 24 then
    n = n + 1
    if n == 1 or x < x0 then x0 = x end
    if n == 1 or x > x1 then x1 = x end
    if n == 1 or y < y0 then y0 = y end
    if n == 1 or y > y1 then y1 = y end
  end
  if r > 200 and g > 200 and b < 60 then bars[#bars + 1] = i end
end
local inside, outside = 0, 0
for _, i in ipairs(bars) do
  local x, y = i % width, i // width
  if n > 0 and x >= x0 and x <= x1 and y >= y0 and y <= y1 then inside = inside + 1 else outside = outside + 1 end
end
print(string.format("%d %d %d %d %d %d %d", n, n > 0 and x1 - x0 + 1 or 0, n > 0 and y1 - y0 + 1 or 0,
                    inside, outside, x0, y0))
MEASURE
cat > "$tmp/measure.sh" <<'MEASURE'
convert "$1" -depth 8 rgb:"$1.rgb" && lua5.4 "$(dirname "$0")/measure.lua" "$1.rgb" 800
MEASURE
# The screen is larger than the window, so the picture is shown one to one. The grab waits until
# the movie shows, then one more second, so that it has played to its end (0.64 s) by then.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$1/velkan" --config-dir "$2/cfg" "$2/game" >"$2/out" 2>&1 &
  pid=$!
  for i in $(seq 1 40); do
    sleep 0.25
    import -window root "$2/screen.png" 2>/dev/null || continue
    read -r n rest < <(bash "$2/measure.sh" "$2/screen.png")
    [ "${n:-0}" -gt 0 ] && break
  done
  sleep 1
  import -window root "$2/screen.png"
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  exit 0
' _ "$BUILD" "$tmp" || fail "the engine failed: $(tail -5 "$tmp/out")"
[ -f "$tmp/screen.png" ] || fail "no screen grab"
bash "$tmp/measure.sh" "$tmp/screen.png" > "$tmp/counts"
read -r n w h inside outside x0 y0 < "$tmp/counts"
[ "$w" -eq 320 ] && [ "$h" -eq 240 ] || fail "the movie covers ${w}x${h} at $x0,$y0, want 320x240"
[ "$n" -ge $((320 * 240 - 320)) ] || fail "only $n movie pixels in its rectangle"
[ "$outside" -gt 0 ] || fail "no bars drawn around the movie"
[ "$inside" -eq 0 ] || fail "$inside bar pixels over the movie"
echo "movie_window: ok (movie at $x0,$y0, $outside bar pixels around it)"
