# A game saves slot 3 with a variable, changes it and loads the slot: the run loop restores the
# variable and the run goes on from the save point; the slot file lies in the game's savedata folder.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
make_game "$game" VelkanSaveLoadTest 320 240
cat > "$tmp/start.vkasm" <<'ASM'
.lines 4
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  push_i 41
  set_i_pop int @x
  sys_void save_enable 0
  sys_void save_point_enable 0
  push_s "first chapter"
  sys_void save_point 1
  push_i 1
  add_set_i_pop int #runs
  load int #runs
  push_i 2
  lt_i
  jf done
  push_i 3
  sys_void save_slot 1
  push_i 99
  set_i_pop int @x
  push_i 3
  sys_void load_slot 1
  push_s "not reached"
  sys_void debug_print 1
  ret
done:
  push_s "restored"
  load int @x
  load int #runs
  sys_void debug_print 3
  push_i 3
  sys slot_title 1
  sys_void debug_print 1
  sys_void system_end 0
  ret
ASM
assemble "$tmp/start.vkasm" "$game/update/start.vko"
run_velkan --config-dir "$tmp/cfg" "$game"
expect_status 0 "the run"
log="$game/debugout.log"
[ -f "$log" ] || fail "no debugout.log: $(cat "$tmp/err")"
expect_not_in "$log" 'not reached' "the load did not stop the script"
expect_in "$log" '2 41 restored' "the variable was not restored"
expect_in "$log" 'first chapter' "slot_title does not read the saved title"
found="$(find "$game" -name 'velkan_0003.sav' | head -1)"
[ -n "$found" ] || fail "no slot file: $(find "$game")"
case "$found" in */savedata/velkan_0003.sav) ;; *) fail "slot file outside savedata: $found" ;; esac
echo ok
