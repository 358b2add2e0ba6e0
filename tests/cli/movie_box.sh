# A compiled game in the headless backend opens a message box over a playing movie and the box
# is held up for a second (--answer wait:1000): the movie plays to its end under the box, so the
# screenshot taken as the game ends straight after the box shows its last picture.
. "$(dirname "$0")/lib.sh" "$@"

src="$SRC/tests/sound/movie_game"
game="$tmp/game"
make_game "$game" MovieBox
mkdir -p "$game/movie"
cp "$src/opening.mpg" "$game/movie/opening.mpg"  # 16 pictures of 40 ms, 64 x 48, with a tone
"$VKC" -o "$game/update/start.vko" "$src/box.vks" || fail "does not compile"
start=$(now_ms)
run_velkan --answer wait:1000,ok --screenshot "$tmp/shot.png" --config-dir "$tmp/cfg" "$game"
elapsed=$(($(now_ms) - start))
expect_status 0 "the run"
expect_in "$tmp/err" 'box: ok "MovieBox" "over the movie \?" -> ok' "no box line"
debug_log "$game" | grep -v '^START.VKO(' > "$tmp/got"
wanted_log "$src/box.vks" > "$tmp/want"
diff -u "$tmp/want" "$tmp/got" || fail "debug log differs"
[ "$elapsed" -ge 1000 ] || fail "the box was not held up ($elapsed ms)"
# The last picture (red 248, green 8, blue 128) fills the rectangle 100,50 320x240.
pixel() { convert "$tmp/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}'; }
near() {  # near HEX R G B
  local r=$((16#${1:1:2})) g=$((16#${1:3:2})) b=$((16#${1:5:2}))
  [ $((r - $2)) -le 8 ] && [ $(($2 - r)) -le 8 ] && [ $((g - $3)) -le 8 ] && [ $(($3 - g)) -le 8 ] &&
    [ $((b - $4)) -le 8 ] && [ $(($4 - b)) -le 8 ]
}
for p in "260 170" "101 51" "418 288"; do
  c=$(pixel $p)
  near "$c" 248 8 128 || fail "movie picture at $p is $c"
done
echo "movie box: ok ($elapsed ms)"
