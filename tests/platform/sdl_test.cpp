// Tests of the sdl backend on SDL's offscreen video driver (or the one VK_SDL_TEST_DRIVER names):
// painting, boxes answered by replayed keys, clipboard, the event queue.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/text.h"
#include "platform/audio.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_box.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;

// The newest window of a title (window ids count up), or null.
SDL_Window* NewestWindowTitled(const std::string& title) {
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id); w && title == SDL_GetWindowTitle(w)) window = w;
  return window;
}

// Whether the window has the pointer once it is moved to its middle: ImGui reads the pointer's
// place from SDL's own state, which only a video driver with a pointer (X) gives.
bool PointerInMiddleOf(SDL_Window* window) {
  SDL_WarpMouseInWindow(window, 160, 120);
  SDL_PumpEvents();
  return SDL_GetMouseFocus() == window || SDL_GetKeyboardFocus() == window;
}

// Input replay lines taken in at once (through a file, as --input takes them).
void ReplayLines(const std::string& lines) {
  fs::path file = fs::temp_directory_path() / ("vk_sdl_replay_" + std::to_string(getpid()));
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs(lines.c_str(), f);
  std::fclose(f);
  std::string error;
  ASSERT_TRUE(LoadInputReplay(file, &error)) << error;
  fs::remove(file);
}

class SdlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* driver = std::getenv("VK_SDL_TEST_DRIVER");
    setenv("SDL_VIDEODRIVER", driver && *driver ? driver : "offscreen", 1);
    if (!SelectBackend("sdl")) GTEST_SKIP() << "SDL has no " << std::getenv("SDL_VIDEODRIVER") << " driver here";
  }
  void TearDown() override { SelectBackend("headless"); }

  // A menu bar with one menu, "File", holding one item (id 7).
  static void SetFileMenu() {
    MenuEntry item;
    item.id = 7;
    item.text = "Item";
    MenuEntry file;
    file.text = "File";
    file.items.push_back(item);
    SetMenuBar({file});
  }
  // Creates and shows the window and paints the whole game picture in one grey.
  static void ShowPainted(const char* title, int w, int h, uint8_t grey) {
    Backend& p = Current();
    ASSERT_TRUE(p.CreateWindow(title, w, h));
    p.ShowWindow();
    std::vector<uint8_t> pixels(size_t(w) * h * 3, grey);
    Rect all{0, 0, w, h};
    p.Present(pixels.data(), w, h, w * 3, &all, 1);
  }

  void Replay(const std::string& lines) { ReplayLines(lines); }
};

TEST_F(SdlTest, PaintsDirtyRectanglesIntoTheWindowPicture) {
  Backend& p = Current();
  EXPECT_STREQ(p.Name(), "sdl");
  ASSERT_TRUE(p.CreateWindow("\x83\x51\x81\x5B\x83\x80", 7, 4));  // "ゲーム"
  p.ShowWindow();
  EXPECT_EQ(p.Title(), "\x83\x51\x81\x5B\x83\x80");
  int w, h;
  p.ClientSize(&w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 4);
  const int stride = 24;  // 21 bytes of pixels padded to 24
  std::vector<uint8_t> pixels(stride * 4, 200);
  Rect r{2, 1, 3, 2};
  p.Present(pixels.data(), 7, 4, stride, &r, 1);
  std::vector<uint8_t> pic;
  ASSERT_TRUE(p.WindowPicture(&pic, &w, &h));
  ASSERT_EQ(pic.size(), 7u * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) {
      bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(pic[(y * 7 + x) * 3], inside ? 200 : 0) << x << "," << y;
    }
}

// Keys pushed into SDL's queue, some while earlier ones are still unread and
// with waits in between, come out once each and in order.
TEST_F(SdlTest, QueuedEventsComeOutOnceAndInOrder) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("q", 64, 48));
  p.ShowWindow();
  Event e;
  // What the window's appearance brought in is read first.
  for (uint32_t start = Ticks(); Ticks() - start < 150;) {
    while (p.PollEvent(&e)) {
    }
    p.WaitEvents(5);
  }
  auto push = [](SDL_Keycode k) {
    SDL_Event ev{};
    ev.type = SDL_KEYDOWN;
    ev.key.keysym.sym = k;
    ASSERT_EQ(SDL_PushEvent(&ev), 1);
  };
  std::string got;
  auto read_keys = [&] {
    while (p.PollEvent(&e))
      if (e.type == EventType::KeyDown) got += char(e.key);
  };
  push(SDLK_a);
  push(SDLK_b);
  ASSERT_TRUE(p.PollEvent(&e));
  ASSERT_EQ(e.type, EventType::KeyDown);
  got += char(e.key);
  push(SDLK_c);
  uint32_t before = Ticks();
  p.WaitEvents(2000);  // events are queued: no sleep
  EXPECT_LT(Ticks() - before, 1000u);
  push(SDLK_d);
  read_keys();
  for (int i = 0; i < 20; ++i) {
    p.WaitEvents(1);
    push(SDLK_e + (i % 5));
    if (i % 3 == 0) read_keys();
  }
  for (int i = 0; i < 10; ++i) {
    p.WaitEvents(2);
    read_keys();
  }
  EXPECT_EQ(got, "ABCDEFGHIEFGHIEFGHIEFGHI");
}

TEST_F(SdlTest, BoxInTheWindowIsAnsweredByReplayedKeys) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("box", 320, 240));
  p.ShowWindow();
  uint32_t now = Ticks();
  Replay(std::to_string(now + 200) + " key down ESCAPE\n" + std::to_string(now + 400) + " key down RETURN\n");
  EXPECT_EQ(p.MessageBox(BoxButtons::RetryCancel, BoxIcon::Error, "box", "\x82\xA0 first"), BoxAnswer::Cancel);
  EXPECT_EQ(p.MessageBox(BoxButtons::YesNo, BoxIcon::Question, "box", "second"), BoxAnswer::Yes);
  EXPECT_GE(Ticks() - now, 400u);
  // The quit time answers a box like Escape and still reaches the engine afterwards.
  SetTerminateAfter(100);
  EXPECT_EQ(p.MessageBox(BoxButtons::OkCancel, BoxIcon::None, "box", "third"), BoxAnswer::Cancel);
  Event e;
  bool terminated = false;
  while (p.PollEvent(&e)) terminated |= e.type == EventType::Terminate;
  EXPECT_TRUE(terminated);
}

// A box over a game window with a menu bar stands in the middle of the window (the bar drawn
// before it once took the place meant for the box, which then sat at the top left).
TEST_F(SdlTest, BoxOverTheGameStandsInTheMiddle) {
  Backend& p = Current();
  SetFileMenu();
  ASSERT_NO_FATAL_FAILURE(ShowPainted("centre", 640, 480, 30));
  Replay(std::to_string(Ticks() + 300) + " key down RETURN\n");
  EXPECT_EQ(p.MessageBox(BoxButtons::Ok, BoxIcon::None, "centre", "M"), BoxAnswer::Ok);
  // ImGui keeps the windows of the last frames: the box's place as last drawn.
  ImGuiWindow* box = ImGui::FindWindowByName("###velkan_box");
  ASSERT_NE(box, nullptr);
  float middle_x = box->Pos.x + box->Size.x / 2, middle_y = box->Pos.y + box->Size.y / 2;
  ImVec2 shown = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(middle_x, shown.x / 2, 2) << "box at " << box->Pos.x << "," << box->Pos.y;
  EXPECT_NEAR(middle_y, shown.y / 2, 2) << "box at " << box->Pos.x << "," << box->Pos.y;
  SetMenuBar({});
}

// While a menu of the bar is open the window's loop stays inside the event poll: the modal step
// runs there (every kModalStepMs, since it says it is busy) and does what a test wants done then.
int g_menu_steps = 0;
void (*g_menu_action)(int step) = nullptr;
bool MenuStep() {
  ++g_menu_steps;
  if (g_menu_action) g_menu_action(g_menu_steps);
  return true;
}

void PushMouse(Uint32 type, int x, int y) {
  SDL_Event ev{};
  ev.type = type;
  if (type == SDL_MOUSEMOTION) {
    ev.motion.x = x, ev.motion.y = y;
  } else {
    ev.button.button = SDL_BUTTON_LEFT, ev.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    ev.button.clicks = 1, ev.button.x = x, ev.button.y = y;
  }
  SDL_PushEvent(&ev);
}
void PushKey(Uint32 type, SDL_Keycode k, SDL_Scancode sc) {
  SDL_Event ev{};
  ev.type = type;
  ev.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  ev.key.keysym.sym = k;
  ev.key.keysym.scancode = sc;
  SDL_PushEvent(&ev);
}

// The game's side of the tests below: `rounds` times through the main loop (events, a short
// sleep); returns the keys the game saw, counts the rounds in *rounds_done and collects the
// other events in *others.
int GameRounds(int rounds, int* rounds_done = nullptr, std::vector<Event>* others = nullptr) {
  Backend& p = Current();
  Event e;
  int keys = 0;
  for (int i = 0; i < rounds; ++i) {
    if (rounds_done) ++*rounds_done;
    while (p.PollEvent(&e)) {
      if (e.type == EventType::KeyDown || e.type == EventType::KeyUp)
        ++keys;
      else if (others)
        others->push_back(e);
    }
    p.WaitEvents(2);
  }
  return keys;
}

// Shows a window with the File menu and puts the pointer on its title; null when this video driver
// gives the window no pointer (tests/cli/sdl_events_x11.sh runs these tests under X).
SDL_Window* PointerOnFileTitle(const char* title) {
  MenuEntry item;
  item.id = 7;
  item.text = "Item";
  MenuEntry file;
  file.text = "File";
  file.items.push_back(item);
  SetMenuBar({file});
  Backend& p = Current();
  if (!p.CreateWindow(title, 320, 240)) return nullptr;
  p.ShowWindow();
  std::vector<uint8_t> pixels(size_t(320) * 240 * 3, 40);
  Rect all{0, 0, 320, 240};
  p.Present(pixels.data(), 320, 240, 320 * 3, &all, 1);  // the first painting puts up the bar
  for (uint32_t start = Ticks(); Ticks() - start < 150;) GameRounds(1);
  SDL_Window* window = NewestWindowTitled(title);
  if (!window) return nullptr;
  // The menu reads the pointer's place from SDL's own state, which pushed events do not move.
  SDL_WarpMouseInWindow(window, 12, 4);
  PushMouse(SDL_MOUSEMOTION, 12, 4);
  GameRounds(5);
  if (SDL_GetMouseFocus() != window && SDL_GetKeyboardFocus() != window) return nullptr;
  return window;
}

// Keys pressed while a menu of the bar is open are the menu's: the game does not see them or
// their releases, Escape closes the menu, and once it is closed the keys reach the game again.
bool g_open_at_f6 = false, g_open_after_f6 = false;
TEST_F(SdlTest, KeysGoToAnOpenMenuAndEscapeClosesIt) {
  if (!PointerOnFileTitle("m")) GTEST_SKIP() << "this video driver gives the window no pointer";
  g_menu_steps = 0;
  g_open_at_f6 = g_open_after_f6 = false;
  g_menu_action = [](int step) {
    if (step == 3) {
      g_open_at_f6 = MenuBarOpen();
      PushKey(SDL_KEYDOWN, SDLK_F6, SDL_SCANCODE_F6);
      PushKey(SDL_KEYUP, SDLK_F6, SDL_SCANCODE_F6);
    }
    if (step == 6) {
      g_open_after_f6 = MenuBarOpen();
      PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    }
  };
  SetModalStep(MenuStep);
  PushMouse(SDL_MOUSEBUTTONDOWN, 12, 4);
  PushMouse(SDL_MOUSEBUTTONUP, 12, 4);
  int keys = GameRounds(5);
  SetModalStep(nullptr);
  g_menu_action = nullptr;
  EXPECT_TRUE(g_open_at_f6);
  EXPECT_TRUE(g_open_after_f6);
  EXPECT_EQ(keys, 0);
  EXPECT_FALSE(MenuBarOpen());
  PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(GameRounds(5), 0);
  PushKey(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_A);
  PushKey(SDL_KEYUP, SDLK_a, SDL_SCANCODE_A);
  EXPECT_EQ(GameRounds(5), 2);
  SetMenuBar({});
}

// While a menu is open the game's loop does not come round (no script would take a turn), the
// window is painted on (what the modal step paints shows beside the menu), and the menu closes on
// Escape, on the window's close and on the engine's termination; the last two reach the game.
int g_rounds = 0;
std::vector<int> g_rounds_at_step;
std::vector<bool> g_open_at_step;
std::vector<int> g_shown_at_step;  // the window's red at (300, 200) when the step began
SDL_Renderer* g_menu_renderer = nullptr;
SDL_Window* g_menu_window = nullptr;
int g_closer = 0;  // 0 Escape, 1 the window's close, 2 termination
int GreyOfMenuStep(int step) { return 50 + 7 * step; }
TEST_F(SdlTest, GameStandsStillWhileAMenuIsOpen) {
  for (int closer : {0, 1, 2}) {
    SCOPED_TRACE(closer);
    SDL_Window* window = PointerOnFileTitle("still");
    if (!window) GTEST_SKIP() << "this video driver gives the window no pointer";
    g_menu_renderer = SDL_GetRenderer(window);
    g_menu_window = window;
    g_closer = closer;
    g_menu_steps = 0;
    g_rounds = 0;
    g_rounds_at_step.clear();
    g_open_at_step.clear();
    g_shown_at_step.clear();
    g_menu_action = [](int step) {
      uint8_t px[3] = {0, 0, 0};
      SDL_Rect at{300, 200, 1, 1};
      SDL_RenderReadPixels(g_menu_renderer, &at, SDL_PIXELFORMAT_RGB24, px, 3);
      g_shown_at_step.push_back(px[0]);
      g_rounds_at_step.push_back(g_rounds);
      g_open_at_step.push_back(MenuBarOpen());
      std::vector<uint8_t> pixels(size_t(320) * 240 * 3, uint8_t(GreyOfMenuStep(step)));
      Rect all{0, 0, 320, 240};
      Current().Present(pixels.data(), 320, 240, 320 * 3, &all, 1);
      if (step != 10) return;
      if (g_closer == 0) PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      if (g_closer == 1) {
        SDL_Event ev{};
        ev.type = SDL_WINDOWEVENT;
        ev.window.event = SDL_WINDOWEVENT_CLOSE;
        ev.window.windowID = SDL_GetWindowID(g_menu_window);
        SDL_PushEvent(&ev);
      }
      if (g_closer == 2) SetTerminateAfter(0);
    };
    SetModalStep(MenuStep);
    PushMouse(SDL_MOUSEBUTTONDOWN, 12, 4);
    PushMouse(SDL_MOUSEBUTTONUP, 12, 4);
    std::vector<Event> others;
    GameRounds(5, &g_rounds, &others);
    SetModalStep(nullptr);
    g_menu_action = nullptr;
    ASSERT_GE(g_menu_steps, 10) << "the menu's loop did not run";
    for (size_t k = 0; k < 10; ++k) {
      EXPECT_TRUE(g_open_at_step[k]) << "step " << k + 1;
      EXPECT_EQ(g_rounds_at_step[k], g_rounds_at_step[0]) << "the game went on under the menu, step " << k + 1;
    }
    // Each step finds the window showing the picture the step before it painted.
    for (size_t k = 1; k < 10; ++k) EXPECT_EQ(g_shown_at_step[k], GreyOfMenuStep(int(k))) << "step " << k + 1;
    EXPECT_FALSE(MenuBarOpen());
    auto any = [&](EventType t) { return std::any_of(others.begin(), others.end(), [&](const Event& e) { return e.type == t; }); };
    bool closed = any(EventType::Close), terminated = any(EventType::Terminate);
    EXPECT_EQ(closed, closer == 1);
    EXPECT_EQ(terminated, closer == 2);
  }
  SetMenuBar({});
}

// F10, or Alt pressed and released alone, opens the first menu, whose loop then holds the game;
// in it Down and Return choose the item, which reaches the game as its command. Alt with another
// key between opens nothing, and the game sees all those keys.
struct KeyOpening {
  const char* name;
  std::vector<std::pair<Uint32, SDL_Keycode>> keys;
  bool opens;
  int keys_seen;
};
TEST_F(SdlTest, KeyboardOpensTheFirstMenuAndChoosesInIt) {
  const KeyOpening cases[] = {
      {"F10", {{SDL_KEYDOWN, SDLK_F10}, {SDL_KEYUP, SDLK_F10}}, true, 0},
      {"Alt", {{SDL_KEYDOWN, SDLK_LALT}, {SDL_KEYUP, SDLK_LALT}}, true, 2},
      {"Alt+A", {{SDL_KEYDOWN, SDLK_LALT}, {SDL_KEYDOWN, SDLK_a}, {SDL_KEYUP, SDLK_a}, {SDL_KEYUP, SDLK_LALT}}, false, 4},
  };
  ASSERT_NO_FATAL_FAILURE(ShowPainted("keys", 320, 240, 40));
  SetFileMenu();
  Current().Present(std::vector<uint8_t>(size_t(320) * 240 * 3, 40).data(), 320, 240, 320 * 3,
                    std::vector<Rect>{{0, 0, 320, 240}}.data(), 1);  // puts up the bar
  for (uint32_t start = Ticks(); Ticks() - start < 150;) GameRounds(1);
  for (const KeyOpening& c : cases) {
    SCOPED_TRACE(c.name);
    g_menu_steps = 0;
    g_rounds = 0;
    g_rounds_at_step.clear();
    g_open_at_step.clear();
    g_menu_action = [](int step) {
      g_open_at_step.push_back(MenuBarOpen());
      g_rounds_at_step.push_back(g_rounds);
      if (step == 3) {
        PushKey(SDL_KEYDOWN, SDLK_DOWN, SDL_SCANCODE_DOWN);
        PushKey(SDL_KEYUP, SDLK_DOWN, SDL_SCANCODE_DOWN);
      }
      if (step == 6) {
        PushKey(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
        PushKey(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN);
      }
      if (step == 40) {  // Return did not choose
        PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      }
    };
    SetModalStep(MenuStep);
    for (auto [type, k] : c.keys) PushKey(type, k, SDL_GetScancodeFromKey(k));
    std::vector<Event> others;
    int keys = GameRounds(10, &g_rounds, &others);
    SetModalStep(nullptr);
    g_menu_action = nullptr;
    EXPECT_EQ(keys, c.keys_seen);
    EXPECT_FALSE(MenuBarOpen());
    bool chosen = std::any_of(others.begin(), others.end(),
                              [](const Event& e) { return e.type == EventType::MenuCommand && e.value == 7; });
    EXPECT_EQ(chosen, c.opens);
    if (!c.opens) {
      EXPECT_EQ(g_menu_steps, 0);
      continue;
    }
    ASSERT_GE(g_menu_steps, 6);
    EXPECT_LT(g_menu_steps, 40);
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_TRUE(g_open_at_step[k]) << "step " << k + 1;
      EXPECT_EQ(g_rounds_at_step[k], g_rounds_at_step[0]) << "step " << k + 1;
    }
    GameRounds(3);  // the releases of Down and Return are the menu's
  }
  SetMenuBar({});
}

// The dialog is drawn with ImGui and worked by desktop events: its timer pushes one step per tick
// (typed Japanese text into the edit, which has the keyboard from the start, then Return), and the
// owner sees the text come back as CP932.
TEST_F(SdlTest, DialogIsWorkedByKeysAndTypedText) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("dialog", 320, 240));
  p.ShowWindow();
  Dialog d;
  d.caption = Utf8ToCp932("名前");
  DialogControl edit;
  edit.kind = ControlKind::Edit;
  edit.id = 10;
  edit.max_bytes = 6;
  d.controls.push_back(edit);
  DialogControl ok;
  ok.kind = ControlKind::Button;
  ok.id = 5;
  ok.text = "OK";
  d.controls.push_back(ok);
  d.default_button = 5;
  d.timer_ms = 40;
  int tick = 0;
  std::vector<std::string> changes;
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type == DialogEventType::Changed) changes.push_back(dlg.Find(10)->text);
    if (e.type == DialogEventType::Click && e.id == 5) dlg.End(5);
    if (e.type != DialogEventType::Timer) return;
    SDL_Event ev{};
    switch (++tick) {
      case 4:
        ev.type = SDL_TEXTINPUT;
        std::snprintf(ev.text.text, sizeof ev.text.text, "%s", "あいう");  // 6 bytes in CP932: fits
        SDL_PushEvent(&ev);
        break;
      case 5:
        ev.type = SDL_TEXTINPUT;
        std::snprintf(ev.text.text, sizeof ev.text.text, "%s", "え");  // one more is refused
        SDL_PushEvent(&ev);
        break;
      case 7:
        ev.type = SDL_KEYDOWN;
        ev.key.keysym.sym = SDLK_RETURN;
        ev.key.keysym.scancode = SDL_SCANCODE_RETURN;
        SDL_PushEvent(&ev);
        break;
      case 40:
        dlg.End(99);  // the steps did not reach the dialog
        break;
    }
  };
  EXPECT_EQ(RunDialog(d), 5);
  EXPECT_EQ(d.Find(10)->text, Utf8ToCp932("あいう"));
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), Utf8ToCp932("あいう"));
  // Escape (a replayed key here) is Cancel even without a Cancel button; the quit time cancels and is handed on.
  uint32_t now = Ticks();
  Replay(std::to_string(now + 150) + " key down ESCAPE\n");
  d.timer_ms = 0;
  EXPECT_EQ(RunDialog(d), kDialogCancel);
  EXPECT_GE(Ticks() - now, 150u);
  SetTerminateAfter(100);
  EXPECT_EQ(RunDialog(d), kDialogCancel);
  Event e;
  bool terminated = false;
  while (p.PollEvent(&e)) terminated |= e.type == EventType::Terminate;
  EXPECT_TRUE(terminated);
}

// A dialog laid out wider than the window is narrowed to the window: a centred link sits in the
// middle of the window, where a click reaches it (it would lie beyond the right edge otherwise).
// ImGui reads the pointer's place from SDL's own state, so this needs a window with the pointer:
// tests/cli/sdl_events_x11.sh runs it under X.
TEST_F(SdlTest, DialogWiderThanTheWindowKeepsItsMiddleInTheWindow) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("wide", 320, 240));
  p.ShowWindow();
  SDL_Window* window = NewestWindowTitled("wide");
  ASSERT_NE(window, nullptr);
  if (!PointerInMiddleOf(window))
    GTEST_SKIP() << "this video driver gives the window no pointer (tests/cli/sdl_events_x11.sh runs it under X)";
  Dialog d;
  d.caption = "wide";
  d.width = 640;
  DialogControl link;
  link.kind = ControlKind::Link;
  link.id = 30;
  link.text = "MMMM";
  link.centered = true;
  d.controls.push_back(link);
  d.timer_ms = 30;
  int tick = 0;
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type == DialogEventType::Click && e.id == 30) dlg.End(30);
    if (e.type != DialogEventType::Timer) return;
    ++tick;
    // Clicks down the window's middle column, one row every third tick (move, press, release).
    int y = 40 + (tick - 3) / 3 * 3;
    if (tick < 3 || y > 200) {
      if (tick > 3 && y > 200) dlg.End(99);
      return;
    }
    switch ((tick - 3) % 3) {
      case 0:
        SDL_WarpMouseInWindow(window, 160, y);
        return;
      case 1: PushMouse(SDL_MOUSEBUTTONDOWN, 160, y); break;
      case 2: PushMouse(SDL_MOUSEBUTTONUP, 160, y); break;
    }
  };
  EXPECT_EQ(RunDialog(d), 30) << "no click down the middle of the window reached the centred link";
}

// A dialog with tab control 40 over two pages: page A of one line of text, page B of
// `tall_lines` lines.
Dialog TwoPageDialog(const char* caption, int tall_lines) {
  Dialog d;
  d.caption = caption;
  DialogControl tabs;
  tabs.kind = ControlKind::TabControl;
  tabs.id = 40;
  tabs.items = {"A", "B"};
  tabs.selection = 0;
  d.controls.push_back(tabs);
  DialogControl line;
  line.text = "short page";
  line.page = 0;
  d.controls.push_back(line);
  for (int k = 0; k < tall_lines; ++k) {
    line.text = "tall page line " + std::to_string(k);
    line.page = 1;
    d.controls.push_back(line);
  }
  return d;
}

// Switching to a taller tab page leaves the dialog's top (and so its tabs) where it was: the
// dialog has its largest page's size from the start. The top is found with right clicks down the
// window's middle, which the dialog reports when they land on it.
TEST_F(SdlTest, TallerTabPageKeepsTheTabsInPlace) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("tabs", 320, 240));
  p.ShowWindow();
  // So tall that, opened centred at the short page's height, the dialog would have to move up.
  Dialog d = TwoPageDialog("tabs", 7);
  d.timer_ms = 15;
  constexpr int kStep = 3, kRows = 120 / kStep;  // the top lies in the window's upper half
  int tick = 0, phase = -1, row = 0;
  int top[2] = {-1, -1};
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type == DialogEventType::RightClick && phase >= 0 && top[phase] < 0) top[phase] = row * kStep;
    if (e.type != DialogEventType::Timer) return;
    ++tick;
    if (tick < 4 || tick % 2) return;  // a probe every other tick, so that its answer comes first
    int step = (tick - 4) / 2;
    phase = -1;
    if (step < kRows) phase = 0, row = step;
    if (step == kRows) dlg.Find(40)->selection = 1;  // the owner shows the tall page
    if (step >= kRows + 4 && step < 2 * kRows + 4) phase = 1, row = step - kRows - 4;
    if (step >= 2 * kRows + 4) dlg.End(kDialogOk);
    if (phase < 0) return;
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    ev.button.x = 160;
    ev.button.y = row * kStep;
    SDL_PushEvent(&ev);
  };
  EXPECT_EQ(RunDialog(d), kDialogOk);
  ASSERT_GT(top[0], 0) << "the short page's dialog was not found";
  EXPECT_EQ(top[1], top[0]) << "the tall page moved the dialog's top";
}

// A dialog is drawn over the game's picture dimmed: beside the dialog the window shows the
// picture darker than the game drew it, but not black.
TEST_F(SdlTest, DialogDimsTheGamePictureUnderIt) {
  ASSERT_NO_FATAL_FAILURE(ShowPainted("dim", 320, 240, 200));
  SDL_Window* window = NewestWindowTitled("dim");
  ASSERT_NE(window, nullptr);
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  ASSERT_NE(renderer, nullptr);
  Dialog d;
  DialogControl text;
  text.text = "over the game";
  d.controls.push_back(text);
  d.timer_ms = 20;
  int tick = 0;
  uint8_t left[3] = {0, 0, 0};
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type != DialogEventType::Timer || ++tick < 4) return;
    // Events come after the frame is shown: the window's picture is the frame's.
    SDL_Rect at{3, 120, 1, 1};
    SDL_RenderReadPixels(renderer, &at, SDL_PIXELFORMAT_RGB24, left, 3);
    dlg.End(kDialogOk);
  };
  EXPECT_EQ(RunDialog(d), kDialogOk);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GT(left[c], 100) << c;
    EXPECT_LT(left[c], 170) << c;
  }
}

// A box (titled `title`) or a dialog (one line of `text`) answered with OK
// while `step` runs as the modal step.
void AnswerOverAStep(bool (*step)(), bool dialog, const char* title, const char* text) {
  SetModalStep(step);
  if (dialog) {
    Dialog d;
    DialogControl line;
    line.text = text;
    d.controls.push_back(line);
    EXPECT_EQ(RunDialog(d), kDialogOk);
  } else {
    EXPECT_EQ(Current().MessageBox(BoxButtons::Ok, BoxIcon::None, title, "M"), BoxAnswer::Ok);
  }
  SetModalStep(nullptr);
}

// Under a box or a dialog the modal step runs every frame and what it paints shows under the box at
// once (dimmed like the rest of the game picture), without the window being painted bare in between.
SDL_Renderer* g_step_renderer = nullptr;
std::vector<int> g_seen;  // the left edge of the window as shown when each step has painted
int GreyOfStep(size_t k) { return 60 + 8 * int(k); }
bool PaintingStep() {
  if (g_seen.size() >= 20) return false;
  std::vector<uint8_t> pixels(size_t(320) * 240 * 3, uint8_t(GreyOfStep(g_seen.size())));
  Rect all{0, 0, 320, 240};
  Current().Present(pixels.data(), 320, 240, 320 * 3, &all, 1);
  // Still the frame of the box's loop before: the painting only went into the game picture.
  uint8_t px[3] = {0, 0, 0};
  SDL_Rect at{3, 120, 1, 1};
  SDL_RenderReadPixels(g_step_renderer, &at, SDL_PIXELFORMAT_RGB24, px, 3);
  g_seen.push_back(px[0]);
  // The box is closed after a dozen steps, however fast the machine runs them.
  if (g_seen.size() == 12) ReplayLines(std::to_string(Ticks()) + " key down RETURN\n");
  return true;
}

TEST_F(SdlTest, ModalStepPaintsUnderBoxesAndDialogs) {
  ASSERT_NO_FATAL_FAILURE(ShowPainted("under", 320, 240, 60));
  SDL_Window* window = NewestWindowTitled("under");
  ASSERT_NE(window, nullptr);
  g_step_renderer = SDL_GetRenderer(window);
  ASSERT_NE(g_step_renderer, nullptr);
  for (bool dialog : {false, true}) {
    g_seen.clear();
    AnswerOverAStep(PaintingStep, dialog, "under", "over the game");
    // The loop came round often (it does not sleep 100 ms while the step is busy).
    ASSERT_GE(g_seen.size(), 8u) << "dialog " << dialog;
    // Each frame shows the picture of the step before it, dimmed under the box.
    for (size_t k = 1; k < g_seen.size(); ++k)
      EXPECT_NEAR(g_seen[k], GreyOfStep(k - 1) * 175 / 255, 3) << "step " << k << ", dialog " << dialog;
    Current().Present(std::vector<uint8_t>(size_t(320) * 240 * 3, 60).data(), 320, 240, 320 * 3,
                      std::vector<Rect>{{0, 0, 320, 240}}.data(), 1);
  }
}

// The buttons after the tab pages stand at the same place on a short and a tall page: clicks up
// the window's middle from its bottom find the button at the same height on both. Needs a
// window with the pointer (tests/cli/sdl_events_x11.sh runs it under X).
TEST_F(SdlTest, ButtonsBelowTabPagesStayInPlace) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("pages", 320, 240));
  p.ShowWindow();
  SDL_Window* window = NewestWindowTitled("pages");
  ASSERT_NE(window, nullptr);
  if (!PointerInMiddleOf(window))
    GTEST_SKIP() << "this video driver gives the window no pointer (tests/cli/sdl_events_x11.sh runs it under X)";
  Dialog d = TwoPageDialog("pages", 3);
  DialogControl button;
  button.kind = ControlKind::Button;
  button.id = 50;
  button.text = "button";
  button.width = 260;  // across the middle of the window
  d.controls.push_back(button);
  d.timer_ms = 30;
  constexpr int kStep = 3;
  int tick = 0, phase = 0, y = 236;
  int found[2] = {-1, -1};
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type == DialogEventType::Click && e.id == 50 && found[phase] < 0) {
      found[phase] = y;
      if (phase == 1) {
        dlg.End(kDialogOk);
        return;
      }
      phase = 1, y = 236;
      dlg.Find(40)->selection = 1;  // the owner shows the tall page
      tick = -6;                    // a few frames for it
      return;
    }
    if (e.type != DialogEventType::Timer || ++tick < 3) return;
    // Move, press, release at one height, then the next height up.
    switch (tick % 3) {
      case 0:
        y -= kStep;
        if (y < 40) {
          dlg.End(99);
          return;
        }
        SDL_WarpMouseInWindow(window, 160, y);
        return;
      case 1: PushMouse(SDL_MOUSEBUTTONDOWN, 160, y); break;
      case 2: PushMouse(SDL_MOUSEBUTTONUP, 160, y); break;
    }
  };
  EXPECT_EQ(RunDialog(d), kDialogOk) << "the button was not found on both pages: " << found[0] << ", " << found[1];
  EXPECT_EQ(found[1], found[0]) << "the button moved with the page";
}

// A right click on the dialog cancels one that asks for it; outside it (a corner of the window) it does not.
TEST_F(SdlTest, RightClickOnTheDialogCancels) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("dialog", 320, 240));
  p.ShowWindow();
  Dialog d;
  DialogControl text;
  text.text = "right click";
  d.controls.push_back(text);
  d.cancel_on_right_click = true;
  d.timer_ms = 40;
  int tick = 0, right_clicks = 0;
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type == DialogEventType::RightClick) ++right_clicks;
    if (e.type != DialogEventType::Timer) return;
    SDL_Event ev{};
    ev.type = SDL_MOUSEBUTTONDOWN;
    ev.button.button = SDL_BUTTON_RIGHT;
    ++tick;
    if (tick == 3) ev.button.x = 2, ev.button.y = 2;  // the corner: not on the dialog
    if (tick == 6) ev.button.x = 160, ev.button.y = 120;  // the middle
    if (tick == 3 || tick == 6) SDL_PushEvent(&ev);
    if (tick == 40) dlg.End(99);
  };
  EXPECT_EQ(RunDialog(d), kDialogCancel);
  EXPECT_EQ(right_clicks, 1);
  EXPECT_GE(tick, 6);
}

// A dialog opened from another one's event runs to its end, and the first one goes on afterwards.
TEST_F(SdlTest, DialogOpensAnotherFromItsEvent) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("dialog", 320, 240));
  p.ShowWindow();
  Dialog outer;
  outer.caption = "outer";
  outer.timer_ms = 40;
  int tick = 0, inner_result = 0, outer_ticks_inside = 0;
  bool inside = false;
  outer.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type != DialogEventType::Timer) return;
    if (inside) ++outer_ticks_inside;
    ++tick;
    if (tick == 2) {
      Dialog inner;
      inner.caption = "inner";
      inner.timer_ms = 30;
      int inner_ticks = 0;
      inner.on_event = [&](Dialog& in, DialogEvent& ie) {
        if (ie.type == DialogEventType::Timer && ++inner_ticks == 3) in.End(7);
      };
      inside = true;
      inner_result = RunDialog(inner);
      inside = false;
    }
    if (tick == 4) {
      SDL_Event ev{};
      ev.type = SDL_KEYDOWN;
      ev.key.keysym.sym = SDLK_RETURN;
      ev.key.keysym.scancode = SDL_SCANCODE_RETURN;
      SDL_PushEvent(&ev);
    }
    if (tick == 40) dlg.End(99);
  };
  EXPECT_EQ(RunDialog(outer), kDialogOk);
  EXPECT_EQ(inner_result, 7);
  EXPECT_EQ(outer_ticks_inside, 0) << "the outer dialog's timer ran while the inner one was up";
}

TEST_F(SdlTest, BoxBeforeTheWindowGetsAWindowOfItsOwn) {
  Backend& p = Current();
  ASSERT_FALSE(p.HasWindow());
  uint32_t now = Ticks();
  Replay(std::to_string(now + 150) + " key down ESCAPE\n");
  // Escape on a yes/no box is No: the box really waited for the key (the default would be Yes).
  EXPECT_EQ(p.MessageBox(BoxButtons::YesNo, BoxIcon::Warning, "", "\x8B\x4E\x93\xAE"), BoxAnswer::No);
  EXPECT_GE(Ticks() - now, 150u);
  EXPECT_FALSE(p.HasWindow());
}

TEST_F(SdlTest, AudioDeviceIsPulledWhilePlaying) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::atomic<int> calls{0};
  AudioFormat want;
  want.rate = 22050;
  want.block_frames = 512;
  AudioFormat got;
  std::string error;
  if (!OpenAudio(
          AudioOutput::Device, want, [&](int16_t*, int) { ++calls; }, &got, &error))
    GTEST_SKIP() << "no dummy audio driver: " << error;
  PauseAudio(false);
  for (int i = 0; i < 100 && calls.load() < 3; ++i) SleepMs(10);
  EXPECT_GE(calls.load(), 3);
  EXPECT_GT(AudioFramesPlayed(), 0u);
  CloseAudio();
}

TEST_F(SdlTest, ClipboardCarriesCp932Text) {
  Backend& p = Current();
  ASSERT_TRUE(p.SetClipboard("\x82\xA0 abc"));
  std::string got;
  ASSERT_TRUE(p.GetClipboard(&got));
  EXPECT_EQ(got, "\x82\xA0 abc");
}

// Without the desktop's opener a file to open is refused with a word on stderr.
TEST_F(SdlTest, OpeningAFileWithoutTheDesktopsOpenerSaysSo) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", "/nonexistent-velkan-path", 1);
  testing::internal::CaptureStderr();
  bool opened = Current().OpenWithDesktop("debugout.log");
  std::string err = testing::internal::GetCapturedStderr();
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(opened);
  EXPECT_NE(err.find("cannot open debugout.log: xdg-open could not be started"), std::string::npos) << err;
}

// Full screen in the desktop's mode shows the picture at its own size in the middle:
// the pointer maps back through that place; a mode the display lacks is refused.
TEST_F(SdlTest, FullScreenModeShowsThePictureAtItsOwnSize) {
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("f", 64, 48));
  p.ShowWindow();
  DisplayMode desk = p.DesktopMode();
  ASSERT_GT(desk.width, 64);
  ASSERT_GT(desk.height, 48);
  EXPECT_FALSE(p.DisplayModes().empty());
  EXPECT_FALSE(p.SetFullscreenMode(DisplayMode{desk.width + 7, desk.height + 3, 0, 0}));
  EXPECT_FALSE(p.IsFullscreen());
  ASSERT_TRUE(p.SetFullscreenMode(DisplayMode{desk.width, desk.height, 0, 0}));
  EXPECT_TRUE(p.IsFullscreen());
  int sw = 0, sh = 0;
  for (uint32_t start = Ticks(); Ticks() - start < 500 && (sw != desk.width || sh != desk.height);) {
    Event e;
    while (p.PollEvent(&e)) {
    }
    p.ScreenSize(&sw, &sh);
    p.WaitEvents(5);
  }
  ASSERT_EQ(sw, desk.width);
  ASSERT_EQ(sh, desk.height);
  SDL_Event ev{};
  ev.type = SDL_MOUSEMOTION;
  ev.motion.x = (sw - 64) / 2 + 5;
  ev.motion.y = (sh - 48) / 2 + 7;
  SDL_PushEvent(&ev);
  Event e;
  bool moved = false;
  while (p.PollEvent(&e))
    if (e.type == EventType::MouseMove) {
      moved = true;
      EXPECT_EQ(e.x, 5);
      EXPECT_EQ(e.y, 7);
    }
  EXPECT_TRUE(moved);
  p.SetFullscreen(false);
  EXPECT_FALSE(p.IsFullscreen());
}

// A bar too wide for the window keeps every title within it: what does not fit even in the smallest
// letters goes into a last menu, "≫", and the title kept at the right edge (Help) stays on the bar.
TEST_F(SdlTest, EveryMenuTitleStaysWithinANarrowWindow) {
  for (int width : {640, 300}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(SelectBackend("sdl"));
    std::vector<MenuEntry> bar;
    MenuEntry item;
    item.id = 7;
    item.text = "Item";
    for (const char* t : {"ファイル(&F)", "画面設定(&V)", "麻雀ゲーム設定(&M)", "オートモード(&A)", "スキップモード(&S)"}) {
      MenuEntry m;
      m.text = Utf8ToCp932(t);
      m.items.push_back(item);
      bar.push_back(m);
    }
    MenuEntry help;
    help.text = Utf8ToCp932("ヘルプ(&H)");
    help.right = true;
    help.items.push_back(item);
    bar.push_back(help);
    SetMenuBar(bar);
    ASSERT_NO_FATAL_FAILURE(ShowPainted("narrow", width, 200, 40));
    const std::vector<MenuBarTitle>& shown = MenuBarTitlesShown();
    ASSERT_FALSE(shown.empty());
    for (const MenuBarTitle& t : shown) EXPECT_LE(t.right, float(width) + 0.5f) << t.label;
    EXPECT_EQ(shown.back().label, "ヘルプ(H)");
    bool folded = std::any_of(shown.begin(), shown.end(), [](const MenuBarTitle& t) { return t.label == "≫"; });
    EXPECT_EQ(folded, width < 640);
    // The titles on the bar are the first ones, in order, then "≫" (when some did not fit) and Help.
    size_t plain = shown.size() - 1 - (folded ? 1 : 0);
    EXPECT_GE(plain, 1u);
    for (size_t k = 0; k < plain; ++k) {
      std::string label, ignored;
      EXPECT_EQ(shown[k].label, Cp932ToUtf8(bar[k].text).erase(Cp932ToUtf8(bar[k].text).find('&'), 1));
    }
    if (!folded) EXPECT_EQ(plain, bar.size() - 1);
    SetMenuBar({});
  }
}

// A dialog taller than the game picture stands between the menu bar and the window's bottom (it
// scrolls), instead of covering the bar.
TEST_F(SdlTest, ATallDialogLeavesTheMenuBarUncovered) {
  SetFileMenu();
  ASSERT_NO_FATAL_FAILURE(ShowPainted("tall", 320, 240, 40));
  const int bar = MenuBarHeight();
  ASSERT_GT(bar, 0);
  Dialog d;
  d.caption = "tall";
  DialogControl line;
  for (int k = 0; k < 30; ++k) {
    line.text = "line " + std::to_string(k);
    d.controls.push_back(line);
  }
  d.timer_ms = 20;
  int tick = 0;
  float top = -1, bottom = -1, window_h = 0;
  d.on_event = [&](Dialog& dlg, DialogEvent& e) {
    if (e.type != DialogEventType::Timer || ++tick < 6) return;
    if (ImGuiWindow* w = ImGui::FindWindowByName("###velkan_dialog0")) top = w->Pos.y, bottom = w->Pos.y + w->Size.y;
    window_h = ImGui::GetIO().DisplaySize.y;
    dlg.End(kDialogOk);
  };
  EXPECT_EQ(RunDialog(d), kDialogOk);
  ASSERT_GE(top, 0) << "the dialog's window was not found";
  EXPECT_GE(top, float(bar));
  EXPECT_LE(bottom, window_h);
  EXPECT_GT(bottom - top, 100.0f);
  SetMenuBar({});
}

// While a movie is playing under a box or a dialog (the modal step is busy) but gives no new picture, the
// window is not drawn again: only input and new pictures are, and the loop comes round at most once a
// frame of the display.
int g_still_steps = 0;
uint32_t g_still_start = 0;
bool StillStep() {
  ++g_still_steps;
  if (Ticks() - g_still_start >= 300 && g_still_steps < 1000) {
    g_still_steps += 1000;  // once
    ReplayLines(std::to_string(Ticks()) + " key down RETURN\n");
  }
  return true;
}
TEST_F(SdlTest, AStillPictureUnderABoxIsNotDrawnAgain) {
  ASSERT_NO_FATAL_FAILURE(ShowPainted("still", 320, 240, 60));
  SDL_Window* window = NewestWindowTitled("still");
  ASSERT_NE(window, nullptr);
  for (bool dialog : {false, true}) {
    SCOPED_TRACE(dialog ? "dialog" : "box");
    g_still_steps = 0;
    g_still_start = Ticks();
    const uint64_t presents = ModalPresentCount();
    AnswerOverAStep(StillStep, dialog, "still", "over a still movie");
    const int steps = g_still_steps % 1000;
    const uint32_t elapsed = Ticks() - g_still_start;
    // The few frames that lay the box out and the ones after the answering key; not one per step.
    EXPECT_LE(ModalPresentCount() - presents, 12u) << steps << " steps in " << elapsed << " ms";
    EXPECT_GE(steps, 5);
    EXPECT_LE(steps, int(elapsed) / DisplayFrameMs(window) + 8) << elapsed << " ms";
  }
}

// The loop of an open menu holds the game but serves the debugger's link on every round.
int g_link_steps = 0;
bool CountingLink() {
  ++g_link_steps;
  return true;
}
TEST_F(SdlTest, AnOpenMenuStillServesTheDebuggerLink) {
  ASSERT_NO_FATAL_FAILURE(ShowPainted("link", 320, 240, 40));
  SetFileMenu();
  Current().Present(std::vector<uint8_t>(size_t(320) * 240 * 3, 40).data(), 320, 240, 320 * 3,
                    std::vector<Rect>{{0, 0, 320, 240}}.data(), 1);  // puts up the bar
  for (uint32_t start = Ticks(); Ticks() - start < 150;) GameRounds(1);
  g_menu_steps = 0;
  g_link_steps = 0;
  int link_at_open = -1;
  static int* link_at = nullptr;
  link_at = &link_at_open;
  g_menu_action = [](int step) {
    if (step == 1) *link_at = g_link_steps;
    if (step == 12) {
      PushKey(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
      PushKey(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    }
  };
  SetModalStep(MenuStep);
  SetLinkStep(CountingLink);
  PushKey(SDL_KEYDOWN, SDLK_F10, SDL_SCANCODE_F10);
  PushKey(SDL_KEYUP, SDLK_F10, SDL_SCANCODE_F10);
  GameRounds(10);
  SetLinkStep(nullptr);
  SetModalStep(nullptr);
  g_menu_action = nullptr;
  EXPECT_FALSE(MenuBarOpen());
  ASSERT_GE(g_menu_steps, 12) << "the menu's loop did not run";
  EXPECT_GE(g_link_steps - link_at_open, 10) << "the link was not served while the menu was open";
  SetMenuBar({});
}

}  // namespace
}  // namespace vk::platform
