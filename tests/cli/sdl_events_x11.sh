#!/usr/bin/env bash
# The sdl backend's event queue test, run once more in a real X window (under Xvfb), where the
# wait sleeps on the display's socket instead of SDL's own wait; and the menu's keys and a dialog
# wider than the window, which need a window that has the pointer.
set -u
BUILD="$(cd "$1" && pwd)"
if ! command -v xvfb-run >/dev/null; then
  echo "sdl_events_x11: xvfb-run missing; skipped"
  exit 0
fi
out="$(xvfb-run -a -s "-screen 0 640x480x24" env VK_SDL_TEST_DRIVER=x11 \
  "$BUILD/tests/test_platform" --gtest_filter='SdlTest.QueuedEventsComeOutOnceAndInOrder:SdlTest.KeysGoToAnOpenMenuAndEscapeClosesIt:SdlTest.DialogWiderThanTheWindowKeepsItsMiddleInTheWindow' 2>&1)"
rc=$?
echo "$out" | tail -5
[ $rc -eq 0 ] || { echo "FAIL: the event queue test failed in the X window" >&2; exit 1; }
if echo "$out" | grep -q "SKIPPED"; then
  echo "FAIL: the event queue test was skipped in the X window" >&2
  exit 1
fi
echo "$out" | grep -q "PASSED.*3 tests" || { echo "FAIL: the event queue test did not run" >&2; exit 1; }
