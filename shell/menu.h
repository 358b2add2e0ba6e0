// The main window's menu: the variants chosen by the settings, the command table, the
// function keys, closing, dropped files, screen capture and the scripts' menu calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vk {

struct Page;

enum class MenuVariant { Main, Lark, Bay, Fen, NoConfig };
// The variant the settings choose (LARKMENU, BAYMENU, FENMENU, NOCONFIG; first wins).
MenuVariant ChooseMenuVariant();
const char* MenuResourceName(MenuVariant variant);  // "VELKAN_MAIN_LARK", ...

// One row of the command table: the id and the text a variant gives it (null when the
// variant lacks the item).
struct MenuCommandInfo {
  int id;
  const char* text[5];  // indexed by MenuVariant; UTF-8 in the table, CP932 in the menu
};
const std::vector<MenuCommandInfo>& MenuCommandTable();

// Builds the variant's menu (CP932 texts) before the start-up adjustments.
std::vector<platform::MenuEntry> BuildMenu(MenuVariant variant);

// The live menu: built and adjusted by StartMenu, shown on the window's menu bar.
void StartMenu();
const std::vector<platform::MenuEntry>& LiveMenu();
// The live item with that id (null when deleted or never there).
const platform::MenuEntry* FindMenuItem(int id);
// Checks and enabled states from the engine's state; redraws the menu bar.
void UpdateMenuMarks();

// Runs a menu command as if chosen from the menu (also the path of the sdl menu bar).
void RunMenuCommand(int id);
// The function keys (and C in development); mods as in platform::Event.
void MenuKeyDown(int key, uint32_t mods);
// Closing the window (the close box, Alt+F4, 40001).
void CloseWindowRequest();

// Requests to the interpreter: the save operations' AcceptRequest, PostRequest and
// CurrentRequest unless a member is set (tests watch them this way).
struct MenuRequestSeam {
  int (*accept)(int code) = nullptr;  // 1 when the request may be posted
  void (*post)(int code) = nullptr;
  int (*current)() = nullptr;  // the request being executed (0 none)
};
void SetMenuRequestSeam(const MenuRequestSeam& seam);
// AcceptRequest then PostRequest.
void PostMenuRequest(int code);

// Menu-state flags of the scripts.
bool PrevChoiceFlag();
bool NextChoiceFlag();
int DropMode();
const std::string& DroppedFileName();  // CP932
// A dropped file (CP932 path) as the window receives it.
void FileDropped(const std::string& path);

// Mahjong settings of the LARK menu.
// The window values kept between runs: read at start-up (WinStat is then reset to 0),
// written at shutdown together with the difficulty, game speed and always-on-top state.
struct WindowSettings {
  int state = 0;  // WinStat as read: 1 when the last run ended in full screen
  int pos_x = -9999, pos_y = -9999;
  int fullscreen_rate = 0, fullscreen_bits = 0;
};
const WindowSettings& StoredWindowSettings();
void SetFullScreenRateAndBits(int rate, int bits);
// Checks a stored client position against the desktop: false when the window would lie
// too far off its left or right side (the desktop's own placement is used then); the top
// is kept between the desktop's top and a third of the client height above its bottom.
bool PlaceWindow(const platform::Rect& desktop, int client_width, int client_height, int* x, int* y);

// The always-on-top state (menu 40029, the screen options). Setting it keeps it in memory (stored
// at shutdown), applies it to the window and refreshes the menu's check mark.
bool AlwaysOnTopState();
void SetAlwaysOnTopState(bool on);

int MenuDifficulty();
int MenuGameSpeed();

// Screen capture: writes the page as a 24-bit bottom-up BMP; false when it cannot.
bool WriteBmpFile(const Page* page, const std::string& utf8_path);
// The proposed capture file name (CP932) for a base name at the given local time.
std::string CaptureFileName(const std::string& base, int year, int month, int day, int hour, int minute,
                            int second);
// The capture as the menu runs it; returns the written path (UTF-8) or "" when nothing was written.
std::string CaptureScreen();

// Texts shown for commands whose dialogs do not exist yet (for tests, the last one).
const std::string& LastMenuNotice();

// The main window procedure (registered at start-up).
struct WindowMessage;
bool MainWindowProcedure(const WindowMessage& message, int32_t* result);

// The process end behind an answered close question (tests put their own).
void SetMenuQuitHook(void (*quit)(int status));

// System calls and hooks: the pump, the window start-up, the menu marks.
void RegisterShellSystemCalls();
// Clears the menu state (tests).
void ResetMenuState();

}  // namespace vk
