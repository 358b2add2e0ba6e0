# The engine on a folder without its settings file shows the start-up box and ends with 255; --help lists the options.
. "$(dirname "$0")/lib.sh" "$@"

mkdir "$tmp/empty"
run_velkan --config-dir "$tmp/cfg" "$tmp/empty"
expect_status 255 "a folder without settings"
grep -q '^box: ok/error "[^"]*" "起動に必要なファイルが不足しています。\\n' "$tmp/err" || fail "no start-up box line: $(cat "$tmp/err")"
[ "$(grep -c '^box: ' "$tmp/err")" -eq 1 ] || fail "more than one box"
grep -q "^velkan: $tmp/empty has no settings file velkan.env" "$tmp/err" || fail "the missing file is not named: $(cat "$tmp/err")"

"$VELKAN" --help >"$tmp/help" || fail "--help failed"
for opt in --headless --quit-after --screenshot --input --answer --config-dir --log-stderr --help --version GAME_DIR; do
  grep -q -- "$opt" "$tmp/help" || fail "--help does not list $opt"
done
"$VELKAN" --version | grep -q '^velkan [0-9]' || fail "--version"

"$VELKAN" --no-such-option 2>"$tmp/err"
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 255 ] || fail "an unknown option gave status $rc"
grep -q "unknown option --no-such-option" "$tmp/err" || fail "no message for an unknown option"
printf '10 key down RETURN\n20 jump\n' >"$tmp/replay.txt"
run_velkan --input "$tmp/replay.txt" "$tmp/empty"
expect_status 255 "a bad replay file"
grep -q "replay.txt: line 2: unknown event" "$tmp/err" || fail "no message for a bad replay line: $(cat "$tmp/err")"
echo ok
