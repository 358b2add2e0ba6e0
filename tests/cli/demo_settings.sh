#!/usr/bin/env bash
# The demo title's 環境設定 opens the configuration dialog; its answer is kept in the user settings.
# The run is shorter than the movie, so the dialog opens only if the first click skipped it.
. "$(dirname "$0")/lib.sh" "$@"
# The runs' --quit-after 50000 only guards against a hang; the replay's quit ends them.

demo_copy "$tmp/game4"
clicks_at 470 395 800 2800 400 | run_for 3000 "$tmp/config.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/config.txt" --config-dir "$tmp/cfg4" \
  --answer "select:1048=1,set:21001=300,ok" "$tmp/game4" >/dev/null 2>"$tmp/err4" || fail "the settings run: $(cat "$tmp/err4")"
grep -q '^dialog: "コンフィグレーション"' "$tmp/err4" || fail "the configuration dialog did not open: $(cat "$tmp/err4")"
grep -q "demo: settings closed" "$tmp/game4/debugout.log" || fail "the dialog did not return: $(cat "$tmp/game4/debugout.log")"
grep -rq '^MusicVolume=300$' "$tmp/cfg4" || fail "the music volume was not stored: $(cat "$tmp"/cfg4/Software/*/*.values)"
echo ok
