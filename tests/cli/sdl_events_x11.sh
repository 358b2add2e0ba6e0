#!/usr/bin/env bash
# The sdl backend's event queue test, run once more in a real X window (under Xvfb), where the
# wait sleeps on the display's socket instead of SDL's own wait; and the menu's keys and a dialog
# wider than the window and the buttons below tab pages, which need a window that has the pointer.
. "$(dirname "$0")/lib.sh" "$@"
if ! command -v xvfb-run >/dev/null; then
  echo "sdl_events_x11: xvfb-run missing; skipped"
  exit 0
fi
out="$(xvfb-run -a -s "-screen 0 640x480x24" env VK_SDL_TEST_DRIVER=x11 \
  "$BUILD/tests/test_platform" --gtest_filter='SdlTest.QueuedEventsComeOutOnceAndInOrder:SdlTest.KeysGoToAnOpenMenuAndEscapeClosesIt:SdlTest.DialogWiderThanTheWindowKeepsItsMiddleInTheWindow:SdlTest.ButtonsBelowTabPagesStayInPlace' 2>&1)"
rc=$?
echo "$out" | tail -5
[ $rc -eq 0 ] || fail "the event queue test failed in the X window"
if echo "$out" | grep -q "SKIPPED"; then fail "the event queue test was skipped in the X window"; fi
echo "$out" | grep -q "PASSED.*4 tests" || fail "the event queue test did not run"
