# A game saves slot 3 with a variable, changes it and loads the slot: the run loop restores the
# variable and the run goes on from the save point; the slot file lies in the game's savedata folder.
set -u
BUILD="$(cd "$1" && pwd)"
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

game="$tmp/game"
mkdir -p "$game/update"
printf 'TITLEBAR VelkanSaveLoadTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$game/update/velkan.env"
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
"$VKASM" -o "$game/update/start.vko" "$tmp/start.vkasm" || fail "vkasm failed"
timeout 20 "$VELKAN" --headless --config-dir "$tmp/cfg" "$game" >"$tmp/out" 2>"$tmp/err"
rc=$?
[ "$rc" -eq 0 ] || fail "exit status $rc: $(cat "$tmp/err")"
log="$game/debugout.log"
[ -f "$log" ] || fail "no debugout.log: $(cat "$tmp/err")"
grep -q 'not reached' "$log" && fail "the load did not stop the script: $(cat "$log")"
grep -q '2 41 restored' "$log" || fail "the variable was not restored: $(cat "$log")"
grep -q 'first chapter' "$log" || fail "slot_title does not read the saved title: $(cat "$log")"
found="$(find "$game" -name 'velkan_0003.sav' | head -1)"
[ -n "$found" ] || fail "no slot file: $(find "$game")"
case "$found" in */savedata/velkan_0003.sav) ;; *) fail "slot file outside savedata: $found" ;; esac
echo ok
