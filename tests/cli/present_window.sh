#!/usr/bin/env bash
# A frame composed and shown in a real X window (under Xvfb) matches the headless picture of the same frame.
set -euo pipefail
. "$(dirname "$0")/lib.sh" "$@"
if ! command -v xvfb-run >/dev/null || ! command -v import >/dev/null || ! command -v compare >/dev/null; then
  echo "present_window: xvfb-run or imagemagick missing; skipped"
  exit 0
fi
TEST="$BUILD/tests/test_graphics"
# The headless backend's picture of the frame.
VK_WINDOW_SHOT="$tmp/headless.png" "$TEST" --gtest_filter=PresentWindow.* >"$tmp/headless.log" 2>&1
# The same frame in a real window; the screen is as large as the window, so the grab is the window.
# (The desktop libraries under SDL keep a few blocks until exit; leak checks are for our code.)
xvfb-run -a -s "-screen 0 640x480x24" bash -c '
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" VK_WINDOW_BACKEND=sdl VK_WINDOW_SHOT="$1/window_own.png" VK_WINDOW_HOLD_MS=10000 "$2" --gtest_filter=PresentWindow.* >"$1/window.log" 2>&1 &
  pid=$!
  for i in $(seq 1 200); do [ -f "$1/window_own.png" ] && break; sleep 0.05; done
  sleep 0.3
  import -window root "$1/screen.png"
  kill $pid 2>/dev/null
  wait $pid; rc=$?
  [ $rc -eq 0 ] || [ $rc -eq 143 ] || { cat "$1/window.log"; exit 1; }
' _ "$tmp" "$TEST"
diff_pixels=$(compare -metric AE "$tmp/headless.png" "$tmp/screen.png" null: 2>&1 || true)
echo "present_window: pixels differing between the window and the headless picture: $diff_pixels"
if [ -n "${VK_KEEP_SHOTS:-}" ]; then cp "$tmp"/*.png "$VK_KEEP_SHOTS"/; fi
[ "$diff_pixels" = "0" ]
