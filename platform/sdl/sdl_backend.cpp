// The sdl backend: one resizable window painted through SDL_Renderer, desktop events, clipboard and boxes.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/letterbox.h"
#include "platform/sdl/imgui_backends/imgui_impl_sdl.h"
#include "platform/sdl/sdl_box.h"

namespace vk::platform {

int DisplayConnectionFd(SDL_Window* window);

namespace {

// With the display's socket to sleep on, SDL's event pump (the display, the
// controllers, device hot-plug) runs only when the socket has news, after the
// window was painted, and otherwise every few milliseconds for the devices
// and the input method, whose sockets are not watched here: every 8 ms while a
// controller is attached or the user typed or clicked in the last second (the
// input method answers a key a little later), every 100 ms while all is quiet
// (a controller plugged in is then noticed within a tenth of a second).
constexpr uint64_t kDevicePumpMs = 8;
constexpr uint64_t kQuietPumpMs = 100;
constexpr uint64_t kInputActiveMs = 1000;
// Without it the wait pumps, and a poll right after the wait reads only what
// that pump queued.
constexpr uint64_t kRepumpMs = 1;

int MapKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return key::F1 + (k - SDLK_F1);
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return key::Numpad0 + 1 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_KP_0:
      return key::Numpad0;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return key::Return;
    case SDLK_ESCAPE:
      return key::Escape;
    case SDLK_SPACE:
      return key::Space;
    case SDLK_BACKSPACE:
      return key::Back;
    case SDLK_TAB:
      return key::Tab;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
      return key::Shift;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
      return key::Control;
    case SDLK_LALT:
    case SDLK_RALT:
      return key::Menu;
    case SDLK_PAUSE:
      return key::Pause;
    case SDLK_PAGEUP:
      return key::PageUp;
    case SDLK_PAGEDOWN:
      return key::PageDown;
    case SDLK_END:
      return key::End;
    case SDLK_HOME:
      return key::Home;
    case SDLK_LEFT:
      return key::Left;
    case SDLK_UP:
      return key::Up;
    case SDLK_RIGHT:
      return key::Right;
    case SDLK_DOWN:
      return key::Down;
    case SDLK_PRINTSCREEN:
      return key::Snapshot;
    case SDLK_INSERT:
      return key::Insert;
    case SDLK_DELETE:
      return key::Delete;
    default:
      return 0;
  }
}

uint32_t MapMods(uint16_t m) {
  uint32_t r = 0;
  if (m & KMOD_SHIFT) r |= kModShift;
  if (m & KMOD_CTRL) r |= kModControl;
  if (m & KMOD_ALT) r |= kModAlt;
  return r;
}

class SdlBackend final : public BackendBase {
 public:
  ~SdlBackend() override {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  const char* Name() const override { return "sdl"; }

  bool CreateWindow(const std::string& title, int width, int height) override {
    if (window_) return true;
    title_ = title;
    window_ = SDL_CreateWindow(Cp932ToUtf8(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
      std::fprintf(stderr, "velkan: cannot create the window: %s\n", SDL_GetError());
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
      std::fprintf(stderr, "velkan: cannot paint the window: %s\n", SDL_GetError());
      SDL_DestroyWindow(window_);
      window_ = nullptr;
      return false;
    }
    SDL_SetWindowMinimumSize(window_, std::min(width, 160), std::min(height, 120));
    display_fd_ = DisplayConnectionFd(window_);
    pump_due_ = true;
    return MakeTexture(width, height);
  }
  bool HasWindow() const override { return window_ != nullptr; }
  void ShowWindow() override {
    if (!window_) return;
    // A menu bar set before the window is shown makes room for itself at once.
    // A menu bar or status bar set before the window is shown makes room for itself at once.
    GrowForBands();
    SDL_ShowWindow(window_);
    Redraw();
  }
  void SetTitle(const std::string& title) override {
    title_ = title;
    if (window_) SDL_SetWindowTitle(window_, Cp932ToUtf8(title).c_str());
  }
  std::string Title() const override { return window_ ? title_ : std::string(); }
  void SetClientSize(int width, int height) override {
    if (!window_ || width <= 0 || height <= 0) return;
    if (width != pic_w_ || height != pic_h_) MakeTexture(width, height);
    if (!IsFullscreen()) SDL_SetWindowSize(window_, width, height + BarWindowHeight() + StatusWindowHeight());
    Redraw();
  }
  void ClientSize(int* width, int* height) const override {
    *width = pic_w_;
    *height = pic_h_;
  }
  void SetFullscreen(bool on) override {
    if (window_) {
      // Leaving a mode of its own returns the display to the desktop's mode (SDL does so).
      SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      exact_ = false;
    }
    Redraw();
  }
  bool IsFullscreen() const override {
    return window_ && (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
  }
  std::vector<DisplayMode> DisplayModes() const override {
    std::vector<DisplayMode> modes;
    int display = DisplayIndex();
    int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) == 0) modes.push_back(ModeOf(m));
    }
    return modes;
  }
  DisplayMode DesktopMode() const override {
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(DisplayIndex(), &m) != 0) return DisplayMode{};
    return ModeOf(m);
  }
  bool SetFullscreenMode(const DisplayMode& mode) override {
    if (!window_ || mode.width <= 0 || mode.height <= 0) return false;
    auto fits = [&](const DisplayMode& m) {
      return m.width == mode.width && m.height == mode.height && (!mode.bits || m.bits == mode.bits) &&
             (!mode.rate || m.rate == mode.rate);
    };
    if (fits(DesktopMode())) {
      // The desktop's own mode: full screen without switching the display.
      if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) return false;
      exact_ = true;
      Redraw();
      return true;
    }
    int display = DisplayIndex();
    int n = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < n; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display, i, &m) != 0 || !fits(ModeOf(m))) continue;
      // The mode is given to the window first; the switch to exclusive full screen applies it.
      if (IsFullscreen()) SDL_SetWindowFullscreen(window_, 0);
      if (SDL_SetWindowDisplayMode(window_, &m) != 0 || SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
        SDL_SetWindowFullscreen(window_, 0);
        exact_ = false;
        Redraw();
        return false;
      }
      exact_ = true;
      Redraw();
      return true;
    }
    return false;
  }
  void ScreenSize(int* width, int* height) const override {
    *width = *height = 0;
    if (window_ && IsFullscreen()) {
      SDL_GetRendererOutputSize(renderer_, width, height);
      return;
    }
    DisplayMode d = DesktopMode();
    *width = d.width;
    *height = d.height;
  }
  void SetMenuOverlay(bool shown) override {
    if (overlay_ == shown) return;
    overlay_ = shown;
    Redraw();
  }
  int MenuOverlayHeight() const override {
    if (!window_) return 0;
    return bar_h_ > 0 ? ToWindow(bar_h_) : 20;
  }
  bool CursorPosition(int* x, int* y) const override {
    if (!window_ || SDL_GetMouseFocus() != window_) return false;
    SDL_GetMouseState(x, y);
    return true;
  }
  void LimitWindowHeight(int max_height) override {
    if (!window_ || IsFullscreen() || max_height <= 0) return;
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (wh > max_height) SDL_SetWindowSize(window_, ww, max_height);
  }
  void RaiseWindow() override {
    if (window_) SDL_RaiseWindow(window_);
  }
  void RestoreWindow() override {
    if (window_) SDL_RestoreWindow(window_);
  }
  void MinimizeWindow() override {
    if (window_) SDL_MinimizeWindow(window_);
  }
  // The place of the window's outer corner, its frame's where the desktop draws one. SDL reads
  // the client area's place but moves by the frame once it knows the frame (before the window is
  // shown it does not): in the frame's terms both agree, and a window put back where it was at
  // the last start does not come back a title bar lower.
  bool WindowPosition(int* x, int* y) const override {
    if (!window_) return false;
    SDL_GetWindowPosition(window_, x, y);
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) == 0) *x -= left, *y -= top;
    return true;
  }
  void SetWindowPosition(int x, int y) override {
    if (!window_) return;
    int top = 0, left = 0;
    if (SDL_GetWindowBordersSize(window_, &top, &left, nullptr, nullptr) != 0) top = left = 0;
    SDL_SetWindowPosition(window_, x + left, y + top);
  }
  void SetAlwaysOnTop(bool on) override {
    if (window_) SDL_SetWindowAlwaysOnTop(window_, on ? SDL_TRUE : SDL_FALSE);
  }
  Rect DesktopBounds() const override {
    int n = SDL_GetNumVideoDisplays();
    Rect all{0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
      SDL_Rect b;
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      if (all.w == 0) {
        all = Rect{b.x, b.y, b.w, b.h};
        continue;
      }
      int x0 = std::min(all.x, b.x), y0 = std::min(all.y, b.y);
      int x1 = std::max(all.x + all.w, b.x + b.w), y1 = std::max(all.y + all.h, b.y + b.h);
      all = Rect{x0, y0, x1 - x0, y1 - y0};
    }
    return all;
  }

  bool DesktopIsWide() const override {
    SDL_Rect b;
    if (SDL_GetDisplayBounds(0, &b) != 0 || b.h <= 0) return false;
    return int64_t(b.w) * 3 > int64_t(b.h) * 4;
  }

  void Present(const uint8_t* pixels, int width, int height, int stride, const Rect* rects, int count) override {
    if (!window_ || !texture_ || !pixels) return;
    CopyRects(pixels, width, height, stride, rects, count);
    for (int i = 0; i < count; ++i) {
      int x0 = std::max(0, rects[i].x), y0 = std::max(0, rects[i].y);
      int x1 = std::min({rects[i].x + rects[i].w, width, pic_w_});
      int y1 = std::min({rects[i].y + rects[i].h, height, pic_h_});
      if (x0 >= x1 || y0 >= y1) continue;
      SDL_Rect r{x0, y0, x1 - x0, y1 - y0};
      SDL_UpdateTexture(texture_, &r, pixels + size_t(y0) * stride + size_t(x0) * 3, stride);
    }
    NoteGamePictureChanged();
    // Under a box or dialog only the game picture changes; the box's loop draws it with the box over it.
    if (modal_ == 0) Redraw();
  }

  bool PollEvent(Event* event) override {
    // A new status text is painted at once, even while the game draws nothing.
    if (StatusShown() && StatusBarRevision() != status_drawn_) Redraw();
    if (TakeChosenCommand(event)) return true;
    // What came while a menu was open and was not the menu's reaches the game now, in order.
    while (!after_menu_.empty()) {
      SDL_Event kept = after_menu_.front();
      after_menu_.pop_front();
      if (Translate(kept, event)) return true;
    }
    if (OpenPendingMenu(event)) return true;
    if (TakeInjectedEvent(event)) return true;
    SDL_Event e;
    bool pumped = false;
    for (;;) {
      // What is queued already comes first, in order; the pump runs only when
      // the queue is empty and something new may be waiting outside.
      if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) {
        if (pumped || !PumpWanted()) return false;
        Pump();
        pumped = true;
        continue;
      }
      if (MenuTakesEvent(e)) {
        if (TakeChosenCommand(event)) return true;
        if (MenuBarOpen() && !in_menu_loop_ && RunMenuLoop(event)) return true;
        if (TakeChosenCommand(event)) return true;
        continue;
      }
      if (Translate(e, event)) return true;
    }
  }

  void WaitEvents(int timeout_ms) override {
    // A status text set since the last poll is on the screen before the sleep.
    if (StatusShown() && StatusBarRevision() != status_drawn_) Redraw();
    int due = NextInjectedDue();
    if (due >= 0 && (timeout_ms < 0 || due < timeout_ms)) timeout_ms = due;
    if (timeout_ms == 0) return;
    if (timeout_ms < 0) timeout_ms = 100;
    quiet_at_ = kNever;
    if (QueuedEvents()) return;
    if (display_fd_ < 0) {
      SDL_WaitEventTimeout(nullptr, timeout_ms);
      last_pump_ = SDL_GetTicks64();
      pump_due_ = false;
      return;
    }
    uint64_t end = SDL_GetTicks64() + uint64_t(timeout_ms);
    for (;;) {
      uint64_t now = SDL_GetTicks64();
      uint64_t every = DevicePumpMs();
      if (pump_due_ || now - last_pump_ >= every) {
        Pump();
        if (QueuedEvents()) return;
        now = last_pump_;
      }
      if (now >= end) return;
      // Here now < last_pump_ + every, so the sleep is at least a millisecond.
      uint64_t wait = std::min(end, last_pump_ + every) - now;
      switch (DisplayReadable(int(wait))) {
        case 1:
          Pump();
          if (QueuedEvents()) return;
          break;
        case -1:
          // The connection is gone or broken: SDL's own wait takes over.
          display_fd_ = -1;
          return;
        default:
          if (uint64_t t = SDL_GetTicks64(); t >= end) {
            quiet_at_ = t;
            return;
          }
          break;
      }
    }
  }

  BoxAnswer MessageBox(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text) override {
    BoxAnswer answer;
    // Only the main thread may draw in the window; another thread (the audio
    // stream) gets the desktop's own box and only it waits.
    bool main_thread = std::this_thread::get_id() == main_thread_;
    if (main_thread) pump_due_ = true;
    if (main_thread && window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) {
      ++modal_;
      bool shown = ShowImGuiBox(window_, renderer_, texture_, pic_w_, pic_h_, buttons, icon, Cp932ToUtf8(caption),
                                Cp932ToUtf8(text), &answer, MenuShown() && !IsFullscreen() ? bar_h_ : 0,
                                StatusShown() ? status_h_ : 0);
      --modal_;
      if (shown) {
        if (modal_ == 0) Redraw();
        return answer;
      }
    }
    // Before the main window is shown (the start-up errors) the box gets a small
    // window of its own, so that it is drawn with the Japanese font as well.
    if (main_thread && !(window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) &&
        ShowBoxInOwnWindow(buttons, icon, Cp932ToUtf8(caption), Cp932ToUtf8(text), &answer))
      return answer;
    if (ShowSystemBox(main_thread ? window_ : nullptr, buttons, icon, Cp932ToUtf8(caption), Cp932ToUtf8(text), &answer))
      return answer;
    // No way to ask anybody: answer as the headless backend does, so the line is on record.
    answer = ChooseUnattendedAnswer(buttons, caption, text);
    std::string line = BoxLine(buttons, icon, caption, text, answer) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return answer;
  }

  void ShowNotice(const std::string& caption, const std::string& text) override {
    notice_caption_ = caption;
    notice_on_record_ = false;
    if (std::this_thread::get_id() == main_thread_ && ShowNoticeWindow(Cp932ToUtf8(caption), Cp932ToUtf8(text)))
      return;
    // Nowhere to show it: the line is on record as without a desktop.
    notice_on_record_ = true;
    std::string line = NoticeLine(caption, text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  void ServiceNotice() override {
    if (std::this_thread::get_id() == main_thread_) ServiceNoticeWindow();
  }
  void CloseNotice() override {
    if (std::this_thread::get_id() != main_thread_) return;
    CloseNoticeWindow();
    if (notice_on_record_) {
      notice_on_record_ = false;
      std::string line = NoticeClosedLine(notice_caption_) + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    pump_due_ = true;
  }

  int ShowDialog(Dialog& dialog) override {
    // Like the boxes: drawn in the shown window by the main thread, otherwise answered unattended.
    bool main_thread = std::this_thread::get_id() == main_thread_;
    if (main_thread) pump_due_ = true;
    if (main_thread && window_ && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) {
      ++modal_;
      bool shown = ShowImGuiDialog(window_, renderer_, texture_, pic_w_, pic_h_,
                                   MenuShown() && !IsFullscreen() ? bar_h_ : 0, StatusShown() ? status_h_ : 0, dialog);
      --modal_;
      if (shown) {
        if (modal_ == 0) Redraw();
        return dialog.result;
      }
    }
    return RunDialogUnattended(dialog);
  }

  bool SetClipboard(const std::string& text) override { return SDL_SetClipboardText(Cp932ToUtf8(text).c_str()) == 0; }
  bool GetClipboard(std::string* text) override {
    pump_due_ = true;  // the owner's answer comes as display events
    if (!SDL_HasClipboardText()) return false;
    char* t = SDL_GetClipboardText();
    if (!t) return false;
    *text = Utf8ToCp932(t);
    SDL_free(t);
    return true;
  }

  bool OpenWithDesktop(const std::string& target) override {
    std::string t = Cp932ToUtf8(target);
    if (t.empty()) return false;
    // A name starting with '-' would be taken for an option of the handler.
    if (t[0] == '-') t = "./" + t;
    if (StartProcess({"xdg-open", t}) > 0) return true;
    // The menu item would otherwise do nothing at all, with no hint why.
    std::fprintf(stderr, "velkan: cannot open %s: xdg-open could not be started (is xdg-utils installed?)\n",
                 t.c_str());
    return false;
  }

 private:
  bool MakeTexture(int width, int height) {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture_) {
      std::fprintf(stderr, "velkan: cannot make the window picture: %s\n", SDL_GetError());
      return false;
    }
    SizePicture(width, height);
    SDL_UpdateTexture(texture_, nullptr, picture_.data(), pic_w_ * 3);
    return true;
  }

  int DisplayIndex() const {
    int i = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    return i < 0 ? 0 : i;
  }
  static DisplayMode ModeOf(const SDL_DisplayMode& m) {
    return DisplayMode{m.w, m.h, int(SDL_BITSPERPIXEL(m.format)), m.refresh_rate};
  }
  // In a display mode chosen for it the picture is shown at its own size.
  bool ExactPlace() const { return exact_ && IsFullscreen(); }

  // The menu bar is shown above the picture while the shell has one and the window is not full screen.
  // In full screen only while the display asks for it, over the picture.
  bool MenuShown() const { return window_ && !MenuBar().empty() && (!IsFullscreen() || overlay_); }
  // The picture lies under the bar in the window, and under nothing in full screen.
  int PictureTop() const { return IsFullscreen() ? 0 : BarWindowHeight(); }

  // The status bar is shown under the picture while the shell asks for it and the window is not full screen.
  bool StatusShown() const { return window_ && StatusBarShown() && !IsFullscreen(); }

  // Renderer pixels to window coordinates.
  int ToWindow(int h) const {
    int ww, wh, ow, oh;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    return oh > 0 ? h * wh / oh : h;
  }
  // The bars' heights in window coordinates (0 without them).
  int BarWindowHeight() const { return MenuShown() && bar_h_ > 0 ? ToWindow(bar_h_) : 0; }
  int StatusWindowHeight() const { return StatusShown() && status_h_ > 0 ? ToWindow(status_h_) : 0; }

  // A bar that appears grows the window by its height, so the picture keeps its size.
  void GrowForBands() {
    bool menu = MenuShown(), status = StatusShown();
    if (!(menu || status) || !StartImGuiFor(window_, renderer_)) return;
    bool grown = false;
    if (menu && bar_h_ == 0) bar_h_ = MenuBarHeight(), grown = true;
    if (status && status_h_ == 0) status_h_ = MenuBarHeight(), grown = true;
    if (grown && !IsFullscreen())
      SDL_SetWindowSize(window_, pic_w_, pic_h_ + (menu ? bar_h_ : 0) + (status ? status_h_ : 0));
  }

  void Redraw() {
    if (!renderer_ || !texture_) return;
    GrowForBands();
    status_drawn_ = StatusBarRevision();
    bool menu = MenuShown() && StartImGuiFor(window_, renderer_);
    bool status = StatusShown() && StartImGuiFor(window_, renderer_);
    int ow, oh;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    int top = menu && !IsFullscreen() ? bar_h_ : 0, bottom = status ? status_h_ : 0;
    SetPictureAtOwnSize(ExactPlace());
    Rect fit = PlacePicture(ow, oh - top - bottom, pic_w_, pic_h_);
    SDL_Rect dst{fit.x, fit.y + top, fit.w, fit.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    if (menu || status) {
      int chosen = 0;
      std::string text = status ? Cp932ToUtf8(StatusText()) : std::string();
      static const std::vector<MenuEntry> kNoBar;
      DrawMenuBarFrame(menu ? MenuBar() : kNoBar, &chosen, status ? &text : nullptr, bottom);
      if (chosen) chosen_ = chosen;
    }
    SDL_RenderPresent(renderer_);
    // Painting talks to the display, which may leave events read from the
    // socket but not yet taken into SDL's queue.
    pump_due_ = true;
  }

  void Pump() {
    SDL_PumpEvents();
    last_pump_ = SDL_GetTicks64();
    pump_due_ = false;
  }

  uint64_t DevicePumpMs() const {
    if (SDL_NumJoysticks() > 0) return kDevicePumpMs;
    if (last_input_ != 0 && SDL_GetTicks64() - last_input_ < kInputActiveMs) return kDevicePumpMs;
    return kQuietPumpMs;
  }

  static bool QueuedEvents() { return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE; }

  // 1 when the display's socket has data, 0 after timeout_ms without, -1 when it cannot be waited on.
  int DisplayReadable(int timeout_ms) {
    pollfd p{display_fd_, POLLIN, 0};
    int n = poll(&p, 1, timeout_ms);
    if (n < 0) return errno == EINTR ? 0 : -1;
    if (n == 0) return 0;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
    return 1;
  }

  bool PumpWanted() {
    uint64_t now = SDL_GetTicks64(), since = now - last_pump_;
    if (pump_due_) return true;
    if (display_fd_ < 0) return since >= kRepumpMs;
    if (since >= DevicePumpMs()) return true;
    // The wait that ended in this same millisecond found the socket quiet: no need to ask again.
    if (quiet_at_ == now) {
      quiet_at_ = kNever;
      return false;
    }
    int r = DisplayReadable(0);
    if (r < 0) display_fd_ = -1;
    return r != 0;
  }

  // Mouse events over the bar or while one of its menus is open go to the menu. Keys pressed
  // while a menu is open are the menu's too, with their releases: Escape closes it, the others
  // do nothing (the game does not see them, as under a desktop's own menus).
  // As on the desktop, F10, or Alt pressed and released with no other key or click between, opens
  // the bar's first menu; in an open menu the arrows move, Return chooses and Escape closes.
  bool MenuTakesEvent(const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) alt_alone_ = false;
    if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEWHEEL) alt_alone_ = false;
    if (e.type == SDL_KEYDOWN && !e.key.repeat)
      alt_alone_ = (e.key.keysym.sym == SDLK_LALT || e.key.keysym.sym == SDLK_RALT) &&
                   !(e.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_GUI));
    if (!MenuShown() || bar_h_ == 0 || !StartImGuiFor(window_, renderer_)) return false;
    if (e.type == SDL_KEYUP) {
      bool alt_alone = alt_alone_ && (e.key.keysym.sym == SDLK_LALT || e.key.keysym.sym == SDLK_RALT);
      alt_alone_ = false;
      auto it = std::find(menu_keys_.begin(), menu_keys_.end(), e.key.keysym.scancode);
      if (it == menu_keys_.end()) {
        // The release still reaches the game (it saw the press); the menu opens after it.
        if (alt_alone && !MenuBarOpen()) open_first_pending_ = true;
        return false;
      }
      menu_keys_.erase(it);
      MenuKey(e);
      return true;
    }
    if (e.type == SDL_KEYDOWN || e.type == SDL_TEXTINPUT) {
      if (!MenuBarOpen()) {
        if (e.type != SDL_KEYDOWN || e.key.keysym.sym != SDLK_F10 || e.key.repeat ||
            (e.key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI)))
          return false;
        menu_keys_.push_back(e.key.keysym.scancode);
        OpenFirstMenu();
        Redraw();
        return true;
      }
      if (e.type == SDL_KEYDOWN) {
        menu_keys_.push_back(e.key.keysym.scancode);
        MenuKey(e);
      }
      return true;
    }
    int y;
    switch (e.type) {
      case SDL_MOUSEMOTION: y = e.motion.y; break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: y = e.button.y; break;
      case SDL_MOUSEWHEEL: y = BarWindowHeight(); break;
      default: return false;
    }
    bool open_before = MenuBarOpen();
    bool over = y < BarWindowHeight();
    if (!over && !open_before && !menu_hot_) return false;
    ImGui_ImplSDL2_ProcessEvent(&e);
    Redraw();
    bool open_after = MenuBarOpen();
    menu_hot_ = over || open_after;
    // A click that closes an open menu is the menu's, not the game's.
    return over || open_before || open_after;
  }

  // While a menu of the bar is open the game stands still, as under a desktop's own menus: this
  // nested loop runs inside the engine's message pump, so no script takes a turn until the menu
  // closes. It feeds the menu, keeps the window painted (the menu and the game picture, which the
  // modal step, a movie, may go on painting) and sleeps between events. Closing the window,
  // leaving it and the engine's termination close the menu and are handed on in *out (true);
  // events that are not the menu's are kept for the game, in order, for after the menu.
  bool RunMenuLoop(Event* out) {
    in_menu_loop_ = true;
    ImGuiIO& io = ImGui::GetIO();
    ImGuiConfigFlags old_flags = io.ConfigFlags;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keys still down from an earlier menu whose releases came after it are not the new menu's.
    std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
    bool handed = false;
    uint64_t drawn_version = GamePictureVersion();
    bool input_before = true;
    while (MenuBarOpen() && !chosen_) {
      if (TakeInjectedTerminate(out)) {
        handed = true;
        break;
      }
      bool busy = RunModalStep();
      bool linked = RunLinkStep();
      Pump();
      SDL_Event e;
      bool input = false;
      while (!handed && MenuBarOpen() && !chosen_ &&
             SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
        input = true;
        if (MenuTakesEvent(e)) continue;
        bool ends_menu = e.type == SDL_QUIT ||
                         (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_CLOSE ||
                                                        e.window.event == SDL_WINDOWEVENT_FOCUS_LOST));
        if (ends_menu) {
          handed = Translate(e, out);
          break;
        }
        after_menu_.push_back(e);
      }
      if (handed || !MenuBarOpen() || chosen_) break;
      // Drawn again for input (and the frame after it) and for a new game picture, at most once a frame
      // of the display while a movie plays.
      if (!busy || input || input_before || GamePictureVersion() != drawn_version) {
        drawn_version = GamePictureVersion();
        Redraw();
      }
      input_before = input;
      int wait = busy ? DisplayFrameMs(window_) : 100;
      if (linked) wait = std::min(wait, kModalStepMs);
      if (int due = NextTerminateDue(); due >= 0) wait = std::min(wait, std::max(due, 1));
      SDL_WaitEventTimeout(nullptr, wait);
    }
    CloseMenuBar();
    io.ConfigFlags = old_flags;
    menu_hot_ = false;
    in_menu_loop_ = false;
    Redraw();
    return handed;
  }

  // A key of an open menu, for ImGui's keyboard moves in it.
  void MenuKey(const SDL_Event& e) {
    // The keyboard is in use: the item it is on is shown and Return chooses it.
    if (e.type == SDL_KEYDOWN) GImGui->NavDisableHighlight = false;
    ImGuiIO& io = ImGui::GetIO();
    ImGuiConfigFlags old_flags = io.ConfigFlags;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // ImGui chooses a menu item with its activation key (Space); Return does that in a menu.
    SDL_Event k = e;
    if (k.key.keysym.sym == SDLK_RETURN || k.key.keysym.sym == SDLK_KP_ENTER) {
      k.key.keysym.sym = SDLK_SPACE;
      k.key.keysym.scancode = SDL_SCANCODE_SPACE;
    }
    ImGui_ImplSDL2_ProcessEvent(&k);
    Redraw();
    io.ConfigFlags = old_flags;
  }

  // Alt released alone asked for the first menu: it opens now, and its loop runs.
  bool OpenPendingMenu(Event* out) {
    if (!open_first_pending_) return false;
    open_first_pending_ = false;
    if (!MenuShown() || bar_h_ == 0 || !StartImGuiFor(window_, renderer_) || MenuBarOpen() || in_menu_loop_)
      return false;
    OpenFirstMenu();
    Redraw();
    if (MenuBarOpen() && RunMenuLoop(out)) return true;
    return TakeChosenCommand(out);
  }

  bool TakeChosenCommand(Event* out) {
    if (!chosen_) return false;
    *out = Event();
    out->time_ms = Ticks();
    out->type = EventType::MenuCommand;
    out->value = chosen_;
    chosen_ = 0;
    return true;
  }

  // Window coordinates to game-screen pixels.
  void MapMouse(int wx, int wy, int* x, int* y) const {
    int ww, wh;
    SDL_GetWindowSize(window_, &ww, &wh);
    int bar = PictureTop();
    if (ExactPlace()) {
      // The picture's place is known in renderer pixels.
      int ow, oh;
      SDL_GetRendererOutputSize(renderer_, &ow, &oh);
      if (ww > 0 && wh > 0) {
        PlacedToPicture(CentrePicture(ow, oh, pic_w_, pic_h_), pic_w_, pic_h_, int(int64_t(wx) * ow / ww),
                        int(int64_t(wy) * oh / wh), x, y);
        return;
      }
    }
    AreaToPicture(ww, wh - bar - StatusWindowHeight(), pic_w_, pic_h_, wx, wy - bar, x, y);
  }

  bool Translate(const SDL_Event& e, Event* out) {
    *out = Event();
    out->time_ms = Ticks();
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT || e.type == SDL_TEXTEDITING ||
        e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
      last_input_ = SDL_GetTicks64();
    switch (e.type) {
      case SDL_QUIT:
        out->type = EventType::Close;
        return true;
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            out->type = EventType::Close;
            return true;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            out->type = EventType::FocusGained;
            return true;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            out->type = EventType::FocusLost;
            return true;
          case SDL_WINDOWEVENT_MAXIMIZED:
            out->type = EventType::Maximized;
            return true;
          case SDL_WINDOWEVENT_MINIMIZED:
            out->type = EventType::Minimized;
            return true;
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            Redraw();
            out->type = EventType::Exposed;
            return true;
          default:
            return false;
        }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        out->type = e.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
        out->key = MapKey(e.key.keysym.sym);
        out->repeat = e.key.repeat != 0;
        out->mods = MapMods(e.key.keysym.mod);
        return out->key != 0;
      case SDL_TEXTINPUT:
        out->type = EventType::TextInput;
        out->text = Utf8ToCp932(e.text.text);
        return true;
      case SDL_MOUSEMOTION:
        out->type = EventType::MouseMove;
        MapMouse(e.motion.x, e.motion.y, &out->x, &out->y);
        return true;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out->type = e.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseDown : EventType::MouseUp;
        out->button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        MapMouse(e.button.x, e.button.y, &out->x, &out->y);
        return true;
      case SDL_MOUSEWHEEL:
        out->type = EventType::MouseWheel;
        out->wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        return out->wheel != 0;
      case SDL_CONTROLLERDEVICEADDED:
        SDL_GameControllerOpen(e.cdevice.which);
        return false;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
        out->type = e.type == SDL_CONTROLLERBUTTONDOWN ? EventType::PadButtonDown : EventType::PadButtonUp;
        out->button = e.cbutton.button;
        return true;
      case SDL_CONTROLLERAXISMOTION:
        out->type = EventType::PadAxis;
        out->axis = e.caxis.axis;
        out->value = e.caxis.value;
        return true;
      case SDL_DROPFILE:
        out->type = EventType::DropFile;
        out->text = Utf8ToCp932(e.drop.file ? e.drop.file : "");
        SDL_free(e.drop.file);
        return true;
      default:
        return false;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int modal_ = 0;  // boxes and dialogs open over the game picture (nested ones count too)
  bool exact_ = false;  // full screen in a display mode chosen for the picture
  bool overlay_ = false;  // the menu bar over the full-screen picture
  int bar_h_ = 0;         // menu bar height in renderer pixels, once known
  int status_h_ = 0;      // status bar height in renderer pixels, once known
  uint64_t status_drawn_ = 0;  // StatusBarRevision() when the window was last painted
  int chosen_ = 0;        // a menu command chosen in the last frame, not yet delivered
  bool menu_hot_ = false;  // the pointer was on the menu at the last mouse event
  bool in_menu_loop_ = false;  // RunMenuLoop is running
  bool alt_alone_ = false;     // Alt is down and no other key or click came since
  bool open_first_pending_ = false;  // Alt was released alone: the first menu opens at the next poll
  std::deque<SDL_Event> after_menu_;  // events that came while a menu was open, for the game
  std::vector<SDL_Scancode> menu_keys_;  // keys pressed into an open menu, whose releases it takes too
  int display_fd_ = -1;     // the display connection's socket, -1 when SDL's own wait is used
  uint64_t last_pump_ = 0;  // SDL_GetTicks64() of the last event pump
  uint64_t last_input_ = 0;  // SDL_GetTicks64() of the last key, text or button event
  bool pump_due_ = true;    // the display may hold events that only a pump brings in
  static constexpr uint64_t kNever = ~uint64_t(0);
  uint64_t quiet_at_ = kNever;  // SDL_GetTicks64() when the last wait timed out with the socket quiet
  std::string title_;
  std::string notice_caption_;
  bool notice_on_record_ = false;  // the notice went to stderr for want of a window
  std::thread::id main_thread_ = std::this_thread::get_id();
};

}  // namespace

Backend* MakeSdlBackend(std::string* error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = SDL_GetError();
    return nullptr;
  }
  // Without a display SDL falls back to a driver that shows nothing; that is only
  // wanted when asked for by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
      !SDL_getenv("SDL_VIDEODRIVER")) {
    SDL_Quit();
    *error = "no display";
    return nullptr;
  }
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  return new SdlBackend();
}

}  // namespace vk::platform
