# A movie in a real X window (under Xvfb): after it has played, its last picture fills its
# rectangle while the game draws bars across the screen, and the bars never cover it.
set -u
BUILD="$(cd "$1" && pwd)"
SRC="$(cd "$2" && pwd)"
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null || ! command -v convert >/dev/null; then
  echo "movie_window: xvfb-run or imagemagick missing; skipped"
  exit 0
fi
T="$(mktemp -d)"
trap '[ -n "${KEEP:-}" ] || rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

game="$T/game"
mkdir -p "$game/update" "$game/movie"
printf 'TITLEBAR MovieWindow\n' > "$game/update/velkan.env"
cp "$SRC/tests/sound/movie_game/opening.mpg" "$game/movie/"
"$BUILD/vkc" -o "$game/update/start.vko" "$SRC/tests/sound/movie_game/window.vks" || fail "does not compile"
# The screen is larger than the window, so the picture is shown one to one.
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$1/velkan" --config-dir "$2/cfg" "$2/game" >"$2/out" 2>&1 &
  pid=$!
  sleep 2
  import -window root "$2/screen.png"
  wait $pid
' _ "$BUILD" "$T" || fail "the engine failed: $(tail -5 "$T/out")"
[ -f "$T/screen.png" ] || fail "no screen grab"
# Movie pixels: the frame colours (blue 128, green 8); bar pixels: yellow.
convert "$T/screen.png" -depth 8 txt:- | awk '
  /^#/ { next }
  {
    split($1, xy, /[,:]/); x = xy[1]; y = xy[2]
    gsub(/[()]/, "", $2); split($2, c, ",")
    r = c[1]; g = c[2]; b = c[3]
    if (b >= 116 && b <= 140 && g <= 24) {
      n++
      if (n == 1 || x < x0) x0 = x; if (n == 1 || x > x1) x1 = x
      if (n == 1 || y < y0) y0 = y; if (n == 1 || y > y1) y1 = y
    }
    if (r > 200 && g > 200 && b < 60) { yn++; yx[yn] = x; yy[yn] = y }
  }
  END {
    inside = 0; outside = 0
    for (i = 1; i <= yn; i++) {
      if (yx[i] >= x0 && yx[i] <= x1 && yy[i] >= y0 && yy[i] <= y1) inside++; else outside++
    }
    printf "%d %d %d %d %d %d %d\n", n, x1 - x0 + 1, y1 - y0 + 1, inside, outside, x0, y0
  }' > "$T/counts"
read -r n w h inside outside x0 y0 < "$T/counts"
[ "$w" -eq 320 ] && [ "$h" -eq 240 ] || fail "the movie covers ${w}x${h} at $x0,$y0, want 320x240"
[ "$n" -ge $((320 * 240 - 320)) ] || fail "only $n movie pixels in its rectangle"
[ "$outside" -gt 0 ] || fail "no bars drawn around the movie"
[ "$inside" -eq 0 ] || fail "$inside bar pixels over the movie"
echo "movie_window: ok (movie at $x0,$y0, $outside bar pixels around it)"
