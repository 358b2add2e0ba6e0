// The headless backend: no desktop; the window picture lives in memory, boxes are answered on stderr.
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/dialog.h"

namespace vk::platform {
namespace {

// The built-in display: the usual modes of a 1920 x 1080 screen, widest first as displays list them.
std::vector<DisplayMode> BuiltInModes() {
  return {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60},
          {640, 480, 32, 60},   {640, 480, 16, 60},  {320, 240, 32, 60}};
}
constexpr DisplayMode kBuiltInDesktop{1920, 1080, 32, 60};

struct HeadlessDisplay {
  std::vector<DisplayMode> modes = BuiltInModes();
  DisplayMode desktop = kBuiltInDesktop;
};
HeadlessDisplay& Display() {
  static auto* d = new HeadlessDisplay;
  return *d;
}

class HeadlessBackend final : public BackendBase {
 public:
  const char* Name() const override { return "headless"; }

  bool CreateWindow(const std::string& title, int width, int height) override {
    title_ = title;
    has_window_ = true;
    SizePicture(width, height);
    return true;
  }
  bool HasWindow() const override { return has_window_; }
  void ShowWindow() override {}
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return has_window_ ? title_ : std::string(); }
  void SetClientSize(int width, int height) override { SizePicture(width, height); }
  void ClientSize(int* width, int* height) const override {
    *width = pic_w_;
    *height = pic_h_;
  }
  void SetFullscreen(bool on) override {
    fullscreen_ = on;
    screen_ = Display().desktop;
  }
  bool IsFullscreen() const override { return fullscreen_; }
  std::vector<DisplayMode> DisplayModes() const override { return Display().modes; }
  DisplayMode DesktopMode() const override { return Display().desktop; }
  bool SetFullscreenMode(const DisplayMode& mode) override {
    if (!has_window_) return false;
    for (const DisplayMode& m : Display().modes) {
      if (m.width != mode.width || m.height != mode.height) continue;
      if ((mode.bits && m.bits != mode.bits) || (mode.rate && m.rate != mode.rate)) continue;
      fullscreen_ = true;
      screen_ = m;
      return true;
    }
    return false;
  }
  void SetMenuOverlay(bool shown) override { overlay_ = shown; }
  // The bar's height is fixed without a desktop.
  int MenuOverlayHeight() const override { return 20; }
  bool CursorPosition(int* x, int* y) const override {
    if (!has_cursor_) return false;
    *x = cursor_x_;
    *y = cursor_y_;
    return true;
  }
  void LimitWindowHeight(int) override {}  // no frame: the window is the picture
  void ScreenSize(int* width, int* height) const override {
    const DisplayMode& m = fullscreen_ && screen_.width > 0 ? screen_ : Display().desktop;
    *width = m.width;
    *height = m.height;
  }
  void RaiseWindow() override {}
  void RestoreWindow() override {}
  void MinimizeWindow() override {}
  bool WindowPosition(int* x, int* y) const override {
    *x = pos_x_;
    *y = pos_y_;
    return has_window_;
  }
  void SetWindowPosition(int x, int y) override {
    pos_x_ = x;
    pos_y_ = y;
  }
  void SetAlwaysOnTop(bool) override {}
  // A desktop of one screen of the desktop mode, so placement rules have something to work on.
  Rect DesktopBounds() const override { return Rect{0, 0, Display().desktop.width, Display().desktop.height}; }
  bool DesktopIsWide() const override {
    const DisplayMode& d = Display().desktop;
    return int64_t(d.width) * 3 > int64_t(d.height) * 4;
  }

  void Present(const uint8_t* pixels, int width, int height, int stride, const Rect* rects, int count) override {
    CopyRects(pixels, width, height, stride, rects, count);
  }

  // The pointer is where the last mouse event put it (window and picture pixels are one here).
  bool PollEvent(Event* event) override {
    if (!TakeInjectedEvent(event)) return false;
    if (event->type == EventType::MouseMove || event->type == EventType::MouseDown ||
        event->type == EventType::MouseUp) {
      has_cursor_ = true;
      cursor_x_ = event->x;
      cursor_y_ = event->y;
    }
    return true;
  }
  void WaitEvents(int timeout_ms) override {
    int due = NextInjectedDue();
    if (due >= 0 && (timeout_ms < 0 || due < timeout_ms)) timeout_ms = due;
    if (timeout_ms < 0) timeout_ms = 100;  // nothing can arrive; the caller polls again
    SleepMs(timeout_ms);
  }

  BoxAnswer MessageBox(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text) override {
    // "wait:MS" answers keep the box up that long first, with the engine's modal step running.
    HoldUnattendedBox();
    BoxAnswer a = ChooseUnattendedAnswer(buttons, caption, text);
    std::string line = BoxLine(buttons, icon, caption, text, a) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return a;
  }

  // The notice is a line on stderr when it opens and one when it closes, so the
  // order against the boxes can be seen; there is nothing to keep drawn.
  void ShowNotice(const std::string& caption, const std::string& text) override {
    notice_caption_ = caption;
    notice_open_ = true;
    WriteLine(NoticeLine(caption, text));
  }
  void ServiceNotice() override {}
  void CloseNotice() override {
    if (!notice_open_) return;
    notice_open_ = false;
    WriteLine(NoticeClosedLine(notice_caption_));
  }

  int ShowDialog(Dialog& dialog) override { return RunDialogUnattended(dialog); }

  bool SetClipboard(const std::string& text) override {
    clipboard_ = text;
    has_clipboard_ = true;
    return true;
  }
  bool GetClipboard(std::string* text) override {
    if (!has_clipboard_) return false;
    *text = clipboard_;
    return true;
  }

  bool OpenWithDesktop(const std::string& target) override {
    // Without a desktop nothing is started; the request is shown so tests can see it.
    std::string line = "open: \"" + Cp932ToUtf8(target) + "\"\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return true;
  }

 private:
  static void WriteLine(std::string line) {
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }

  std::string notice_caption_;
  bool notice_open_ = false;
  std::string title_;
  bool has_window_ = false;
  bool fullscreen_ = false;
  DisplayMode screen_;  // the mode while full screen
  bool overlay_ = false;
  bool has_cursor_ = false;
  int cursor_x_ = 0, cursor_y_ = 0;
  int pos_x_ = 0, pos_y_ = 0;
  std::string clipboard_;
  bool has_clipboard_ = false;
};

}  // namespace

void SetHeadlessDisplay(const std::vector<DisplayMode>& modes, const DisplayMode& desktop) {
  HeadlessDisplay& d = Display();
  if (modes.empty()) {
    d.modes = BuiltInModes();
    d.desktop = kBuiltInDesktop;
    return;
  }
  d.modes = modes;
  d.desktop = desktop;
}

Backend* MakeHeadlessBackend() { return new HeadlessBackend(); }

}  // namespace vk::platform
