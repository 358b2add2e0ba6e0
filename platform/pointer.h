// The system pointer over the main window: visibility, warping, and holding it while a button is down.
// Positions are client-area pixels (the game screen). Without a desktop window the calls only keep state.
#pragma once

namespace vk::platform {

// Shows or hides the system pointer over the window; returns whether it was visible before.
bool SetPointerVisible(bool visible);
bool PointerVisible();
// Moves the system pointer to a client-area point. The desktop reports the move as a mouse event.
void WarpPointer(int x, int y);
// Holds the pointer for the window and keeps it inside the client rectangle (0, 0, w, h);
// off lets it go again.
void HoldPointer(bool on, int w, int h);
bool PointerHeld();

}  // namespace vk::platform
