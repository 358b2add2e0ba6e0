# A game saves in a loop (slot files, the system file, the user settings, the debug log) and is killed
# with SIGKILL at random moments: every file left is a complete one, old or new, and the next start loads
# each slot.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
cfg="$tmp/cfg"
make_game "$game" VelkanSaveKillTest 320 240
cat > "$tmp/start.vks" <<'VKS'
int @n;
string @big;
int #saves;

void $init() {}

@big = "0123456789abcdef";
for (int _k = 0; _k < 11; _k++) { @big += @big; }
save_enable();
save_point_enable();
if (reg_read_int("CheckRun", 0) == 1) {
  reg_write_int("CheckRun", 2);
  if (load_slot(reg_read_int("CheckSlot", 0)) != 0) {
    debug_print("no slot");
    system_end();
  }
}
while (1) {
  @n++;
  save_point("round " + string(@n));
  if (reg_read_int("CheckRun", 0) == 2) {
    debug_print("loaded", @n, string_len(@big), #saves);
    system_end();
  }
  #saves++;
  seen_name_add("round" + string(@n % 50));
  save_slot(@n % 3);
  reg_write_int("Rounds", @n);
  debug_print("saved", @n);
  wait(1);
}
VKS
"$VKC" -o "$game/update/start.vko" "$tmp/start.vks" || fail "the game does not compile"
log="$game/debugout.log"
store="$cfg/Software/VELKAN_SYSTEM/VELKAN_RUNTIME.values"

u32s() { od -An -tu4 -j"$2" -N"$3" "$1" | tr "\n" " "; }  # FILE OFFSET BYTES: little-endian words

# A save file is whole when its signature is there and its length is what its counts say.
check_save() {
  local f="$1" size t w h g v s p
  [ "$(head -c 16 "$f" | tr '\0' '@')" = "VelkanSavV1.103@" ] || fail "$f: no save signature"
  size=$(stat -c %s "$f")
  read -r t w h g v s p <<<"$(u32s "$f" 144 28)"
  [ "$size" -eq $((41952 + w * h * 3 + (t + 1) * 168 + 16 * (g + v + s) + p)) ] ||
    fail "$f: $size bytes, its counts say otherwise ($t $w $h $g $v $s $p)"
  case "$(tail -c +17 "$f" | head -c 127 | tr -d '\0')" in "round "[0-9]*) ;; *) fail "$f: no title" ;; esac
}
check_system() {
  local f="$1" size r p
  [ "$(head -c 16 "$f" | tr '\0' '@')" = "VelkanSysV1.100@" ] || fail "$f: no system signature"
  size=$(stat -c %s "$f")
  read -r r p <<<"$(u32s "$f" 16 8)"
  [ "$size" -eq $((40024 + 16 * r + p)) ] || fail "$f: $size bytes, its counts say otherwise ($r $p)"
}
check_files() {
  local f n=0
  for f in "$game"/savedata/velkan_000[0-2].sav; do
    [ -f "$f" ] || continue
    check_save "$f"
    n=$((n + 1))
  done
  [ "$n" -gt 0 ] || fail "no slot file after a run that saved"
  check_system "$game/savedata/velkan_system.mss"
  [ -f "$store" ] || fail "no user settings file"
  # Every line of the settings file is a comment or NAME=VALUE, and the rounds are there.
  ! grep -v -q -e '^#' -e '=' "$store" || fail "a damaged line in the user settings: $(grep -v -e '^#' -e '=' "$store")"
  grep -q '^Rounds=[0-9][0-9]*$' "$store" || fail "the user settings lost their rounds: $(cat "$store")"
  # The debug log holds whole lines only.
  [ -z "$(tail -c 2 "$log" | od -An -tx1 | tr -d ' \n' | grep -v '^0d0a$')" ] || fail "the debug log ends inside a line"
  ! grep -q -v $'\r$' "$log" || fail "a piece of a line in the debug log"
}

saved_lines() {
  local n
  n=$(grep -c 'saved' "$log" 2>/dev/null)
  echo "${n:-0}"
}
saved_since() { [ "$(saved_lines)" -gt "$1" ]; }

RANDOM=$$
kills=0
for round in 1 2 3 4 5 6 7 8 9 10 11 12; do
  before=$(saved_lines)
  start_velkan --config-dir "$cfg" --quit-after 60000 "$game"
  # Killed only once this run has saved at least once, then somewhere in the next 300 ms.
  if ! wait_for 20 saved_since "$before"; then
    fail "round $round: the game did not save: $(tail -c 2000 "$tmp/bg.err")"
  fi
  sleep "0.$(printf '%03d' $((RANDOM % 300)))"
  kill -9 "$pid" 2>/dev/null || fail "round $round: the engine ended by itself: $(tail -c 2000 "$tmp/bg.err")"
  wait "$pid" 2>/dev/null
  kills=$((kills + 1))
  check_files
done

# The next start loads every slot there is, and the eternal count came through every kill.
for slot in 0 1 2; do
  f="$game/savedata/velkan_000$slot.sav"
  [ -f "$f" ] || continue
  title="$(tail -c +17 "$f" | head -c 127 | tr -d '\0')"
  printf 'CheckRun=1\nCheckSlot=%d\n' "$slot" >> "$store"
  rm -f "$log"
  run_velkan --config-dir "$cfg" --quit-after 20000 "$game"
  expect_status 0 "loading slot $slot"
  line="$(debug_log "$game" | grep '^loaded')" || fail "slot $slot did not load: $(tail -c 2000 "$tmp/err")"
  set -- $line
  [ "round $2" = "$title" ] || fail "slot $slot: loaded round $2 from a file titled $title"
  [ "$3" -eq 32768 ] || fail "slot $slot: the text came back with $3 bytes"
  [ "$4" -ge "$kills" ] || fail "slot $slot: the eternal count is $4 after $kills runs that saved"
  # The check's own values go again, so that the next check starts the same way.
  grep -v -e '^CheckRun=' -e '^CheckSlot=' "$store" > "$tmp/store" && cp "$tmp/store" "$store"
done
echo ok
