// The headless backend: no desktop; the window picture lives in memory, boxes are answered on stderr.
#include <cstdio>
#include <string>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/dialog.h"

namespace vk::platform {
namespace {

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
  void SetFullscreen(bool on) override { fullscreen_ = on; }
  bool IsFullscreen() const override { return fullscreen_; }
  void RaiseWindow() override {}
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
  // A desktop of one 1920 x 1080 screen, so placement rules have something to work on.
  Rect DesktopBounds() const override { return Rect{0, 0, 1920, 1080}; }
  bool DesktopIsWide() const override { return true; }
  // The usual modes of such a screen, widest first as displays list them.
  std::vector<DisplayMode> DisplayModes() const override {
    return {{1920, 1080, 32, 60}, {1280, 720, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60},
            {640, 480, 32, 60},   {640, 480, 16, 60},  {320, 240, 32, 60}};
  }

  void Present(const uint8_t* pixels, int width, int height, int stride, const Rect* rects, int count) override {
    CopyRects(pixels, width, height, stride, rects, count);
  }

  bool PollEvent(Event* event) override { return TakeInjectedEvent(event); }
  void WaitEvents(int timeout_ms) override {
    int due = NextInjectedDue();
    if (due >= 0 && (timeout_ms < 0 || due < timeout_ms)) timeout_ms = due;
    if (timeout_ms < 0) timeout_ms = 100;  // nothing can arrive; the caller polls again
    SleepMs(timeout_ms);
  }

  BoxAnswer MessageBox(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text) override {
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
  int pos_x_ = 0, pos_y_ = 0;
  std::string clipboard_;
  bool has_clipboard_ = false;
};

}  // namespace

Backend* MakeHeadlessBackend() { return new HeadlessBackend(); }

}  // namespace vk::platform
