#!/usr/bin/env bash
# Clicks take the bundled demo game through its title (which, unattended, stays nine seconds), the
# four pages of the scene and the dealt hand to a finished hand that the rules module scores.
. "$(dirname "$0")/lib.sh" "$@"
# The runs' --quit-after 50000 only guards against a hang; the replay's quit ends them.

demo_copy "$tmp/game2"
# A click every 400 ms: whatever waits for one takes it.
for t in $(seq 1600 400 12600); do
  printf '%d mouse down left 320 300\n%d mouse up left 320 300\n' "$t" "$((t + 50))"
done | run_for 13000 "$tmp/clicks.txt"
timeout 60 "$BUILD/velkan" --headless --quit-after 50000 --input "$tmp/clicks.txt" --config-dir "$tmp/cfg2" \
  "$tmp/game2" >"$tmp/out2" 2>"$tmp/err2" || fail "the clicked run: $(cat "$tmp/err2")"
log2="$tmp/game2/debugout.log"
grep -q "demo: scene" "$log2" || fail "the click did not leave the title: $(cat "$log2")"
grep -q "demo: table" "$log2" || fail "the clicks did not reach the table: $(cat "$log2")"
grep -qE "demo: points [1-9][0-9]*00 [0-9]+ [0-9]+" "$log2" || fail "the finished hand was not scored: $(cat "$log2")"
if grep -aE '\.VKO\([0-9]+\)' "$log2"; then fail "script errors in the clicked run"; fi
if grep -a '^box: ' "$tmp/err2"; then fail "the clicked run showed a message box"; fi
echo ok
