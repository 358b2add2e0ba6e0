// The presentation system calls (draw lock, invalidation, the view) and the engine's wiring of the frame update.
#include <algorithm>

#include "core/hooks.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "graphics/gfx_report.h"
#include "graphics/present.h"
#include "graphics/sprite.h"
#include "platform/platform.h"

namespace vk {

int ReadMaxFpsSetting() {
  if (Hooks().setting_int) return Hooks().setting_int("MAX_FPS", 1000);
  return 1000;
}

void PresentSinkDefault(const uint8_t* pixels, int width, int height, int stride, const DirtyRect* rects, int count) {
  static std::vector<platform::Rect> out;  // kept between frames: no allocation per frame
  out.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    out[size_t(i)] = platform::Rect{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
  platform::Current().Present(pixels, width, height, stride, out.data(), count);
}

namespace {

float ArgNumber(int i) { return ArgType(i) == 0 ? float(ArgInt(i)) : ArgFloat(i); }

void draw_lock(int argc) {
  DrawLock();
  ReturnInt(0);
}

void draw_unlock(int argc) {
  DrawUnlock();
  ReturnInt(0);
}

void invalidate_rect(int argc) {
  Page* page = LookupPage(uint32_t(ArgInt(0)));
  if (!page) {
    GraphicsError("invalidate_rect : ページが存在しません");
    return ReturnInt(0);
  }
  Rect r{0, 0, page->width, page->height};
  if (argc >= 5) r = Rect{ArgInt(1), ArgInt(2), ArgInt(3), ArgInt(4)};
  MarkDirty(page, r);
  ReturnInt(0);
}

void set_view_offset(int argc) {
  SetScriptOffsets(ArgInt(0), ArgInt(1));
  ReturnInt(0);
}

void set_view_zoom(int argc) {
  SetViewZoom(ArgNumber(0));
  ReturnInt(0);
}

void set_view(int argc) {
  SetView(ArgInt(2), ArgInt(3), ArgInt(0), ArgInt(1), -1, -1);
  ReturnInt(0);
}

int32_t EngineScriptClock() { return ClockNow(); }

}  // namespace

void RegisterPresentationSystemCalls() {
  InitSprites();
  int cw = 640, ch = 480;
  if (Hooks().setting_int) {
    cw = Hooks().setting_int("CLIENT_WIDTH", 640);
    ch = Hooks().setting_int("CLIENT_HEIGHT", 480);
  }
  SetClientArea(cw, ch);
  SetPresentationClocks(SystemTime, EngineScriptClock);
  Hooks().frame_due = FrameDue;
  Hooks().frame_update = FrameUpdate;
  AddPassDeadline(FrameDeadline);
  // The scheduler's short sleep between passes waits on the window's events, so
  // that a waiting game costs next to nothing and still answers input at once.
  SetSleepFunction([](int ms) { platform::Current().WaitEvents(ms); });
  struct Row {
    const char* name;
    SystemCallHandler handler;
  } rows[] = {{"draw_lock", draw_lock}, {"draw_unlock", draw_unlock},         {"invalidate_rect", invalidate_rect},
              {"set_view", set_view},   {"set_view_offset", set_view_offset}, {"set_view_zoom", set_view_zoom}};
  for (const Row& r : rows)
    if (const SystemCallInfo* info = FindSystemCallByName(r.name)) RegisterSystemCall(info->hash, r.handler);
}

}  // namespace vk
