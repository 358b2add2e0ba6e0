# Display modes end to end: after a run in the window, a script enters full screen in the mode
# chosen for the wide desktop and changes the client size (the exit screenshot has the new size);
# the next start is full screen again, unless the scripts handle the screen modes themselves;
# the toggle key pressed twice within a second switches once.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanDisplayTest 800 600 "DEFAULTISWIDE 1"
cat > "$tmp/first.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  sys fullscreen 0
  push_s "start"
  sys_void debug_print 2
  push_i 600
  push_i 800
  sys fullscreen_width_get 2
  push_s "width"
  sys_void debug_print 2
  push_i 1
  sys fullscreen 1
  push_s "entered"
  sys_void debug_print 2
  push_i 400
  push_i 640
  sys_void set_client_size 2
  sys_void system_end 0
  ret
ASM
cat > "$tmp/second.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  sys fullscreen 0
  push_s "start"
  sys_void debug_print 2
  sys_void system_end 0
  ret
ASM
log="$game/debugout.log"
cfg="$tmp/cfg"
run() { run_velkan --config-dir "$cfg" "$@" "$game"; }

# A first run in the window leaves a window position to come back to.
assemble "$tmp/second.vkasm" "$game/update/start.vko"
run || fail "window run: $(cat "$tmp/err")"
grep -q 'start 0 ' "$log" || fail "the game did not start in a window: $(cat "$log")"
rm -f "$log"
assemble "$tmp/first.vkasm" "$game/update/start.vko"

# The headless desktop is 1920 x 1080: 16:9 first, and 1280 x 720 is the smallest such mode over 800 x 600.
run --screenshot "$tmp/shot.png" || fail "full-screen run: $(cat "$tmp/err")"
grep -q 'start 0 ' "$log" || fail "a window run was followed by full screen: $(cat "$log")"
grep -q 'width 1280 ' "$log" || fail "full-screen width: $(cat "$log")"
grep -q 'entered 1 ' "$log" || fail "full screen was not entered: $(cat "$log")"
size="$(png_size "$tmp/shot.png")"
[ "$size" = 640x400 ] || fail "the exit picture is $size, not 640x400"

# Ended in full screen: the next start is full screen again.
assemble "$tmp/second.vkasm" "$game/update/start.vko"
rm -f "$log"
run || fail "second run: $(cat "$tmp/err")"
grep -q 'start 1 ' "$log" || fail "full screen was not restored: $(cat "$log")"

# With the screen modes in the scripts' hands nothing is restored.
make_game "$game" VelkanDisplayTest 800 600 "DEFAULTISWIDE 1" "IGNORESCREENMODE 1"
rm -f "$log"
run || fail "third run: $(cat "$tmp/err")"
grep -q 'start 0 ' "$log" || fail "restored although the scripts handle the screen modes: $(cat "$log")"

# The toggle key pressed twice within a second switches once (a fresh store: the game starts in the window).
cat > "$tmp/wait.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  push_i 1500
  sys_void wait 1
  sys fullscreen 0
  push_s "keys"
  sys_void debug_print 2
  sys_void system_end 0
  ret
ASM
assemble "$tmp/wait.vkasm" "$game/update/start.vko"
make_game "$game" VelkanDisplayTest 800 600 "DEFAULTISWIDE 1"
printf '0 key down F4\n20 key up F4\n300 key down F4\n320 key up F4\n' > "$tmp/keys.txt"
rm -f "$log"
cfg="$tmp/cfg_keys"
run --input "$tmp/keys.txt" || fail "key run: $(cat "$tmp/err")"
cfg="$tmp/cfg"
grep -q 'keys 1 ' "$log" || fail "F4 twice within a second did not end in full screen: $(cat "$log")"

echo ok
