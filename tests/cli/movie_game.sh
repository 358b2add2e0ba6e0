# A compiled game in the headless backend plays a movie from the game's movie folder into a
# rectangle of its window; movie_wait waits for its end, and the screenshot at exit shows the
# movie's last picture inside the rectangle and the game's own picture around it.
. "$(dirname "$0")/lib.sh" "$@"

src="$SRC/tests/sound/movie_game"
game="$tmp/game"
make_game "$game" MovieGame
mkdir -p "$game/movie"
cp "$src/opening.mpg" "$game/movie/opening.mpg"  # 16 pictures of 40 ms, 64 x 48, with a tone
"$VKC" -o "$game/update/start.vko" "$src/start.vks" || fail "does not compile"
start=$(now_ms)
run_velkan --screenshot "$tmp/shot.png" --config-dir "$tmp/cfg" "$game"
elapsed=$(($(now_ms) - start))
expect_status 0 "the run"
expect_in "$tmp/err" "ムービーファイル\[absent.mpg\]が存在しません" "no report of the missing movie"
debug_log "$game" | grep -v '^START.VKO(' > "$tmp/got"
wanted_log "$src/start.vks" > "$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "debug log differs"
[ "$elapsed" -ge 600 ] || fail "movie_wait did not wait for the movie ($elapsed ms)"
# The last picture (red 248, green 8, blue 128) fills the rectangle 100,50 320x240; the screen
# page around it stays black.
pixel() { convert "$tmp/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
near() {  # near HEX R G B
  local h=$1 r=$((16#${1:1:2})) g=$((16#${1:3:2})) b=$((16#${1:5:2}))
  [ $((r - $2)) -le 8 ] && [ $(($2 - r)) -le 8 ] && [ $((g - $3)) -le 8 ] && [ $(($3 - g)) -le 8 ] &&
    [ $((b - $4)) -le 8 ] && [ $(($4 - b)) -le 8 ]
}
for p in "260 170" "101 51" "418 288"; do
  c=$(pixel $p)
  near "$c" 248 8 128 || fail "movie picture at $p is $c"
done
for p in "99 170" "421 170" "260 49" "260 291"; do
  c=$(pixel $p)
  [ "$c" = "#000000" ] || fail "game picture at $p is $c"
done
echo "movie game: ok ($elapsed ms)"
