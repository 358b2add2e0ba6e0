#!/usr/bin/env bash
# The demo game's opening movie: half way through, the picture is the movie's night view (many
# colours), and the title has not come yet. A stalled run gets a second, longer try.
. "$(dirname "$0")/lib.sh" "$@"
# The runs' --quit-after 50000 only guards against a hang; the replay's quit ends them.

demo_copy "$tmp/game3"
for ms in 1500 2500; do
  rm -f "$tmp/game3/debugout.log"
  run_for "$ms" "$tmp/movie.txt" </dev/null
  timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/movie.txt" --screenshot "$tmp/movie.png" \
    --config-dir "$tmp/cfg3" "$tmp/game3" >/dev/null 2>"$tmp/err3" || fail "the movie run: $(cat "$tmp/err3")"
  grep -q "demo: opening movie" "$tmp/game3/debugout.log" && break
done
grep -q "demo: opening movie" "$tmp/game3/debugout.log" || fail "no movie: $(cat "$tmp/game3/debugout.log")"
if grep -q "demo: opening movie done" "$tmp/game3/debugout.log"; then fail "the movie ended before its time"; fi
if command -v convert >/dev/null; then
  colours=$(convert "$tmp/movie.png" -format "%k" info:)
  [ "$colours" -gt 500 ] || fail "the movie picture has only $colours colours"
fi
echo ok
