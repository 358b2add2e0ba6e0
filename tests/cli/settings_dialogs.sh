# A compiled game opens the configuration dialog, answered from --answer: the volume chosen on the sound
# page is stored, a speed set by the script is loaded again at the next start, and the tab last shown
# is the one the dialog opens on next time.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanSettingsTest 320 240 "EFFECTSPEED 500"
run() {  # run SCRIPT ANSWERS: compiles and runs the script; the debug log without its time stamps is in $tmp/log
  printf 'void $init() {}\n%s\nsystem_end();\n' "$1" > "$tmp/start.vks"
  "$VKC" -o "$game/update/start.vko" "$tmp/start.vks" || fail "vkc"
  rm -f "$game/debugout.log"
  run_velkan --config-dir "$tmp/cfg" --answer "$2" "$game"
  expect_status 0 "the run answered $2"
  debug_log "$game" > "$tmp/log"
}

run 'debug_print("start", effect_speed_get(), reg_read_int("FastModeFlg_AR", -1));
effect_speed_set(1234);
config_dialog();
debug_print("music", reg_read_int("MusicVolume", -1), reg_read_int("CONFIG_LASTPAGE", -1));' \
  "select:1048=1,set:21001=420,ok"
grep -q '^start 500 0$' "$tmp/log" || fail "first start: $(cat "$tmp/log")"
grep -q '^music 420 1$' "$tmp/log" || fail "after the dialog: $(cat "$tmp/log")"
grep -q 'dialog: "コンフィグレーション"' "$tmp/err" || fail "no dialog shown: $(cat "$tmp/err")"

run 'debug_print("again", effect_speed_get(), font_shadow_get());
config_dialog();' "cancel"
grep -q '^again 1234 1$' "$tmp/log" || fail "second start: $(cat "$tmp/log")"
grep -q 'tabs 1048 = 1 ' "$tmp/err" || fail "not on the last tab: $(cat "$tmp/err")"
# enter_string's dialog, answered as the example of docs/settings-dialogs.md shows it: the same lines
# are printed and the typed text is the call's result.
doc="$SRC/docs/settings-dialogs.md"
answers=$(sed -n 's/^    \$ velkan --headless --answer "\(.*\)" GAME$/\1/p' "$doc")
[ -n "$answers" ] || fail "no enter_string example in $doc"
sed -n '/^    \$ velkan --headless --answer/,/^      -> ok$/p' "$doc" | tail -n +2 | sed 's/^    //' > "$tmp/want"
entry="$tmp/entry"
mkdir -p "$entry/update"
printf 'TITLEBAR テスト\n' | iconv -f UTF-8 -t CP932 > "$entry/update/velkan.env"
printf 'void $init() {}\nstring _s = enter_string("名前は？", "太郎");\ndebug_print("entered", _s);\nsystem_end();\n' \
  > "$tmp/entry.vks"
"$VKC" -o "$entry/update/start.vko" "$tmp/entry.vks" || fail "vkc: the enter_string script"
run_velkan --config-dir "$tmp/cfg" --answer "$answers" "$entry"
expect_status 0 "the enter_string run"
grep -A "$(( $(wc -l < "$tmp/want") - 1 ))" '^dialog: ' "$tmp/err" > "$tmp/got"
diff "$tmp/want" "$tmp/got" >&2 || fail "enter_string's dialog is not printed as its page shows"
debug_log "$entry" | grep -qx 'entered 花子' || fail "enter_string gave: $(debug_log "$entry")"
echo "settings dialogs: ok"
