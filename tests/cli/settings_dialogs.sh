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
echo "settings dialogs: ok"
