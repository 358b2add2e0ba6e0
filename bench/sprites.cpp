// Frame composition: 32 alpha sprites of 200 x 150 over a 640 x 480 background, against pixman OVER.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/bytecode.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/opcodes.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "graphics/draw_rows.h"
#include "graphics/page.h"
#include "graphics/present.h"
#include "graphics/sprite.h"
#include "platform/platform.h"

namespace {

using namespace vk;

constexpr int kW = 640, kH = 480, kSprites = 32, kSw = 200, kSh = 150;

uint32_t g_system = 0;
int32_t g_script = 0;

// Pixel pattern and alpha shared by both sides: soft, varied transparency over the whole sprite.
uint8_t PatternByte(int i, int x, int y, int ch) {
  return uint8_t((x * (3 + ch) + y * (5 + i) + i * 37 + ch * 11) & 255);
}
// Transparency 0 (opaque) ... 255 (invisible). Shaped sprites are what games show: an
// opaque figure with a soft 8-pixel edge in a transparent box. Varied sprites give
// every pixel its own partial value, the worst case for both sides.
bool g_varied = false;
uint8_t AlphaValue(int i, int x, int y) {
  if (g_varied) return uint8_t((x * 2 + y * 3 + i * 13) & 255);
  double dx = (x - kSw / 2) / (kSw / 2.0 - 4), dy = (y - kSh / 2) / (kSh / 2.0 - 4);
  double r = std::sqrt(dx * dx + dy * dy);                // 1 at the figure's rim
  double edge = (r - 1.0) * (kSh / 2.0 - 4) / 8.0 + 1.0;  // 0 ... 1 over the 8 pixels inside the rim
  if (edge <= 0) return 0;
  if (edge >= 1) return 255;
  return uint8_t(edge * 255);
}

struct Scene {
  Page* front = nullptr;
  std::vector<Sprite*> sprites;
  int frame = 0;

  void Build() {
    // One scene at a time: whatever an earlier scene left goes first.
    FreeAllSprites();
    SetFrontBufferPage(nullptr);
    FreeAllTargets();
    FreeAllPages();
    InitSprites();
    SetPresentationClocks([] { return g_system; }, [] { return g_script; });
    SetMaxFps(1000);
    SetClientArea(kW, kH);
    platform::Current().CreateWindow("bench", kW, kH);
    front = CreatePage(kW, kH, false, true, true);
    SetFrontBufferPage(front);
    Page* bg = CreatePage(kW, kH, false, false, true);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW * 3; ++x) Row(bg, y)[x] = uint8_t(x ^ y);
    Sprite* b = CreateSprite(bg, 0, 0, kW, kH, nullptr, false, 0);
    StartSpriteMove(b, 0, 0, 0, 0);
    for (int i = 0; i < kSprites; ++i) {
      Page* p = CreatePage(kSw, kSh, false, false, true);
      Page* a = CreatePage(kSw, kSh, true, false, true);
      for (int y = 0; y < kSh; ++y)
        for (int x = 0; x < kSw; ++x) {
          for (int ch = 0; ch < 3; ++ch) Row(p, y)[3 * x + ch] = PatternByte(i, x, y, ch);
          Row(a, y)[x] = AlphaValue(i, x, y);
        }
      AttachAlpha(p, a, true);
      Sprite* s = CreateSprite(p, 0, 0, kSw, kSh, nullptr, false, 0);
      sprites.push_back(s);
    }
    Place();
    Frame();
  }

  void Place() {
    for (int i = 0; i < kSprites; ++i) {
      sprites[size_t(i)]->x = (i * 97 + frame % 8) % (kW - kSw);
      sprites[size_t(i)]->y = (i * 61 + frame % 5) % (kH - kSh);
    }
  }

  void Frame() {
    g_system += 1000;
    ++g_script;
    if (FrameDue(false)) FrameUpdate();
  }

  // Sprites move and the whole screen is recomposed and presented.
  void FullFrame() {
    ++frame;
    Place();
    MarkDirty(front, Rect{0, 0, kW, kH});
    Frame();
  }

  // One 40 x 20 cell changes.
  void OneCell() {
    ++frame;
    MarkDirty(front, Rect{(frame % 16) * 40, (frame % 24) * 20, 40, 20});
    Frame();
  }
};

Scene& TheScene() {
  static Scene* s = [] {
    auto* sc = new Scene;
    sc->Build();
    return sc;
  }();
  return *s;
}

struct PixmanScene {
  pixman_image_t* dst = nullptr;
  pixman_image_t* bg = nullptr;
  std::vector<pixman_image_t*> sprites;
  std::vector<std::vector<uint32_t>> store;
  int frame = 0;

  void Build() {
    store.resize(kSprites + 2);
    store[0].assign(size_t(kW) * kH, 0);
    dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, store[0].data(), kW * 4);
    store[1].resize(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        uint32_t b = uint8_t((3 * x) ^ y), g = uint8_t((3 * x + 1) ^ y), r = uint8_t((3 * x + 2) ^ y);
        store[1][size_t(y) * kW + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    bg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, store[1].data(), kW * 4);
    for (int i = 0; i < kSprites; ++i) {
      auto& px = store[size_t(i) + 2];
      px.resize(size_t(kSw) * kSh);
      for (int y = 0; y < kSh; ++y)
        for (int x = 0; x < kSw; ++x) {
          uint32_t a = 255u - AlphaValue(i, x, y);  // opacity, premultiplied colours
          uint32_t b = PatternByte(i, x, y, 0) * a / 255, g = PatternByte(i, x, y, 1) * a / 255,
                   r = PatternByte(i, x, y, 2) * a / 255;
          px[size_t(y) * kSw + x] = a << 24 | r << 16 | g << 8 | b;
        }
      sprites.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, kSw, kSh, px.data(), kSw * 4));
    }
  }

  void FullFrame() {
    ++frame;
    pixman_image_composite32(PIXMAN_OP_SRC, bg, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    for (int i = 0; i < kSprites; ++i) {
      int x = (i * 97 + frame % 8) % (kW - kSw), y = (i * 61 + frame % 5) % (kH - kSh);
      pixman_image_composite32(PIXMAN_OP_OVER, sprites[size_t(i)], nullptr, dst, 0, 0, 0, 0, x, y, kSw, kSh);
    }
  }
};

PixmanScene& ThePixman() {
  static PixmanScene* s = [] {
    auto* p = new PixmanScene;
    p->Build();
    return p;
  }();
  return *s;
}

constexpr double kSpritePixels = double(kSprites) * kSw * kSh;

void BM_ComposeFullScreen(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) s.FullFrame();
  state.SetItemsProcessed(int64_t(state.iterations() * kSpritePixels));
}
BENCHMARK(BM_ComposeFullScreen)->Unit(benchmark::kMillisecond);

void BM_PixmanOverFullScreen(benchmark::State& state) {
  PixmanScene& p = ThePixman();
  for (auto _ : state) p.FullFrame();
  state.SetItemsProcessed(int64_t(state.iterations() * kSpritePixels));
}
BENCHMARK(BM_PixmanOverFullScreen)->Unit(benchmark::kMillisecond);

void BM_ComposeOneCell(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) s.OneCell();
}
BENCHMARK(BM_ComposeOneCell)->Unit(benchmark::kMicrosecond);

template <typename F>
double MsPerFrame(int frames, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) f();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
}

const char* const kLevelNames[] = {"plain C++", "SSSE3", "AVX2"};

void Summary(const char* kind) {
  Scene s;
  s.Build();
  PixmanScene p;
  p.Build();
  // 1000 frames each, in 10 interleaved blocks of 100 so that both sides see the
  // same machine; the fastest block of each counts (other work on the machine
  // only ever slows a block down). The one-cell frames are measured twice: right
  // after the scene's own frames (its pages in the cache, as in a running game)
  // and right after pixman's frames, whose 6 MB of pages push the scene out of
  // the processor's caches (then the first visit of each of the 48 cells the
  // block goes round waits for memory).
  double ours = 1e9, pix = 1e9, cell = 1e9, cold = 1e9;
  for (int b = 0; b < 10; ++b) {
    ours = std::min(ours, MsPerFrame(100, [&] { s.FullFrame(); }));
    cell = std::min(cell, MsPerFrame(100, [&] { s.OneCell(); }));
    pix = std::min(pix, MsPerFrame(100, [&] { p.FullFrame(); }));
    cold = std::min(cold, MsPerFrame(100, [&] { s.OneCell(); }));
  }
  std::printf(
      "sprites (%s alpha, %s rows): 32 alpha sprites 200x150 over 640x480, full-screen dirty, 1000 frames\n"
      "  composed and presented: %.3f ms/frame, %.1f M sprite-pixels/s\n"
      "  pixman OVER (a8r8g8b8 on x8r8g8b8): %.3f ms/frame, %.1f M sprite-pixels/s\n"
      "  ratio pixman/ours: %.2f (goal >= 1.0)\n"
      "  one 40x20 cell changed: %.4f ms/frame = %.2f %% of the full frame (goal < 2 %%)\n"
      "  one 40x20 cell changed, after pixman's frames emptied the caches: %.4f ms/frame = %.2f %%\n",
      kind, kLevelNames[RowKernelLevel()], ours, kSpritePixels / ours / 1000.0, pix, kSpritePixels / pix / 1000.0,
      pix / ours, cell, 100.0 * cell / ours, cold, 100.0 * cold / ours);
  std::fflush(stdout);
}

int IdleFps() {
  const char* e = std::getenv("VK_IDLE_FPS");
  return e ? std::atoi(e) : 1000;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A script waiting in the engine's own scheduler with a picture on the screen:
// a sprite movement that ends far in the future, polled every millisecond as
// every waiting call is. Real scheduler passes, real sleeps on the window's events.
void IdleSummary(double seconds) {
  Scene s;
  s.Build();
  RegisterSpriteSystemCalls();
  RegisterPresentationSystemCalls();
  SetClockSource(nullptr);
  ResetClock();
  SetMaxFps(IdleFps());
  Sprite* w = s.sprites[0];
  w->move.state = 1;  // moving from where it is to the same place for a day
  w->move.start = ClockNow();
  w->move.duration = 86400000;
  w->move.start_x = w->x;
  w->move.start_y = w->y;
  CodeWriter code;
  code.PushInt(int32_t(w->handle));
  code.Sys(OP_SYS_VOID, FindSystemCallByName("sprite_move_wait")->hash, 1);
  code.Op(OP_RET);
  code.Finish();
  ObjectFile obj;
  obj.entry = 0;
  obj.code = code.Code();
  auto img = WriteObjectFile(obj);
  SetSandboxMode(true);
  SetRunMode(RunMode::Release);
  ScriptModule* m = LoadModuleFromMemory("idle", img.data(), img.size());
  ScriptThread* t = CreateThread(0);
  t->frames[0].code = m->code_block;
  uint64_t frames0 = GetPresentStats().frames, runs0 = GetPresentStats().runs, flushes0 = GetPresentStats().flushes;
  double cpu0 = CpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  uint64_t passes = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() < seconds) {
    if (SchedulerPass() != 0) break;
    ++passes;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = CpuSeconds() - cpu0;
  std::printf(
      "idle: %.1f s of a script waiting (%s backend): %.2f %% of one core; %llu scheduler passes, %llu frames, "
      "%llu runs composed, %llu sends to the window (goal < 2 %%)\n",
      wall, platform::Current().Name(), 100.0 * cpu / wall, (unsigned long long)passes,
      (unsigned long long)(GetPresentStats().frames - frames0), (unsigned long long)(GetPresentStats().runs - runs0),
      (unsigned long long)(GetPresentStats().flushes - flushes0));
  FreeAllThreads();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // VK_ROW_LEVEL=1 (SSSE3) or 0 (plain C++) measures the row forms of processors without AVX2.
  if (const char* level = std::getenv("VK_ROW_LEVEL")) SetRowKernelLevel(std::atoi(level));
  benchmark::RunSpecifiedBenchmarks();
  // The summaries the goals are judged by: 1000 frames of each, in the same run.
  if (!std::getenv("VK_IDLE_ONLY")) {
    g_varied = false;
    Summary("shaped");
    g_varied = true;
    Summary("varied");
  }
  const char* idle = std::getenv("VK_IDLE_SECONDS");
  double idle_seconds = idle ? std::atof(idle) : 10.0;
  if (idle_seconds > 0) IdleSummary(idle_seconds);
  benchmark::Shutdown();
  return 0;
}
