// Message boxes of the sdl backend: drawn with Dear ImGui over the game picture, or the system's own box.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"

namespace vk::platform {

// A modal box drawn in the window over the game picture (a nested event loop).
// Texts are UTF-8. False when the box could not be drawn (no font atlas, no renderer).
bool ShowImGuiBox(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* game, int game_w, int game_h,
                  BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text,
                  BoxAnswer* answer, int top = 0, int bottom = 0);
// top: the height of the menu bar above the game picture (drawn grayed while the box is up);
// bottom: the height of the status bar under it.
// The same box in a window of its own, made for it and closed after it (for the
// time before the main window is shown). False when no window can be made.
bool ShowBoxInOwnWindow(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text,
                        BoxAnswer* answer);
// The start-up notice (no buttons) in a small window of its own; texts UTF-8. Show
// draws it at once (false when no window can be made), Service takes the events
// meant for it and redraws it now and then, Close hides it.
bool ShowNoticeWindow(const std::string& caption, const std::string& text);
void ServiceNoticeWindow();
void CloseNoticeWindow();
// The desktop's own box, for the time before the window exists. False when it cannot be shown.
bool ShowSystemBox(SDL_Window* parent, BoxButtons buttons, BoxIcon icon, const std::string& caption,
                   const std::string& text, BoxAnswer* answer);
// Makes the ImGui state (font atlas, renderer backend) for the window, once; false when it cannot.
bool StartImGuiFor(SDL_Window* window, SDL_Renderer* renderer);
// The menu bar drawn with ImGui over the top band of the window (sdl_menu.cpp).
// The height of the band in renderer pixels (after StartImGuiFor).
int MenuBarHeight();
// One ImGui frame with the bar (none when empty) and, when status is given, the status band of
// status_h pixels at the bottom; *chosen gets the id of an item chosen in the bar (0 none).
void DrawMenuBarFrame(const std::vector<MenuEntry>& bar, int* chosen, const std::string* status = nullptr,
                      int status_h = 0);
// The status band's text (UTF-8) inside a frame another drawer runs.
void DrawStatusBand(const std::string& utf8, int status_h);
// The bar's items inside a frame another drawer runs (the boxes draw it grayed under them).
void DrawMenuBarItems(const std::vector<MenuEntry>& bar, int* chosen);
// The titles the bar showed in its last frame, left to right, with their left and right edges (for the
// tests); titles that did not fit are in a last one, "≫".
struct MenuBarTitle {
  std::string label;  // UTF-8
  float left, right;
};
const std::vector<MenuBarTitle>& MenuBarTitlesShown();
// Whether one of the bar's menus is open (mouse events then belong to the menu).
bool MenuBarOpen();
// Closes the bar's open menus (the window is closing or the engine is told to end).
void CloseMenuBar();
// The next frame of the bar opens its first menu (F10, or Alt pressed and released alone).
void OpenFirstMenu();
// Inside the frame of a box or dialog over the game picture: the bar's items grayed in its band of
// `top` pixels and the status band of `bottom` pixels (0: none).
void DrawBandsUnderBox(int top, int bottom);
// Shows the frame ImGui has rendered for a box or dialog, over the game picture dimmed and placed
// between the bar's band and the status band (a null picture: over black).
void PresentOverGame(SDL_Renderer* renderer, SDL_Texture* game, int game_w, int game_h, int top, int bottom);

// The game picture under a box, a dialog or an open menu changes only when the backend is given a new
// picture (a movie's, from the modal step); their loops draw the window again only then or after input,
// and come round at most once a frame of the display.
void NoteGamePictureChanged();
uint64_t GamePictureVersion();
// The time of one picture of the window's display (its refresh rate; 60 Hz when it tells none), never
// less than kModalStepMs.
int DisplayFrameMs(SDL_Window* window);
// How often a box or dialog loop has shown the window (for the tests).
uint64_t ModalPresentCount();

// A dialog (platform/dialog.h) drawn in the window over the game picture, in a nested loop until it ends;
// top and bottom are the heights of the menu bar and the status bar around the picture (0: none).
// False when it cannot be drawn (no ImGui for the window).
bool ShowImGuiDialog(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* game, int game_w, int game_h, int top,
                     int bottom, Dialog& dialog);

// The Japanese font for boxes: fontconfig's choice for IPAGothic, else the fixed
// path of fonts-ipafont-gothic; empty when neither exists.
std::string FindBoxFont();

}  // namespace vk::platform
