# The game's settings file gives absurd numbers (client widths at the ends of the integer range,
# frame rates, indents, line-breaking and selection switches far out of range, a number that is
# not one): the engine still opens its window, runs the game's script to its end and shows it
# the client size the file gives. Under the sanitizer build an overflow in the arithmetic on
# these sizes stops the run. (Both sides at the largest would ask for a picture of some gigabytes,
# which the engine gives a game that wants it.)
. "$(dirname "$0")/lib.sh" "$@"

cat > "$tmp/start.vks" <<'VKS'
void $init() {}
debug_print("client", client_width(), client_height());
set_client_size(320, 240);
fullscreen(1);
fullscreen(0);
debug_print("reached the end");
system_end();
VKS
for size in "2147483647 1" "-2147483648 -2147483648" "1073741824 7" "0 0"; do
  set -- $size
  game="$tmp/game_$1_$2"
  make_game "$game" HostileEnv "$1" "$2" "MAX_FPS -2147483648" "INDENTOFFSET 2147483647" "KINSOKU_TYPE -7" \
    "FONTSEL 99999" "VOICESEL -1" "JOYUSE 2147483647" "FONTCACHESMART x"
  "$VKC" -o "$game/update/start.vko" "$tmp/start.vks" || fail "does not compile"
  # A stored window position makes start-up check it against the desktop with the client size.
  mkdir -p "$tmp/cfg_$1/Software/VELKAN_SYSTEM"
  printf 'WinPosX=100\nWinPosY=100\n' >"$tmp/cfg_$1/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"
  run_velkan -t 60 --config-dir "$tmp/cfg_$1" "$game"
  expect_status 0 "client size $1 x $2"
  log="$game/debugout.log"
  expect_in "$log" "client $1 $2" "client size $1 x $2: the script did not see the size"
  expect_in "$log" 'reached the end' "client size $1 x $2: the script did not reach its end"
done
echo ok
