# Shared pieces of the command-line tests, sourced by each as `. "$(dirname "$0")/lib.sh" "$@"`:
# where the build and the sources are, a scratch folder removed at exit, game folders, headless
# runs of the engine under a time limit, and checks that say what went wrong.
# Set KEEP=1 to keep the scratch folder of a failed run for a look.
set -u
[ $# -ge 1 ] || { echo "usage: bash $0 BUILD_DIR [SOURCE_DIR]" >&2; exit 2; }
BUILD="$(cd "$1" && pwd)" || exit 2
SRC="$(cd "${2:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)" || exit 2
VELKAN="$BUILD/velkan"
VKASM="$BUILD/vkasm"
VKARC="$BUILD/vkarc"
VKC="$BUILD/vkc"
tmp="$(mktemp -d)"
# Engines started in the background; the exit trap kills those still running.
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  [ -n "${KEEP:-}" ] && { echo "kept $tmp" >&2; return; }
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# make_game DIR TITLE [WIDTH HEIGHT [LINE...]]: a game folder with its settings file
# update/velkan.env: the title, the client size when given, then any further settings lines.
make_game() {
  local dir="$1" title="$2"
  shift 2
  mkdir -p "$dir/update" || fail "cannot make the game folder $dir"
  {
    printf 'TITLEBAR %s\n' "$title"
    if [ $# -ge 2 ]; then
      printf 'CLIENT_WIDTH %s\nCLIENT_HEIGHT %s\n' "$1" "$2"
      shift 2
      if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi
    fi
  } >"$dir/update/velkan.env" || fail "cannot write the settings of $dir"
}

# assemble SOURCE OUT: vkasm SOURCE into the object OUT.
assemble() { "$VKASM" -o "$2" "$1" || fail "vkasm: $1 does not assemble"; }

# write_wav FILE: 0.3 s of 8-bit mono sound at 22050 Hz.
write_wav() {
  {
    printf 'RIFF\xfb\x19\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x22\x56\x00\x00\x22\x56\x00\x00\x01\x00\x08\x00'
    printf 'data\xd7\x19\x00\x00'
    head -c 6615 /dev/zero | tr '\0' '\220'
  } >"$1"
}

# run_velkan [-t SECONDS] ARG...: the engine, headless, with ARG... (options and the game folder),
# under a time limit (30 s unless given) that only guards against a hang; its output is in
# $tmp/out and $tmp/err, its exit status in $rc (and returned).
run_velkan() {
  local limit=30
  if [ "$1" = -t ]; then limit="$2"; shift 2; fi
  timeout "$limit" "$VELKAN" --headless "$@" >"$tmp/out" 2>"$tmp/err"
  rc=$?
  return $rc
}

# expect_status WANT WHAT: fails unless the last run_velkan ended with status WANT, with the end
# of its error output; a run that ran into its time limit is named a hang.
expect_status() {
  [ "$rc" -eq "$1" ] && return 0
  [ "$rc" -eq 124 ] && fail "$2: the engine hung: $(tail -c 2000 "$tmp/err")"
  fail "$2: exit status $rc, want $1: $(tail -c 3000 "$tmp/err")"
}

# start_velkan ARG...: the engine, headless, in the background (its pid in $pid, killed at exit
# if it is still running), output in $tmp/bg.out and $tmp/bg.err.
start_velkan() {
  "$VELKAN" --headless "$@" >"$tmp/bg.out" 2>"$tmp/bg.err" &
  pid=$!
  pids+=("$pid")
}

# wait_for SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds (status 0) or the
# time is up (status 1).
wait_for() {
  local n=$(($1 * 20))
  shift
  while [ "$n" -gt 0 ]; do
    "$@" && return 0
    sleep 0.05
    n=$((n - 1))
  done
  return 1
}

# expect_in FILE PATTERN WHAT: fails with the file's end unless a line of FILE matches PATTERN.
expect_in() {
  grep -q -- "$2" "$1" 2>/dev/null && return 0
  [ -f "$1" ] || fail "$3: there is no $1"
  fail "$3: $(tail -c 2000 "$1")"
}

# expect_not_in FILE PATTERN WHAT: fails with the matching lines if a line of FILE matches PATTERN.
expect_not_in() {
  grep -q -- "$2" "$1" 2>/dev/null || return 0
  fail "$3: $(grep -- "$2" "$1" | head -c 2000)"
}

# debug_log GAME: the game's debugout.log as UTF-8 text without the time stamps before its lines
# or the blanks that end them (debug_print ends every value with one).
debug_log() {
  [ -f "$1/debugout.log" ] || fail "no debug log in $1"
  cut -c13- "$1/debugout.log" | iconv -f CP932 -t UTF-8 | sed 's/[ \r]*$//'
}

# wanted_log SOURCE: the lines a test game's source says its log must hold, its //= comments.
wanted_log() { sed -n 's|^//= \?||p' "$1" | sed 's/[ \r]*$//'; }

# png_size FILE: the width and height of a PNG picture as WxH, or "not a PNG".
png_size() {
  if [ "$(od -An -tx1 -N8 "$1" 2>/dev/null | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "not a PNG"
    return
  fi
  # The IHDR chunk's width and height, big-endian, at bytes 16..23.
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }'
}

# now_ms: a clock in milliseconds, for the time a run took.
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# run_for MS OUT: a replay file OUT with the events read from standard input, then a quit at MS,
# all timed from the start of the script's run, so that a slow start-up cannot shift them against
# the game.
run_for() { { echo "clock run"; cat; echo "$1 quit"; } >"$2"; }

# clicks_at X Y FROM TO STEP: replay lines of a click at (X, Y) every STEP ms from FROM to TO.
clicks_at() {
  local t
  for t in $(seq "$3" "$5" "$4"); do
    printf '%d mouse move %d %d\n%d mouse down left %d %d\n%d mouse up left %d %d\n' \
      "$t" "$1" "$2" "$((t + 10))" "$1" "$2" "$((t + 60))" "$1" "$2"
  done
}

# demo_copy DIR: a copy of the demo game as the build leaves it, so that its log and save data do
# not land in the build tree.
demo_copy() {
  [ -f "$BUILD/demo/game/update/start.vko" ] || fail "no demo game in $BUILD/demo/game"
  cp -r "$BUILD/demo/game" "$1" || fail "cannot copy the demo game"
  rm -f "$1/debugout.log"
}
