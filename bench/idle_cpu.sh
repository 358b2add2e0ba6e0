#!/usr/bin/env bash
# CPU share of one core, and wakeups a second, that the engine takes while a script waits
# for ever after drawing, in the sdl window under Xvfb and headless.
# Usage: bench/idle_cpu.sh [BUILD_DIR] [SECONDS]
# IDLE_WAIT=input makes the script wait for a click (wait_input) instead of wait(-1);
# IDLE_MUSIC=1 has it play a looping piece of music meanwhile.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
SECS="${2:-10}"
VELKAN="${VELKAN:-$BUILD/velkan}"  # another binary to compare with
tmp="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT

game="$tmp/game"
mkdir -p "$game/update"
printf 'TITLEBAR VelkanIdle\nCLIENT_WIDTH 640\nCLIENT_HEIGHT 480\n' >"$game/update/velkan.env"
convert -size 640x480 gradient:'#203060-#e0a040' -depth 8 PNG24:"$game/update/bg.png"
cat >"$tmp/start.vks" <<'VKS'
// A background, then nothing but waiting.
int @bg;
void $init() {
}
@bg = sprite_create_file("bg");
sprite_move(@bg, 0, 0);
wait(300);
debug_print("waiting");
WAIT_CALL;
VKS
if [ "${IDLE_MUSIC:-0}" = 1 ]; then
  # Ten seconds of a quiet tone, 44100 Hz stereo 16-bit.
  python3 - "$game/update/tone.wav" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b"".join(struct.pack("<hh", v, v) for v in
                       (int(3000 * math.sin(2 * math.pi * 440 * i / 44100)) for i in range(441000))))
w.close()
PY
  sed -i 's/^debug_print("waiting");/music("tone.wav", 1);\ndebug_print("waiting");/' "$tmp/start.vks"
fi
if [ "${IDLE_WAIT:-forever}" = input ]; then
  sed -i 's/WAIT_CALL/wait_input()/' "$tmp/start.vks"
else
  sed -i 's/WAIT_CALL/wait(-1)/' "$tmp/start.vks"
fi
"$BUILD/vkc" -o "$game/update/start.vko" "$tmp/start.vks"

# CPU time of a process in nanoseconds: the scheduler's own count summed over its threads
# (exact to the nanosecond), or utime + stime in clock ticks where that count is missing.
if [ -r /proc/self/schedstat ]; then
  ticks() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%d\n", n }'; }
  tick_hz=1000000000
else
  ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
  tick_hz=$(getconf CLK_TCK)
fi
# Wakeups so far: the context switches of all the process's threads, and the thread count.
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches|^nonvoluntary_ctxt_switches/ { n += $2 } END { print n + 0 }'; }
threads() { ls /proc/"$1"/task | wc -l; }

measure() {  # $1 label, rest: command line
  local label="$1"; shift
  "$@" 2>>"$tmp/engine.log" &  # its notices and the sound library's complaints stay out of the figures
  pid=$!
  sleep 2
  local t0 w0 t1 w1 c0 c1 n
  t0=$(ticks "$pid"); c0=$(switches "$pid"); w0=$(date +%s.%N)
  sleep "$SECS"
  t1=$(ticks "$pid"); c1=$(switches "$pid"); w1=$(date +%s.%N)
  n=$(threads "$pid")
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  pid=""
  awk -v a="$t0" -v b="$t1" -v s="$w0" -v e="$w1" -v hz="$tick_hz" -v l="$label" \
    -v c0="$c0" -v c1="$c1" -v n="$n" \
    'BEGIN { printf "%s: %.3f %% of one core, %.0f wakeups/s (%d threads) over %.1f s\n", l,
             100 * (b - a) / hz / (e - s), (c1 - c0) / (e - s), n, e - s }'
}

if [ "${3:-}" = "--in-x" ]; then
  measure sdl "$VELKAN" --config-dir "$tmp/cfg2" "$game"
  exit 0
fi
measure headless "$VELKAN" --headless --config-dir "$tmp/cfg1" "$game"
if command -v xvfb-run >/dev/null; then
  xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$BUILD" "$SECS" --in-x
else
  echo "sdl: xvfb-run missing; not measured"
fi
