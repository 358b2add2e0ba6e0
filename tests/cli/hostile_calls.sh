# A game's script misuses the newer calls: movies that are missing, named outside the game or
# played into absurd rectangles and ranges, settings and volumes far out of range or of the wrong
# type, unattended load/save dialogs and named saves, absurd window sizes and scales, font caches
# with face names that climb out of the save folder. The engine reports and goes on to the end,
# and writes nothing outside the save folder, its log and the user store.
. "$(dirname "$0")/lib.sh" "$@"

# The game lies deep enough that any "../" a name could climb stays inside the test's folder.
game="$tmp/a/b/c/game"
make_game "$game" VelkanHostileTest 320 240 "FONTCACHESMART 1"
mkdir -p "$game/movie" "$tmp/run" "$tmp/home" "$tmp/logs"
cp "$SRC/tests/sound/movie_game/opening.mpg" "$game/movie/opening.mpg"
cat > "$tmp/start.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  sys_void save_enable 0
  sys_void save_point_enable 0
  push_s "hostile"
  sys_void save_point 1
  ; movies: none, missing, outside the game, a number for a name, absurd rectangles and ranges
  sys_void movie_play 0
  push_s "absent.mpg"
  sys_void movie_play 1
  push_s "../../../../../../etc/passwd"
  sys_void movie_play 1
  push_i 7
  sys_void movie_play 1
  push_i -2000000000
  sys_void movie_volume 1
  push_i 2147483647
  push_i 2147483647
  push_i -2147483648
  push_i -2147483648
  push_i 0
  push_s "opening.mpg"
  sys_void movie_play 6
  sys_void movie_stop 0
  push_i -5
  push_i 0
  push_i 0
  push_i 0
  push_i 0
  push_i 2147483647
  push_i -2147483648
  push_s "opening.mpg"
  sys_void movie_play_range 8
  sys_void movie_stop 0
  push_i 0
  push_i 2147483647
  push_i 0
  push_s "opening.mpg"
  sys_void movie_play_loop 4
  sys_void movie_playing 0
  sys_void movie_stop 0
  sys_void movie_stop 0
  push_i 0
  sys_void movie_wait 1
  ; settings and volumes out of range and of the wrong type
  push_i -2147483648
  sys_void music_volume_set 1
  push_i 2147483647
  sys_void sound_volume_set 1
  push_s "loud"
  sys_void voice_volume_set 1
  sys_void voice_volume_set 0
  push_i -2147483648
  sys_void moji_speed_set 1
  push_i 2147483647
  sys_void auto_speed_set 1
  push_s "fast"
  sys_void effect_speed_set 1
  push_i -1
  sys_void quickload_failsafe_set 1
  push_i 99
  sys_void font_name_set 1
  push_i 1
  push_s "../../../../x"
  sys_void font_name_set 2
  push_s "../../y"
  sys_void font_list_exempt_set 1
  push_i 123456
  sys_void voice_level_get 1
  push_i -123456
  sys_void voice_level_get 1
  push_i 5
  push_s ""
  push_s "../../v"
  sys_void voice_names_set 3
  ; dialogs nobody answers, named saves and loads
  push_i 9999999
  push_i 1
  sys_void loadsave_dialog 2
  push_i -1
  push_i 0
  sys_void loadsave_dialog 2
  sys_void loadsave_dialog 0
  sys_void save_named 0
  sys_void load_named 0
  push_i 3
  sys_void save_named 1
  ; absurd window sizes and scales, each followed by another report (the backend answers a fourth
  ; identical box in a row with Cancel, which ends the run)
  push_i -7
  sys_void fullscreen 1
  push_s "gap1.mpg"
  sys_void movie_play 1
  push_i 0
  sys_void fullscreen 1
  push_s "gap2.mpg"
  sys_void movie_play 1
  push_i 0
  push_i 0
  sys_void set_client_size 2
  push_s "gap3.mpg"
  sys_void movie_play 1
  push_i -1
  push_i -1
  sys_void set_client_size 2
  push_s "gap4.mpg"
  sys_void movie_play 1
  push_i 2147483647
  push_i 2147483647
  sys_void set_client_size 2
  push_s "gap5.mpg"
  sys_void movie_play 1
  push_i 0
  push_i 0
  push_i 240
  push_i 320
  sys_void set_client_size 4
  push_s "gap6.mpg"
  sys_void movie_play 1
  push_i -2147483648
  push_i -2147483648
  push_i 100000
  push_i 100000
  sys_void set_client_size 4
  push_s "gap7.mpg"
  sys_void movie_play 1
  push_i 1
  sys_void set_client_size 1
  push_s "gap8.mpg"
  sys_void movie_play 1
  ; font caches named to climb out of the save folder
  push_i 32
  push_i 16
  push_s "../../x"
  sys_void fontout_cache 3
  push_i 32
  push_i 16
  push_s "/tmp/../../x"
  sys_void fontout_cache 3
  push_i -2147483648
  push_i 2147483647
  push_i 77
  sys_void fontout_cache 3
  sys_void fontout_cache 0
  push_s "survived"
  sys_void debug_print 1
  sys_void system_end 0
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"
before="$(cd "$tmp" && find . -path ./logs -prune -o -type f -print | sort)"
( cd "$tmp/run" && HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache" \
    timeout 120 "$VELKAN" --headless --config-dir "$tmp/cfg" "$game" >"$tmp/logs/out" 2>"$tmp/logs/err" )
rc=$?
[ "$rc" -eq 124 ] && fail "the engine hung: $(tail -c 2000 "$tmp/logs/err")"
[ "$rc" -eq 0 ] || fail "exit status $rc: $(tail -c 3000 "$tmp/logs/err")"
log="$game/debugout.log"
grep -q 'survived' "$log" || fail "the script did not reach its end: $(tail -c 2000 "$log") $(tail -c 2000 "$tmp/logs/err")"
grep -q 'absent.mpg' "$tmp/logs/err" || fail "the missing movie was not reported: $(head -c 2000 "$tmp/logs/err")"
grep -q 'gap8.mpg' "$tmp/logs/err" || fail "the run stopped before the last size: $(tail -c 2000 "$tmp/logs/err")"
grep -q 'set_client_size' "$tmp/logs/err" || fail "the absurd size was not reported: $(tail -c 2000 "$tmp/logs/err")"
# Every new file lies in the save folder, is the debug log or belongs to the user store.
new="$(cd "$tmp" && find . -path ./logs -prune -o -type f -print | sort | comm -13 <(echo "$before") -)"
bad="$(echo "$new" | grep -v -e '^\./a/b/c/game/savedata/[^/]*$' -e '^\./a/b/c/game/debugout\.log$' -e '^\./cfg/' -e '^$')"
[ -z "$bad" ] || fail "files written outside the save folder: $bad"
[ -z "$(find "$tmp/run" "$tmp/home" -mindepth 1)" ] || fail "files in the working or home folder: $(find "$tmp/run" "$tmp/home")"
# A cache file's name never holds the climb.
ls "$game/savedata" | grep -q '\.\.' && fail "a cache file named with ..: $(ls "$game/savedata")"
echo ok
