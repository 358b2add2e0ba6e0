# A game shipped only as archives runs in release mode: the settings file comes out of
# fastdata.arc (the first phase), start.vko out of data2.arc ahead of data.arc; a damaged archive ends the start with status 255 and
# names the mount.
. "$(dirname "$0")/lib.sh" "$@"

game="$tmp/game"
mkdir -p "$game" "$tmp/good" "$tmp/bad"
printf 'TITLEBAR VelkanArcTest\nCLIENT_WIDTH 320\nCLIENT_HEIGHT 240\n' > "$tmp/good/velkan.env"
cat > "$tmp/good.vkasm" <<'ASM'
.lines 2
.entry main
.function $init@GLOBAL init
init:
  ret
main:
  line 1
  sys_void system_end 0
  ret
ASM
# The older copy in data.arc has no initialisation function, which ends the start with 255.
cat > "$tmp/bad.vkasm" <<'ASM'
.lines 2
.entry main
main:
  line 1
loop:
  push_i 10
  sys_void wait 1
  jmp loop
ASM
assemble "$tmp/good.vkasm" "$tmp/good/START.VKO"
assemble "$tmp/bad.vkasm" "$tmp/bad/start.vko"
"$VKARC" create -2 "$game/data2.arc" "$tmp/good/START.VKO" || fail "vkarc failed"
"$VKARC" create -1 "$game/data.arc" "$tmp/bad/start.vko" || fail "vkarc failed"
"$VKARC" create -1 "$game/fastdata.arc" "$tmp/good/velkan.env" || fail "vkarc failed"

run_velkan --quit-after 8000 "$game"
expect_status 0 "the archive-only game"
expect_not_in "$tmp/err" "Ffopen" "a resource was not found"
[ -e "$game/debugout.log" ] && fail "release mode wrote a debug log"

# One byte too many in an archive is damage: the box names data3, then status 255.
cp "$game/data2.arc" "$game/data3.arc"
printf 'x' >> "$game/data3.arc"
run_velkan --quit-after 8000 "$game"
expect_status 255 "the damaged archive"
expect_in "$tmp/err" 'data3\]' "the box does not name data3"
expect_not_in "$tmp/err" 'data3\.arc' "the box names the file, not the mount"
echo "resources archives: ok"
