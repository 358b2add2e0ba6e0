#!/usr/bin/env bash
# The sdl backend's event queue test, run once more in a real X window (under Xvfb), where the
# wait sleeps on the display's socket instead of SDL's own wait; and the tests that need a window
# that has the pointer: the menu's keys, the game standing still under an open menu, a dialog
# wider than the window and the buttons below tab pages.
. "$(dirname "$0")/lib.sh" "$@"
if ! command -v xvfb-run >/dev/null; then
  echo "sdl_events_x11: xvfb-run missing; skipped"
  exit 0
fi
out="$(xvfb-run -a -s "-screen 0 640x480x24" env VK_SDL_TEST_DRIVER=x11 \
  "$BUILD/tests/test_platform" --gtest_filter='SdlTest.QueuedEventsComeOutOnceAndInOrder:SdlTest.KeysGoToAnOpenMenuAndEscapeClosesIt:SdlTest.GameStandsStillWhileAMenuIsOpen:SdlTest.DialogWiderThanTheWindowKeepsItsMiddleInTheWindow:SdlTest.ButtonsBelowTabPagesStayInPlace' 2>&1)"
rc=$?
echo "$out" | tail -5
[ $rc -eq 0 ] || fail "the event queue test failed in the X window"
if echo "$out" | grep -q "SKIPPED"; then fail "the event queue test was skipped in the X window"; fi
echo "$out" | grep -q "PASSED.*5 tests" || fail "the event queue test did not run"
