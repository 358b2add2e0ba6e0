// Blend kernels on 640 x 480 against pixman doing the same work: alpha blend (OVER a8r8g8b8),
// uniform blend (OVER with a solid 50 % mask) and plain copy (SRC).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "graphics/draw.h"
#include "graphics/draw_rows.h"
#include "graphics/page.h"

namespace {

constexpr int kW = 640, kH = 480;

vk::Page* Noise(bool is_8bit, uint32_t seed) {
  std::mt19937 rng(seed);
  vk::Page* p = vk::CreatePage(kW, kH, is_8bit, true, true);
  // Runs over the stride, so the bytes of all pixels and any row padding are filled.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < p->stride; ++x) vk::Row(p, y)[x] = uint8_t(rng());
  return p;
}

// Read while a mask is being built, so it has to be set before SpriteMask or the Pix constructor
// is called.
bool g_noisy_mask = false;

// A sprite-like mask: opaque inside, clear outside, soft edges and a shaded band.
vk::Page* SpriteMask() {
  vk::Page* m = vk::CreatePage(kW, kH, true, true, true);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      int dx = x - kW / 2, dy = y - kH / 2;
      int r2 = dx * dx + dy * dy;
      // 0 is opaque and 255 clear, the reverse of pixman's alpha. Squared distances avoid a root:
      // the edge runs from 22500 to 40000, and r2 = 31250 gives 8750 * 255 / 17500 = 127.
      uint8_t v = r2 < 150 * 150 ? 0 : r2 > 200 * 200 ? 255 : uint8_t((r2 - 150 * 150) * 255 / (200 * 200 - 150 * 150));
      // The band crosses the full width in rows 201 to 259 and replaces the disc there with values
      // from 128 to 191, repeating every 64 pixels.
      if (y > 200 && y < 260) v = uint8_t(128 + (x & 63));
      if (g_noisy_mask) v = uint8_t((x * 7919 + y * 104729) >> 3);
      vk::Row(m, y)[x] = v;
    }
  return m;
}

// The pixman images use the vectors' memory without copying it. The destructor body releases the
// images first, and the vectors go after it.
struct Pix {
  std::vector<uint32_t> src, dst;
  pixman_image_t *s, *d, *mask = nullptr;
  Pix(pixman_format_code_t sf, bool half_mask) : src(kW * kH), dst(kW * kH) {
    std::mt19937 rng(7);
    vk::Page* m = SpriteMask();
    for (int i = 0; i < kW * kH; ++i) {
      // Turns the mask value into pixman's alpha. The modulus a + 1 keeps each colour at or below
      // a, and for a clear pixel it is 1, so the colour is 0 and there is no division by zero.
      uint32_t a = 255 - vk::Row(m, i / kW)[i % kW];
      // Premultiplied colour under the alpha, as pixman expects.
      uint32_t r = rng() % (a + 1), g = rng() % (a + 1), b = rng() % (a + 1);
      src[i] = a << 24 | r << 16 | g << 8 | b;
      dst[i] = rng() | 0xFF000000u;
    }
    s = pixman_image_create_bits(sf, kW, kH, src.data(), kW * 4);
    d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dst.data(), kW * 4);
    if (half_mask) {
      pixman_color_t c = {0x8000, 0x8000, 0x8000, 0x8000};
      mask = pixman_image_create_solid_fill(&c);
    }
  }
  ~Pix() {
    pixman_image_unref(s);
    pixman_image_unref(d);
    if (mask) pixman_image_unref(mask);
  }
};

// Items are pixels, 307200 per pass, so the rates on both sides compare directly although their
// pixel layouts differ.
void Count(benchmark::State& state) { state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH); }

void BM_OursUniform(benchmark::State& state) {
  vk::SetRowKernelLevel(int(state.range(0)));
  vk::Page* s = Noise(false, 1);
  vk::Page* d = Noise(false, 2);
  for (auto _ : state) vk::BlendUniform(s, vk::Rect{0, 0, kW, kH}, d, 0, 0, 127);
  Count(state);
}
BENCHMARK(BM_OursUniform)->Arg(0)->Arg(1)->Arg(2);

void BM_PixmanOverHalfMask(benchmark::State& state) {
  // With the x8r8g8b8 format pixman ignores the source's alpha byte, so the solid mask alone sets
  // the weight.
  Pix p(PIXMAN_x8r8g8b8, true);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_OVER, p.s, p.mask, p.d, 0, 0, 0, 0, 0, 0, kW, kH);
  Count(state);
}
BENCHMARK(BM_PixmanOverHalfMask);

void BM_OursAlpha(benchmark::State& state) {
  vk::SetRowKernelLevel(int(state.range(0)));
  g_noisy_mask = state.range(1) != 0;
  vk::Page* s = Noise(false, 3);
  vk::Page* m = SpriteMask();
  vk::Page* d = Noise(false, 4);
  for (auto _ : state) vk::BlendAlpha(s, vk::Rect{0, 0, kW, kH}, m, d, 0, 0, 0, nullptr);
  Count(state);
}
// Second argument 1: a mask of noise, where no group of pixels is wholly clear or opaque.
BENCHMARK(BM_OursAlpha)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1});

void BM_PixmanOver8888(benchmark::State& state) {
  g_noisy_mask = state.range(0) != 0;
  // The alpha comes from the same mask shapes as in BM_OursAlpha, but sits inside the source
  // pixels instead of a separate page.
  Pix p(PIXMAN_a8r8g8b8, false);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_OVER, p.s, nullptr, p.d, 0, 0, 0, 0, 0, 0, kW, kH);
  Count(state);
}
BENCHMARK(BM_PixmanOver8888)->Arg(0)->Arg(1);

void BM_OursCopy(benchmark::State& state) {
  // Colour pages hold three bytes per pixel and pixman's images four, so for the same pixel count
  // this copies 921600 bytes of colour against 1228800.
  vk::Page* s = Noise(false, 5);
  vk::Page* d = Noise(false, 6);
  for (auto _ : state) vk::CopyArea(s, vk::Rect{0, 0, kW, kH}, d, 0, 0);
  Count(state);
}
BENCHMARK(BM_OursCopy);

void BM_PixmanSrc(benchmark::State& state) {
  Pix p(PIXMAN_x8r8g8b8, false);
  for (auto _ : state) pixman_image_composite32(PIXMAN_OP_SRC, p.s, nullptr, p.d, 0, 0, 0, 0, 0, 0, kW, kH);
  Count(state);
}
BENCHMARK(BM_PixmanSrc);

void BM_OursAdditive(benchmark::State& state) {
  vk::Page* s = Noise(false, 7);
  vk::Page* d = Noise(false, 8);
  for (auto _ : state) vk::BlendAdditive(s, vk::Rect{0, 0, kW, kH}, d, 0, 0, 60);
  Count(state);
}
BENCHMARK(BM_OursAdditive);

void BM_OursBilinear2x(benchmark::State& state) {
  vk::Page* s = Noise(false, 9);
  vk::Page* d = vk::CreatePage(kW * 2, kH * 2, false, true, true);
  for (auto _ : state) vk::ScaleBilinear(s, vk::Rect{0, 0, kW, kH}, d, vk::Rect{0, 0, kW * 2, kH * 2}, 2.0, 2.0);
  // Counts destination pixels: 1280 x 960 is four times the source.
  state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
// Rated by wall time, not by the CPU time of the calling thread.
BENCHMARK(BM_OursBilinear2x)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
