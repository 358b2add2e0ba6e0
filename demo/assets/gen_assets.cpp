// Draws the demo game's pictures and sounds and writes its settings file: vk_demo_assets OUT_DIR.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "core/text.h"
#include "graphics/page.h"
#include "graphics/png_writer.h"

namespace {

// Draws pictures in memory, synthesises sounds, encodes a short movie and writes a settings file
// into one output directory. A picture starts as a Canvas; Shape asks a distance function how far
// each pixel centre lies from an outline and blends a paint colour through Put, after which Save
// turns the canvas into a PNG. Sounds are vectors of floats that Bell adds notes to and SaveWav
// turns into 16-bit samples, while SaveMovie hands its own pictures and sound to FFmpeg. The
// writers share g_out, which main sets before the first of them runs. Drawing and sound code also
// share the number sequence behind g_seed, so the order of calls in main affects what is drawn.
struct Colour {
  float r = 0, g = 0, b = 0;
};

// Splits 0xRRGGBB into channels that stay on the 0 to 255 scale: 0xc86a58 gives 200, 106, 88.
Colour Hex(uint32_t rgb) { return {float((rgb >> 16) & 255), float((rgb >> 8) & 255), float(rgb & 255)}; }
// Gives a at t = 0 and b at t = 1. t is not clamped here, so a caller whose t can leave that range
// wraps it in Clamp01 first.
Colour Mix(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// A picture being drawn: colour and coverage per pixel, painted over with the "over" rule.
struct Canvas {
  int w, h;
  // Row by row, pixel (x, y) at y * w + x. Colours are not multiplied by their coverage.
  std::vector<Colour> c;
  // Coverage from 0 (clear) to 1 (opaque), indexed like c. A canvas that starts at 1 stays opaque,
  // because Put then works out cover + (1 - cover).
  std::vector<float> a;
  Canvas(int width, int height, float alpha = 0) : w(width), h(height), c(size_t(width) * height), a(size_t(width) * height, alpha) {}

  void Put(int x, int y, Colour col, float cover) {
    // Pixels off the canvas are dropped here, so callers may paint past the edges without clipping
    // first.
    if (x < 0 || y < 0 || x >= w || y >= h || cover <= 0) return;
    cover = Clamp01(cover);
    size_t i = size_t(y) * w + x;
    // The new coverage is what the paint covers plus what still shows through it. Paint of cover
    // 0.5 over a pixel of coverage 0.5 gives 0.75, and the colour becomes two parts paint to one
    // part old. Dividing by na keeps the stored colour unmultiplied, so paint on a clear pixel
    // keeps its full colour and soft edges do not darken.
    float da = a[i], na = cover + da * (1 - cover);
    if (na <= 0) return;
    Colour& d = c[i];
    d.r = (col.r * cover + d.r * da * (1 - cover)) / na;
    d.g = (col.g * cover + d.g * da * (1 - cover)) / na;
    d.b = (col.b * cover + d.b * da * (1 - cover)) / na;
    a[i] = na;
  }
  // Paints every pixel whose signed distance (negative inside) the function gives, with a one-pixel soft edge.
  void Shape(const std::function<float(float, float)>& dist, const std::function<Colour(float, float)>& paint,
             float opacity = 1, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    // A negative right or bottom limit, the default, means the canvas edge. The limits are
    // exclusive and serve to save time: a shape reaching beyond them is cut off, so a caller's box
    // has to leave room for the soft edge.
    if (x1 < 0) x1 = w;
    if (y1 < 0) y1 = h;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        // Distances are taken at pixel centres, so pixel 0 is measured at 0.5.
        float px = x + 0.5f, py = y + 0.5f;
        float d = dist(px, py);
        // Coverage falls from 1 at half a pixel inside the outline, through 0.5 on it, to 0 at
        // half a pixel outside. The paint function is called just for pixels that pass this test.
        if (d < 0.5f) Put(x, y, paint(px, py), opacity * Clamp01(0.5f - d));
      }
  }
};

float Circle(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }
// An approximation: zero on the outline, but scaled by the smaller radius everywhere. With radii
// 34 and 46, a point one pixel beyond the long end gives about 0.74 instead of 1, so the soft edge
// is slightly wider there.
float Ellipse(float x, float y, float cx, float cy, float rx, float ry) {
  float k = std::hypot((x - cx) / rx, (y - cy) / ry);
  return (k - 1) * std::min(rx, ry);
}
// bx, by is the top left corner. The point is folded into one quadrant and measured against a box
// shrunk by r, and taking r off again rounds the corners. For a 10 by 10 box with r = 2 the centre
// gives qx = qy = -3 and a result of -5, the distance to the nearest side.
float RoundBox(float x, float y, float bx, float by, float bw, float bh, float r) {
  float cx = bx + bw / 2, cy = by + bh / 2;
  float qx = std::fabs(x - cx) - bw / 2 + r, qy = std::fabs(y - cy) - bh / 2 + r;
  return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - r;
}
// t is the nearest point along the line from a to b. Clamping it to the ends gives round caps of
// radius r. The two ends must differ, since the squared length is the divisor.
float Segment(float x, float y, float ax, float ay, float bx, float by, float r) {
  float px = x - ax, py = y - ay, vx = bx - ax, vy = by - ay;
  float t = Clamp01((px * vx + py * vy) / (vx * vx + vy * vy));
  return std::hypot(px - vx * t, py - vy * t) - r;
}
// Each edge value is the signed distance to the endless line through two corners. Beyond a corner
// the result is therefore smaller than the true distance, which keeps the tips pointed. No two
// neighbouring corners may coincide, as the edge length is a divisor.
float Triangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
  auto edge = [&](float x0, float y0, float x1, float y1) {
    float ex = x1 - x0, ey = y1 - y0, len = std::hypot(ex, ey);
    return ((x - x0) * ey - (y - y0) * ex) / len;
  };
  float e0 = edge(ax, ay, bx, by), e1 = edge(bx, by, cx, cy), e2 = edge(cx, cy, ax, ay);
  // Inside, all three edges agree in sign whichever way the corners run.
  return std::min(std::max({e0, e1, e2}), std::max({-e0, -e1, -e2}));
}
// The colour is captured by value because the returned function outlives this call.
std::function<Colour(float, float)> Solid(uint32_t rgb) {
  Colour c = Hex(rgb);
  return [c](float, float) { return c; };
}

// A fixed start makes each run draw the same stars and grain. Adding or removing a Random call
// changes whatever is drawn later from the same sequence. SaveMovie sets this same number again,
// so the two must be changed together.
uint32_t g_seed = 20261220;
// The state wraps at 32 bits, which is well defined for unsigned values. Bits 8 to 23 are used
// because the lowest bits of such a generator repeat after short cycles. The result runs from 0 to
// 1 with both ends possible.
float Random() {
  g_seed = g_seed * 1103515245u + 12345u;
  return float((g_seed >> 8) & 0xFFFF) / 65535.0f;
}

// The output directory, without a trailing slash. It must already exist, since fopen creates files
// but not directories.
std::string g_out;

bool Save(const Canvas& cv, const std::string& name, bool with_alpha) {
  vk::Page* page = vk::CreatePage(cv.w, cv.h, false, true, false);
  vk::Page* alpha = with_alpha ? vk::CreatePage(cv.w, cv.h, true, true, false) : nullptr;
  for (int y = 0; y < cv.h; ++y)
    for (int x = 0; x < cv.w; ++x) {
      size_t i = size_t(y) * cv.w + x;
      const Colour& c = cv.c[i];
      auto byte = [](float v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
      // Red goes into the lowest byte, the reverse of the order Hex reads: 0xc86a58 is handed over
      // as 0x586ac8.
      vk::WritePixel(page, x, y, byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16);
      // The alpha page holds the complement of the coverage: an opaque pixel is stored as 0 and a
      // clear one as 255.
      if (alpha) vk::Row(alpha, y)[x] = uint8_t(255 - byte(cv.a[i] * 255));
    }
  vk::PngWriteOptions options;
  options.alpha = alpha;
  std::vector<uint8_t> png = vk::WritePng(page, options);
  // The pages are released after WritePng has run, since options.alpha points at one of them until
  // then.
  vk::FreePage(page, true);
  if (alpha) vk::FreePage(alpha, true);
  std::string path = g_out + "/" + name + ".png";
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && !png.empty() && std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // too, because buffered bytes may reach the disk only at this point.
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "vk_demo_assets: cannot write %s\n", path.c_str());
  return ok;
}

// The title: a moonlit night over mountains and a lake. Without the moon for the opening movie,
// which is then told where the sky shows between the mountains.
Canvas TitleBackground(bool moon = true, std::vector<float>* sky = nullptr) {
  Canvas cv(640, 480, 1);
  const float horizon = 330;
  for (int y = 0; y < cv.h; ++y)
    for (int x = 0; x < cv.w; ++x) {
      Colour col;
      if (y < horizon) {
        float t = y / horizon;
        // Two gradients that meet in the same colour at t = 0.6, row 198, so no step shows between
        // them.
        col = t < 0.6f ? Mix(Hex(0x070b26), Hex(0x2a1d5a), t / 0.6f) : Mix(Hex(0x2a1d5a), Hex(0xc86a58), (t - 0.6f) / 0.4f);
      } else {
        float t = (y - horizon) / (cv.h - horizon);
        // The square root makes the water darken fastest just below the horizon: a quarter of the
        // way down the mix is already at one half.
        col = Mix(Hex(0x3a2450), Hex(0x0a0a1c), std::sqrt(t));
      }
      cv.c[size_t(y) * cv.w + x] = col;
    }
  // Stars, fewer towards the horizon.
  for (int i = 0; i < 260; ++i) {
    // Multiplying two random numbers favours small values, so the stars gather near the top; their
    // average height is a quarter of the range. The calls are made whether or not the moon is
    // drawn, which lets the movie get the same stars from the same seed.
    float x = Random() * 640, y = Random() * Random() * horizon * 0.95f, r = 0.4f + Random() * 1.1f;
    float bright = 0.5f + Random() * 0.5f;
    // The box is wide enough for the largest star, radius 1.5 plus the soft half pixel, and spares
    // a distance call for each of the 307200 pixels per star.
    cv.Shape([=](float px, float py) { return Circle(px, py, x, y, r); }, Solid(0xfff6e0), bright, int(x) - 3, int(y) - 3,
             int(x) + 4, int(y) + 4);
  }
  // The moon with its halo, and its reflection on the water.
  const float mx = 488, my = 108;
  for (int y = 0; moon && y < 330; ++y)
    for (int x = 0; x < 640; ++x) {
      float d = std::hypot(x - mx, y - my);
      // The halo is level at 0.35 up to 40 pixels from the centre, then fades by a factor of e for
      // each further 55: at 95 pixels it is about 0.13. SaveMovie repeats these numbers, so a
      // change here belongs there too.
      cv.Put(x, y, Hex(0xfff0c0), 0.35f * std::exp(-std::max(0.0f, d - 40) / 55.0f));
    }
  if (moon)
    cv.Shape([=](float x, float y) { return Circle(x, y, mx, my, 42); },
           [=](float x, float y) {
             // Shades the disc diagonally: 0 towards the upper left, 0.5 at the centre, 1 towards
             // the lower right.
             float k = Clamp01((x - mx + y - my + 60) / 120);
             Colour c = Mix(Hex(0xfffbe8), Hex(0xf0d890), k);
             float crater = Circle(x, y, mx + 12, my - 8, 9) < 0 || Circle(x, y, mx - 14, my + 12, 6) < 0 ||
                                    Circle(x, y, mx + 6, my + 20, 4) < 0
                                ? 0.12f
                                : 0;
             return Mix(c, Hex(0xc8b070), crater);
           });
  // Two ranges of mountains.
  auto ridge = [](float x, float base, float amp, float f, float ph) {
    // The three weights add up to 1, so a ridge stays within base plus or minus amp: rows 240 to
    // 330 for the far range and 288 to 348 for the near one. A positive sum raises the ridge, as y
    // grows downwards.
    return base - amp * (0.55f * std::sin(x * f + ph) + 0.3f * std::sin(x * f * 2.3f + ph * 1.7f) +
                         0.15f * std::sin(x * f * 5.1f + ph * 0.3f));
  };
  if (sky) sky->assign(size_t(cv.w) * cv.h, 0.0f);
  for (int x = 0; x < 640; ++x) {
    float far = ridge(x, 285, 45, 0.011f, 1.3f), nearr = ridge(x, 318, 30, 0.017f, 4.1f);
    for (int y = 0; y < 331; ++y) {
      float fy = y + 0.5f;
      // The share of the pixel above the far ridge: 1 in open sky, 0 behind the mountains, a
      // fraction along the ridge. Rows this loop does not reach keep the 0 from assign, so the
      // movie's moon does not spill onto the lake.
      if (sky) (*sky)[size_t(y) * cv.w + x] = Clamp01(far - fy + 0.5f);
      if (fy > far) cv.Put(x, y, Mix(Hex(0x4a3470), Hex(0x6a4070), Clamp01((fy - far) / 60)), Clamp01(fy - far));
      // The near range comes after the far one because it has to cover it.
      if (fy > nearr) cv.Put(x, y, Mix(Hex(0x1c1436), Hex(0x2c1a3a), Clamp01((fy - nearr) / 30)), Clamp01(fy - nearr));
    }
  }
  // Moonlight on the lake: broken horizontal strokes under the moon.
  for (int i = 0; i < 70; ++i) {
    // One random number sets depth, width, spread and brightness together. At t = 0 a stroke lies
    // at row 334, within 15 pixels of the moon's column, at brightness 0.65. At t = 1 it lies at
    // row 474, within 45 pixels, half as wide and at 0.1. Squaring t for the row packs the strokes
    // towards the horizon.
    float t = Random();
    float y = horizon + 4 + t * t * 140, half = (8 + Random() * 34) * (1 - 0.5f * t);
    float x = mx + (Random() - 0.5f) * 30 * (1 + 2 * t);
    float bright = 0.55f * (1 - t) + 0.1f;
    cv.Shape([=](float px, float py) { return Segment(px, py, x - half, y, x + half, y, 0.8f); }, Solid(0xffe6b0), bright,
             int(x - half) - 2, int(y) - 2, int(x + half) + 3, int(y) + 3);
  }
  // The near shore.
  for (int x = 0; x < 640; ++x) {
    // The shore line stays between rows 422 and 458. The loop starts a row early, and Put ignores
    // pixels whose coverage comes out as 0.
    float top = 440 + 12 * std::sin(x * 0.02f) + 6 * std::sin(x * 0.061f + 1);
    for (int y = int(top) - 1; y < 480; ++y) cv.Put(x, y, Hex(0x06050e), Clamp01(y + 0.5f - top));
  }
  return cv;
}

// A paper lantern's warm room: plaster wall, pillars, a round window with the moon, tatami.
Canvas RoomBackground() {
  Canvas cv(640, 480, 1);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      Colour col;
      if (y < 340) {
        // The light is 1 at (320, 140) and falls to about 0.37 at a distance of 420 pixels.
        float glow = std::exp(-std::hypot(x - 320.0f, y - 140.0f) / 420.0f);
        col = Mix(Hex(0x5a3a28), Hex(0xe8c898), glow);
      } else {
        float t = (y - 340) / 140.0f;
        col = Mix(Hex(0xb8a860), Hex(0x6a6030), t);
        if ((int(x + (y - 340) * 0.9f * (x - 320) / 320.0f) % 160) < 3) col = Mix(col, Hex(0x3a3010), 0.6f);
        if (std::sin(y * 1.9f) > 0.85f) col = Mix(col, Hex(0xd8c880), 0.15f);
      }
      cv.c[size_t(y) * 640 + x] = col;
    }
  // The border between wall and floor.
  cv.Shape([](float x, float y) { return RoundBox(x, y, -10, 334, 660, 10, 2); }, Solid(0x2a1a10));
  // Round window: night sky, moon, lattice.
  const float wx = 430, wy = 150, wr = 105;
  // A disc ten pixels wider than the window. The sky disc painted over it leaves just a ring as
  // the frame, so the order matters.
  cv.Shape([=](float x, float y) { return Circle(x, y, wx, wy, wr + 10); }, Solid(0x3a2214));
  cv.Shape([=](float x, float y) { return Circle(x, y, wx, wy, wr); },
           [=](float x, float y) { return Mix(Hex(0x101840), Hex(0x3a3070), Clamp01((y - wy + wr) / (2 * wr))); });
  cv.Shape([=](float x, float y) { return Circle(x, y, wx + 35, wy - 40, 24); }, Solid(0xfff4cc));
  for (int i = -2; i <= 2; ++i) {
    float off = i * 42.0f;
    cv.Shape([=](float x, float y) {
      // The larger of two distances is the overlap of two shapes, which cuts each bar off at the
      // round edge of the window.
      return std::max(Segment(x, y, wx + off, wy - wr, wx + off, wy + wr, 2.5f), Circle(x, y, wx, wy, wr));
    }, Solid(0x2a1a10));
    cv.Shape([=](float x, float y) {
      return std::max(Segment(x, y, wx - wr, wy + off, wx + wr, wy + off, 2.5f), Circle(x, y, wx, wy, wr));
    }, Solid(0x2a1a10));
  }
  // Pillars.
  for (float px : {40.0f, 590.0f})
    cv.Shape([=](float x, float y) { return RoundBox(x, y, px, -10, 26, 350, 3); },
             [=](float x, float) { return Mix(Hex(0x4a2c18), Hex(0x7a4a28), Clamp01((x - px) / 26)); });
  // A hanging scroll.
  cv.Shape([](float x, float y) { return RoundBox(x, y, 120, 40, 90, 230, 3); }, Solid(0xf4ecd8));
  cv.Shape([](float x, float y) { return RoundBox(x, y, 112, 34, 106, 10, 4); }, Solid(0x3a2214));
  cv.Shape([](float x, float y) { return RoundBox(x, y, 112, 266, 106, 10, 4); }, Solid(0x3a2214));
  for (int i = 0; i < 4; ++i) {
    float y0 = 70 + i * 48;
    cv.Shape([=](float x, float y) { return Segment(x, y, 150, y0, 180, y0 + 20, 3 - i * 0.4f); }, Solid(0x202020), 0.8f);
  }
  // A paper lantern.
  cv.Shape([](float x, float y) { return Ellipse(x, y, 290, 230, 34, 46); },
           [](float x, float y) { return Mix(Hex(0xfff0b0), Hex(0xe06030), Clamp01(std::hypot(x - 290, y - 225) / 50)); });
  for (int i = -3; i <= 3; ++i)
    cv.Shape([=](float x, float y) { return std::max(std::fabs(y - (230 + i * 12.0f)) - 0.8f, Ellipse(x, y, 290, 230, 34, 46)); },
             Solid(0x8a3a20), 0.5f);
  cv.Shape([](float x, float y) { return RoundBox(x, y, 276, 180, 28, 8, 2); }, Solid(0x201010));
  cv.Shape([](float x, float y) { return RoundBox(x, y, 276, 272, 28, 8, 2); }, Solid(0x201010));
  return cv;
}

// Mike, the calico cat who runs the parlour.
Canvas Cat() {
  // The canvas starts clear and later shapes cover earlier ones, so the parts are drawn from back
  // to front. The paint functions may capture the fur colours by reference because Shape finishes
  // with them before it returns.
  Canvas cv(200, 230);
  const Colour fur = Hex(0xfaf4ea), orange = Hex(0xe8903a), black = Hex(0x2a2420);
  // Tail, body, head.
  cv.Shape([](float x, float y) { return Segment(x, y, 150, 200, 185, 120, 11); }, [&](float, float y) {
    return y < 150 ? black : orange;
  });
  cv.Shape([](float x, float y) { return Ellipse(x, y, 100, 180, 62, 48); }, [&](float, float) { return fur; });
  cv.Shape([](float x, float y) { return Ellipse(x, y, 100, 95, 70, 60); }, [&](float x, float y) {
    // The patches are chosen by colour within the head's own paint, so they cannot spill over its
    // outline.
    if (Circle(x, y, 58, 62, 34) < 0) return orange;
    if (Circle(x, y, 150, 70, 28) < 0) return black;
    return fur;
  });
  // Ears with pink insides.
  cv.Shape([](float x, float y) { return Triangle(x, y, 38, 70, 52, 10, 88, 44); }, [&](float, float) { return orange; });
  cv.Shape([](float x, float y) { return Triangle(x, y, 162, 70, 148, 10, 112, 44); }, [&](float, float) { return black; });
  cv.Shape([](float x, float y) { return Triangle(x, y, 50, 58, 56, 26, 78, 46); }, Solid(0xf0a0a8));
  cv.Shape([](float x, float y) { return Triangle(x, y, 150, 58, 144, 26, 122, 46); }, Solid(0xf0a0a8));
  // Face: closed smiling eyes, nose, mouth, blush, whiskers.
  for (float ex : {72.0f, 128.0f})
    cv.Shape([=](float x, float y) {
      // The absolute value turns the circle into a ring 4.4 pixels thick. Above row 100 the second
      // term is positive and wins, which removes the upper half and leaves a curved stroke.
      return std::max(std::fabs(Circle(x, y, ex, 100, 11)) - 2.2f, y < 100 ? 100.0f - y : -1.0f);
    }, Solid(0x2a2018));
  cv.Shape([](float x, float y) { return Triangle(x, y, 93, 110, 107, 110, 100, 118); }, Solid(0xe07080));
  for (float mx : {92.0f, 108.0f})
    cv.Shape([=](float x, float y) {
      // Two lower half rings of radius 8, centred on 92 and 108, meet at x = 100 directly under
      // the nose.
      return std::max(std::fabs(Circle(x, y, mx, 118, 8)) - 1.5f, y < 118 ? 118.0f - y : -1.0f);
    }, Solid(0x2a2018));
  for (float bx : {56.0f, 144.0f}) cv.Shape([=](float x, float y) { return Ellipse(x, y, bx, 118, 12, 7); }, Solid(0xf08898), 0.55f);
  for (int i = -1; i <= 1; ++i) {
    cv.Shape([=](float x, float y) { return Segment(x, y, 60, 124 + i * 7.0f, 14, 116 + i * 12.0f, 0.9f); }, Solid(0x6a6058));
    cv.Shape([=](float x, float y) { return Segment(x, y, 140, 124 + i * 7.0f, 186, 116 + i * 12.0f, 0.9f); }, Solid(0x6a6058));
  }
  // Paws holding a tile.
  cv.Shape([](float x, float y) { return RoundBox(x, y, 84, 150, 32, 44, 5); }, Solid(0xfffcf0));
  cv.Shape([](float x, float y) { return RoundBox(x, y, 84, 186, 32, 8, 3); }, Solid(0x2a8a5a));
  cv.Shape([](float x, float y) { return Circle(x, y, 100, 168, 8); }, Solid(0xd02020));
  // The paws are painted after the tile so that they overlap its sides.
  for (float px : {78.0f, 122.0f}) cv.Shape([=](float x, float y) { return Ellipse(x, y, px, 176, 14, 11); }, [&](float, float) { return fur; });
  return cv;
}

Canvas Petal() {
  Canvas cv(28, 28);
  cv.Shape([](float x, float y) {
    float body = Ellipse(x, y, 14, 15, 9, 12);
    // Negating a circle's distance makes its inside count as outside, so the larger value below
    // bites a notch out of the petal's top.
    float notch = -Circle(x, y, 14, 2.5f, 4);
    return std::max(body, notch);
  }, [](float x, float y) { return Mix(Hex(0xffe4ee), Hex(0xf48cb0), Clamp01(std::hypot(x - 14, y - 24) < 20 ? (24 - y) / 20 : 0)); });
  return cv;
}

Canvas Glow() {
  Canvas cv(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Scaled so that the circle touching the canvas sides is at 1. Coverage reaches 0 there and
      // the corners stay clear. Halfway out it is 0.5 * 0.5 * 0.8 = 0.2.
      float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32) / 32;
      cv.Put(x, y, Mix(Hex(0xfffff0), Hex(0xffd070), Clamp01(d * 2)), Clamp01(1 - d) * Clamp01(1 - d) * (d < 0.12f ? 1 : 0.8f));
    }
  return cv;
}

Canvas TableBackground() {
  Canvas cv(640, 480, 1);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      float d = std::hypot((x - 320) / 400.0f, (y - 240) / 330.0f);
      Colour col = Mix(Hex(0x2a8a50), Hex(0x0e3a24), Clamp01(d));
      // The same offset of up to 5 either way goes to the three channels, so the felt varies in
      // brightness and not in hue. One number is drawn per pixel, including those the frame
      // replaces below.
      float n = (Random() - 0.5f) * 10;
      col.r += n; col.g += n; col.b += n;
      cv.c[size_t(y) * 640 + x] = col;
    }
  // The wooden frame.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      // The distance to the nearest side. The outer 18 pixels become wood, with a light rim below
      // 2 and a dark line above 15 where the wood meets the felt.
      float edge = std::min({float(x), float(y), 639.0f - x, 479.0f - y});
      if (edge < 18) {
        float grain = 0.5f + 0.5f * std::sin((x + y) * 0.15f + std::sin(y * 0.05f) * 3);
        Colour wood = Mix(Hex(0x5a3018), Hex(0x8a5030), grain);
        if (edge > 15) wood = Mix(wood, Hex(0x1a0c04), 0.6f);
        if (edge < 2) wood = Mix(wood, Hex(0xc08050), 0.4f);
        cv.c[size_t(y) * 640 + x] = wood;
      }
    }
  return cv;
}

// The shapes within a tile leave the last two columns and rows to the shadow, so the body is 38 by
// 54 and its middle column is 19.
const int kTileW = 40, kTileH = 56;

// A standing tile: green back showing below an ivory face.
Canvas TileFace() {
  Canvas cv(kTileW, kTileH);
  // The shadow is the tile's shape moved right and down at half opacity, painted first so that
  // just its right and lower edges show. The ivory face painted last is 7 pixels shorter than the
  // green body, which leaves the green strip at the bottom.
  cv.Shape([](float x, float y) { return RoundBox(x, y, 1, 3, kTileW - 2, kTileH - 3, 5); }, Solid(0x0a3a1a), 0.5f);
  cv.Shape([](float x, float y) { return RoundBox(x, y, 0, 0, kTileW - 2, kTileH - 2, 5); },
           [](float, float y) { return Mix(Hex(0x34a86a), Hex(0x1a6a3a), Clamp01((y - 40) / 14)); });
  cv.Shape([](float x, float y) { return RoundBox(x, y, 0, 0, kTileW - 2, kTileH - 9, 5); },
           [](float x, float y) { return Mix(Hex(0xfffdf4), Hex(0xe8dcc0), Clamp01((x + y) / 90)); });
  return cv;
}

Canvas TileBack() {
  Canvas cv(kTileW, kTileH);
  cv.Shape([](float x, float y) { return RoundBox(x, y, 1, 3, kTileW - 2, kTileH - 3, 5); }, Solid(0x0a3a1a), 0.5f);
  // The body has the same size and place as in TileFace, so face and back can be exchanged without
  // a shift in outline.
  cv.Shape([](float x, float y) { return RoundBox(x, y, 0, 0, kTileW - 2, kTileH - 2, 5); },
           [](float x, float y) { return Mix(Hex(0x3ab870), Hex(0x1a6a3a), Clamp01((x + y) / 90)); });
  cv.Shape([](float x, float y) { return RoundBox(x, y, 0, 45, kTileW - 2, 9, 3); }, Solid(0xf0e8d0));
  return cv;
}

// Circles: the classic layouts of one to nine dots.
Canvas DotsTile(int n) {
  Canvas cv = TileFace();
  // The middle of the 38 by 47 ivory face, not of the whole tile picture.
  const float cx = 19, cy = 23;
  struct P { float x, y; int c; };  // c: 0 blue, 1 green, 2 red
  std::vector<P> pts;
  const float L = 10, R = 28, T = 9, B = 37, M = 23;
  switch (n) {
    case 1: pts = {{cx, cy, 2}}; break;
    case 2: pts = {{cx, 12, 1}, {cx, 34, 0}}; break;
    case 3: pts = {{L, T, 0}, {cx, cy, 2}, {R, B, 1}}; break;
    case 4: pts = {{L, T, 0}, {R, T, 1}, {L, B, 1}, {R, B, 0}}; break;
    case 5: pts = {{L, T, 0}, {R, T, 1}, {cx, cy, 2}, {L, B, 1}, {R, B, 0}}; break;
    case 6: pts = {{L, T, 1}, {R, T, 1}, {L, M, 2}, {R, M, 2}, {L, B, 2}, {R, B, 2}}; break;
    case 7: pts = {{9, 7, 1}, {cx, 12, 1}, {29, 17, 1}, {L, 27, 2}, {R, 27, 2}, {L, 38, 2}, {R, 38, 2}}; break;
    case 8: pts = {{L, 7, 0}, {R, 7, 0}, {L, 17, 0}, {R, 17, 0}, {L, 28, 0}, {R, 28, 0}, {L, 38, 0}, {R, 38, 0}}; break;
    // Nine dots in a grid at x 9, 19, 29 and y 9, 23, 37, with blue, red and green rows from the
    // top. Any number outside 1 to 8 ends here as well.
    default:
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) pts.push_back({9.0f + c * 10, 9.0f + r * 14, r == 1 ? 2 : (r == 0 ? 0 : 1)});
  }
  const uint32_t colours[] = {0x2040a0, 0x208040, 0xc02020};
  // The radius follows the closest spacing. Six dots stand 14 pixels apart in a column, which
  // leaves room for a diameter of 13; eight and nine come as close as 10, so they get 9.2.
  float r = n == 1 ? 12 : (n <= 6 ? 6.5f : 4.6f);
  for (const P& p : pts) {
    Colour col = Hex(colours[p.c]);
    cv.Shape([=](float x, float y) { return Circle(x, y, p.x, p.y, r); }, [=](float, float) { return col; });
    cv.Shape([=](float x, float y) { return std::fabs(Circle(x, y, p.x, p.y, r * 0.55f)) - 0.9f; }, Solid(0xfff8e8));
    cv.Shape([=](float x, float y) { return Circle(x, y, p.x, p.y, r * 0.22f); }, [=](float, float) { return col; });
  }
  return cv;
}

// Bamboo: sticks with joints; the one of bamboo is a small bird.
Canvas BambooTile(int n) {
  Canvas cv = TileFace();
  auto stick = [&](float x, float y0, float y1, uint32_t rgb) {
    Colour col = Hex(rgb);
    // The ends are drawn in by 2, but the round caps reach out 2.6, so sticks stacked by column
    // just touch.
    cv.Shape([=](float px, float py) { return Segment(px, py, x, y0 + 2, x, y1 - 2, 2.6f); }, [=](float, float) { return col; });
    float mid = (y0 + y1) / 2;
    cv.Shape([=](float px, float py) { return Segment(px, py, x - 2.5f, mid, x + 2.5f, mid, 1.0f); }, Solid(0xfff8e8), 0.8f);
  };
  if (n == 1) {
    cv.Shape([](float x, float y) { return Ellipse(x, y, 19, 26, 10, 13); }, Solid(0x208040));
    cv.Shape([](float x, float y) { return Circle(x, y, 19, 12, 6); }, Solid(0xc02020));
    cv.Shape([](float x, float y) { return Triangle(x, y, 24, 11, 31, 13, 24, 15); }, Solid(0xe0a020));
    cv.Shape([](float x, float y) { return Circle(x, y, 20, 11, 1.3f); }, Solid(0x101010));
    cv.Shape([](float x, float y) { return Triangle(x, y, 12, 34, 19, 38, 8, 44); }, Solid(0x2040a0));
    cv.Shape([](float x, float y) { return Triangle(x, y, 26, 34, 19, 38, 30, 44); }, Solid(0x2040a0));
    return cv;
  }
  const uint32_t g = 0x208040, red = 0xc02020, b = 0x2040a0;
  auto column = [&](float x, int count, uint32_t rgb) {
    // The rows from 5 to 42 are shared out evenly: two sticks get 18.5 pixels each, three about
    // 12.3.
    float top = 5, bottom = 42, h = (bottom - top) / count;
    for (int i = 0; i < count; ++i) stick(x, top + i * h, top + (i + 1) * h, rgb);
  };
  switch (n) {
    case 2: column(19, 2, g); break;
    case 3: column(19, 1, g); column(11, 1, g); column(27, 1, g);
      cv.Shape([](float x, float y) { return RoundBox(x, y, 4, 26, 32, 20, 2); }, Solid(0xfffdf4));
      column(11, 2, g); column(27, 2, g); break;
    case 4: column(11, 2, g); column(27, 2, b); break;
    case 5: column(9, 2, g); column(29, 2, b); column(19, 1, red); break;
    case 6: column(8, 2, g); column(19, 2, g); column(30, 2, b); break;
    case 7: column(19, 3, red);
      cv.Shape([](float x, float y) { return RoundBox(x, y, 4, 17, 32, 28, 2); }, Solid(0xfffdf4));
      stick(19, 5, 17, red);
      column(8, 2, g); column(19, 2, b); column(30, 2, g);
      // Ivory is painted over the tops of the three columns just drawn to clear a band for the
      // single red stick. The stick has to come after it or it would be hidden.
      cv.Shape([](float x, float y) { return RoundBox(x, y, 4, 5, 32, 12, 2); }, Solid(0xfffdf4));
      stick(19, 4, 16, red); break;
    case 8: column(6, 2, g); column(14, 2, b); column(24, 2, b); column(32, 2, g); break;
    default: column(8, 3, g); column(19, 3, red); column(30, 3, b);
  }
  return cv;
}

Canvas Panel(int w, int h, uint32_t rgb, float opacity) {
  Canvas cv(w, h);
  cv.Shape([=](float x, float y) { return RoundBox(x, y, 0, 0, w, h, 14); },
           [=](float, float y) { return Mix(Hex(rgb), Hex(0x000000), Clamp01(y / h) * 0.5f); }, opacity);
  // The absolute distance less 1 gives a line two pixels thick, set four pixels in from the edge.
  // Its 0.9 adds to the coverage of the fill: over a panel of 0.82 the line ends at 0.9 + 0.82 *
  // 0.1 = 0.982.
  cv.Shape([=](float x, float y) { return std::fabs(RoundBox(x, y, 4, 4, w - 8, h - 8, 11)) - 1; }, Solid(0xf0d8a0), 0.9f);
  return cv;
}

Canvas ClickMark() {
  Canvas cv(20, 20);
  cv.Shape([](float x, float y) { return Triangle(x, y, 3, 5, 17, 5, 10, 16); }, Solid(0xffe8a0));
  return cv;
}

// Sounds: 16-bit mono PCM.
bool SaveWav(const std::string& name, const std::vector<float>& samples, int rate) {
  std::vector<uint8_t> out;
  // Bytes are pushed lowest first, as WAV requires, whatever the byte order of the machine.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
  auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  uint32_t data = uint32_t(samples.size() * 2);
  // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
  // data chunk's head make 36, plus the samples.
  tag("RIFF"); u32(36 + data); tag("WAVE");
  tag("fmt "); u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
  tag("data"); u32(data);
  // Overlapping notes can add up past 1, so samples are clamped before scaling. A sample of -0.5
  // becomes -15000, which is stored as 0xC568.
  for (float s : samples) u16(uint16_t(int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 30000))));
  std::string path = g_out + "/" + name + ".wav";
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "vk_demo_assets: cannot write %s\n", path.c_str());
  return ok;
}

const float kPi = 3.14159265f;

void Bell(std::vector<float>& out, int rate, float start_s, float freq, float len_s, float vol) {
  size_t first = size_t(start_s * rate), n = size_t(len_s * rate);
  // The buffer grows when a note runs past its end and is never shortened. Notes are added to what
  // is there, so they may overlap and come in any order.
  if (out.size() < first + n) out.resize(first + n);
  for (size_t i = 0; i < n; ++i) {
    float t = float(i) / rate;
    // The decay is tied to the note's length, so a note of any length ends at about 4 percent of
    // its level. The second factor rises over the first 5 milliseconds, which avoids a click at
    // the start.
    float env = std::exp(-t * 3.2f / len_s) * std::min(1.0f, t * 200);
    float v = std::sin(2 * kPi * freq * t) + 0.35f * std::sin(2 * kPi * freq * 2.01f * t) + 0.12f * std::sin(2 * kPi * freq * 3.98f * t);
    out[first + i] += vol * env * v;
  }
}

std::vector<float> Chime(int rate) {
  std::vector<float> s;
  Bell(s, rate, 0.0f, 1318.5f, 0.9f, 0.30f);
  Bell(s, rate, 0.08f, 1975.5f, 0.9f, 0.22f);
  return s;
}

std::vector<float> Clack(int rate) {
  std::vector<float> s(size_t(rate * 0.08f));
  for (size_t i = 0; i < s.size(); ++i) {
    float t = float(i) / rate;
    // The noise takes numbers from the shared sequence, so the sound depends on how many were
    // drawn before it.
    s[i] = 0.5f * std::exp(-t * 90) * (std::sin(2 * kPi * 2100 * t) + 0.6f * (Random() - 0.5f));
  }
  return s;
}

// A quiet pentatonic tune over a drone, eight bars, made to loop.
std::vector<float> Music(int rate) {
  const float beat = 0.42f;
  // Semitones above the 293.66 Hz base, one entry per beat; -1 is a rest. The 32 entries make
  // eight bars of four beats, 13.44 seconds.
  const int melody[] = {9, 12, 14, 16, 14, 12, 9, -1, 7, 9, 12, 9, 7, 4, 7, -1,
                        9, 12, 14, 19, 16, 14, 12, 14, 16, 14, 12, 9, 7, 9, 12, -1};
  const int n = sizeof melody / sizeof melody[0];
  std::vector<float> s(size_t(n * beat * rate));
  auto hz = [](int semis) { return 293.66f * std::pow(2.0f, semis / 12.0f); };
  for (int i = 0; i < n; ++i)
    if (melody[i] >= 0) Bell(s, rate, i * beat, hz(melody[i]), beat * 2.2f, 0.16f);
  for (int bar = 0; bar < n / 4; ++bar) {
    // Bars alternate between a root an octave below the base and one five semitones below it.
    // Seven semitones higher, a second and quieter note joins halfway through the bar.
    int root = (bar % 4 == 1 || bar % 4 == 3) ? -5 : -12;
    Bell(s, rate, bar * 4 * beat, hz(root), 4 * beat * 1.1f, 0.12f);
    Bell(s, rate, bar * 4 * beat + 2 * beat, hz(root + 7), 2 * beat * 1.2f, 0.06f);
  }
  // Fold the tail of the last notes back onto the start so that the loop has no seam.
  size_t loop = size_t(n * beat * rate);
  // The longest tail is that of the last drone notes, 0.4 of a beat, so the index stays well
  // within the start of the loop.
  for (size_t i = loop; i < s.size(); ++i) s[i - loop] += s[i];
  s.resize(loop);
  return s;
}

// The opening movie: the night over the lake comes out of the dark while the moon climbs to its
// place, with two chimes. MPEG-1 video and MPEG audio layer II in an MPEG system stream, which
// Debian's FFmpeg both encodes and decodes.
bool EncodeFrame(AVFormatContext* oc, AVCodecContext* c, AVStream* st, AVFrame* f) {
  // A null frame tells the encoder that no more input follows and starts the flush.
  if (avcodec_send_frame(c, f) < 0) return false;
  AVPacket* p = av_packet_alloc();
  int r;
  // One frame may yield no packet or several, so the encoder is drained until it has nothing more
  // to give.
  while ((r = avcodec_receive_packet(c, p)) == 0) {
    // The encoder counts in its own time base, but writing the header may have given the stream
    // another one.
    av_packet_rescale_ts(p, c->time_base, st->time_base);
    p->stream_index = st->index;
    // A failed write leaves r at 0, which the return below counts as failure.
    if (av_interleaved_write_frame(oc, p) < 0) break;
  }
  av_packet_free(&p);
  // EAGAIN means that the encoder wants more input and EOF that the flush is complete. Both are
  // normal ends of the loop.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF;
}

bool SaveMovie(const std::string& name) {
  const int w = 640, h = 480, fps = 25, frames = 3 * fps, rate = 44100;
  std::string path = g_out + "/" + name + ".mpg";
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* oc = nullptr;
  const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_MP2);
  if (!vc || !ac || avformat_alloc_output_context2(&oc, nullptr, "mpeg", path.c_str()) < 0 || !oc) {
    std::fprintf(stderr, "vk_demo_assets: FFmpeg cannot write MPEG-1 movies\n");
    return false;
  }
  AVStream* vs = avformat_new_stream(oc, nullptr);
  AVCodecContext* v = avcodec_alloc_context3(vc);
  v->width = w;
  v->height = h;
  // With a time base of one picture, a frame's timestamp is simply its index.
  v->time_base = AVRational{1, fps};
  v->framerate = AVRational{fps, 1};
  v->pix_fmt = AV_PIX_FMT_YUV420P;
  v->gop_size = 12;
  // Without B-frames the pictures leave the encoder in the order they are shown.
  v->max_b_frames = 0;
  v->bit_rate = 2500000;
  // The parameters are copied after the encoder is opened, because opening it fills some of them
  // in. From here on ok guards each step, so a failure skips the rest and still reaches the
  // release code at the end.
  bool ok = avcodec_open2(v, vc, nullptr) >= 0 && avcodec_parameters_from_context(vs->codecpar, v) >= 0;
  vs->time_base = v->time_base;
  AVStream* as = avformat_new_stream(oc, nullptr);
  AVCodecContext* a = avcodec_alloc_context3(ac);
  // Interleaved 16-bit samples: left and right alternate in the single plane data[0], which the
  // sound loop below relies on.
  a->sample_fmt = AV_SAMPLE_FMT_S16;
  a->sample_rate = rate;
  av_channel_layout_default(&a->ch_layout, 2);
  a->bit_rate = 160000;
  a->time_base = AVRational{1, rate};
  ok = ok && avcodec_open2(a, ac, nullptr) >= 0 && avcodec_parameters_from_context(as->codecpar, a) >= 0;
  as->time_base = a->time_base;
  ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(oc, nullptr) >= 0;

  AVFrame* vf = av_frame_alloc();
  vf->format = v->pix_fmt;
  vf->width = w;
  vf->height = h;
  ok = ok && av_frame_get_buffer(vf, 0) >= 0;
  AVFrame* af = av_frame_alloc();
  // Layer II takes 1152 samples per frame. The fallback also covers a frame size still at 0
  // because the encoder did not open.
  const int chunk = a->frame_size > 0 ? a->frame_size : 1152;
  af->format = a->sample_fmt;
  af->nb_samples = chunk;
  av_channel_layout_copy(&af->ch_layout, &a->ch_layout);
  af->sample_rate = rate;
  ok = ok && av_frame_get_buffer(af, 0) >= 0;

  // The night without its moon, and the moon apart, so that it can rise over the mountains.
  std::vector<float> sky;
  // By now the title, the table and the clack have moved the sequence on. The match holds as long
  // as the title is the first thing in main to draw random numbers.
  g_seed = 20261220;  // the same stars as on the title
  Canvas night = TitleBackground(false, &sky);
  std::vector<float> sound;
  Bell(sound, rate, 0.3f, 1318.5f, 1.4f, 0.25f);
  Bell(sound, rate, 1.6f, 1975.5f, 1.4f, 0.20f);
  // The last block starts before the end of the sound but still reads a full chunk, so one chunk
  // of silence is added. With 132300 samples and blocks of 1152, the last starts at 131328 and
  // reads up to 132480.
  sound.resize(size_t(frames) * rate / fps + chunk, 0.0f);
  int64_t sample = 0, total = int64_t(frames) * rate / fps;
  std::vector<Colour> pic(size_t(w) * h);
  for (int i = 0; ok && i < frames; ++i) {
    float t = float(i) / (frames - 1);
    float light = Clamp01(t * 1.6f);
    // The moon starts at row 308 and reaches row 108, its place on the title, at t = 0.8. The
    // square root makes it rise quickly and then settle: at t = 0.2 it is already halfway, at row
    // 208.
    float my = 108 + 200 * (1 - std::sqrt(Clamp01(t * 1.25f)));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        size_t k = size_t(y) * w + x;
        Colour c = night.c[k];
        // The moon stays behind the mountains: it is drawn only above their ridge.
        if (sky[k] > 0) {
          float d = std::hypot(x - 488.0f, y - my);
          float glow = 0.35f * std::exp(-std::max(0.0f, d - 40) / 55.0f);
          // Halo and disc use the title's colours, radius and shading, without the craters.
          // Multiplying by the sky share hides the moon behind the ridge with a soft edge.
          c = Mix(c, Hex(0xfff0c0), glow * sky[k]);
          if (d < 42.5f)
            c = Mix(c, Mix(Hex(0xfffbe8), Hex(0xf0d890), Clamp01((x - 488.0f + y - my + 60) / 120)),
                    Clamp01(42.5f - d) * sky[k]);
        }
        // The fade goes into a separate picture because night is the untouched source for each
        // frame.
        pic[k] = {c.r * light, c.g * light, c.b * light};
      }
    // The encoder may still hold a reference to the last picture's buffer. This call makes a fresh
    // copy in that case, so that drawing does not alter a picture already handed over.
    ok = av_frame_make_writable(vf) >= 0;
    for (int y = 0; ok && y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Colour& c = pic[size_t(y) * w + x];
        // Converts to the video range, where black is 16 and white 235. The extra 0.5 makes the
        // cut to an integer round to nearest. Rows are found through linesize, which may be larger
        // than the width.
        vf->data[0][y * vf->linesize[0] + x] = uint8_t(std::clamp(int(16.5f + 0.257f * c.r + 0.504f * c.g + 0.098f * c.b), 16, 235));
      }
    for (int y = 0; ok && y < h / 2; ++y)
      for (int x = 0; x < w / 2; ++x) {
        // Colour is stored at half size in both directions, taking the top left pixel of each 2 by
        // 2 block. In both formulas the factors cancel for greys, which give 128.
        Colour c = pic[size_t(2 * y) * w + 2 * x];
        vf->data[1][y * vf->linesize[1] + x] = uint8_t(std::clamp(int(128.5f - 0.148f * c.r - 0.291f * c.g + 0.439f * c.b), 16, 240));
        vf->data[2][y * vf->linesize[2] + x] = uint8_t(std::clamp(int(128.5f + 0.439f * c.r - 0.368f * c.g - 0.071f * c.b), 16, 240));
      }
    vf->pts = i;
    ok = ok && EncodeFrame(oc, v, vs, vf);
    // The sound up to the end of this picture.
    int64_t until = int64_t(i + 1) * rate / fps;
    // Each picture lasts 1764 samples, so one or two blocks of 1152 follow it. The sound keeps
    // just ahead of the picture and the two streams stay close together in the file.
    while (ok && sample < until && sample < total) {
      ok = av_frame_make_writable(af) >= 0;
      auto* out = reinterpret_cast<int16_t*>(af->data[0]);
      for (int k = 0; k < chunk; ++k) {
        int16_t val = int16_t(std::lround(std::clamp(sound[size_t(sample + k)], -1.0f, 1.0f) * 30000));
        out[2 * k] = out[2 * k + 1] = val;
      }
      // The audio time base is one sample, so the timestamp is the number of samples sent before
      // this block.
      af->pts = sample;
      sample += chunk;
      ok = ok && EncodeFrame(oc, a, as, af);
    }
  }
  // Both encoders are flushed before the trailer, so that packets they still hold get into the
  // file.
  ok = ok && EncodeFrame(oc, v, vs, nullptr) && EncodeFrame(oc, a, as, nullptr);
  ok = ok && av_write_trailer(oc) >= 0;
  av_frame_free(&vf);
  av_frame_free(&af);
  avcodec_free_context(&v);
  avcodec_free_context(&a);
  // Freeing the context releases the streams but does not close the output file, so that happens
  // first.
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  if (!ok) std::fprintf(stderr, "vk_demo_assets: cannot write %s\n", path.c_str());
  return ok;
}

bool WriteSettings() {
  const char* utf8 =
      "// Settings of the demo game: the window title, screen size and the user settings' place.\n"
      "TITLEBAR 月夜の麻雀荘|-|Velkan|Demo\n"
      "APPNAME 月夜の麻雀荘\n"
      "VERSION Velkan|デモ|1.1\n"
      "COPYRIGHT Copyright|(C)|Velkan|for|Linux|の開発者\n"
      "CLIENT_WIDTH 640\n"
      "CLIENT_HEIGHT 480\n"
      "REG_GLOBAL VELKAN_DEMO\n"
      "REG_LOCAL TSUKIYO\n"
      "MAX_FPS 60\n";
  bool ok = true;
  // The settings are converted from UTF-8 to code page 932. If ok comes back false, the write
  // below is skipped and the run counts as failed.
  std::string text = vk::Utf8ToCp932(utf8, &ok);
  std::string path = g_out + "/velkan.env";
  FILE* f = std::fopen(path.c_str(), "wb");
  ok = ok && f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "vk_demo_assets: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vk_demo_assets OUT_DIR\n");
    return 2;
  }
  g_out = argv[1];
  bool ok = WriteSettings();
  // The call stands to the left of && ok so that it runs even after an earlier failure. One run
  // thus reports each file it could not write, and the exit code is 1 if there was any.
  ok = Save(TitleBackground(), "title_bg", false) && ok;
  ok = Save(RoomBackground(), "room_bg", false) && ok;
  ok = Save(TableBackground(), "table_bg", false) && ok;
  ok = Save(Cat(), "mike", true) && ok;
  ok = Save(Petal(), "petal", true) && ok;
  ok = Save(Glow(), "glow", true) && ok;
  ok = Save(TileFace(), "tile_face", true) && ok;
  ok = Save(TileBack(), "tile_back", true) && ok;
  for (int n = 1; n <= 9; ++n) {
    ok = Save(DotsTile(n), "tile_p" + std::to_string(n), true) && ok;
    ok = Save(BambooTile(n), "tile_s" + std::to_string(n), true) && ok;
  }
  ok = Save(Panel(600, 132, 0x182048, 0.82f), "msgwin", true) && ok;
  ok = Save(Panel(560, 150, 0x101828, 0.78f), "scorewin", true) && ok;
  ok = Save(ClickMark(), "click", true) && ok;
  ok = SaveWav("chime", Chime(22050), 22050) && ok;
  ok = SaveWav("clack", Clack(22050), 22050) && ok;
  ok = SaveWav("bgm", Music(22050), 22050) && ok;
  // SaveMovie restarts the shared number sequence, so a drawing added after it would begin with
  // the title's numbers again.
  ok = SaveMovie("opening") && ok;
  return ok ? 0 : 1;
}
