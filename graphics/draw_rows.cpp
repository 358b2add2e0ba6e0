// Row kernels: SSE2 and AVX2 forms of the byte blends, chosen once from the processor's features.
#include "graphics/draw_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VK_X86 1
#endif

namespace vk {
namespace {

void UniformPlain(const uint8_t* s, uint8_t* d, size_t n, int t) {
  const unsigned a = unsigned(t + 1), b = unsigned(256 - t);
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t((a * d[i] + b * s[i]) >> 8);
}
void WeightedPlain(const uint8_t* s, const uint16_t* w, uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t((s[i] * (257u - w[i]) + d[i] * unsigned(w[i])) >> 8);
}
void AdditivePlain(const uint8_t* s, uint8_t* d, size_t n, int k) {
  for (size_t i = 0; i < n; ++i) {
    unsigned v = d[i] + ((unsigned(k) * s[i]) >> 8);
    d[i] = uint8_t(v > 255 ? 255 : v);
  }
}
void FillBlendPlain(const uint16_t* p, uint8_t* d, size_t n, int w) {
  for (size_t i = 0; i < n; ++i) d[i] = uint8_t((p[i] + unsigned(w) * d[i]) >> 8);
}

#ifdef VK_X86
// All products fit 16 bits: a * d + b * s <= 257 * 255 = 65535.
void UniformSse2(const uint8_t* s, uint8_t* d, size_t n, int t) {
  const __m128i a = _mm_set1_epi16(short(t + 1)), b = _mm_set1_epi16(short(256 - t)), z = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i lo =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, z), a), _mm_mullo_epi16(_mm_unpacklo_epi8(vs, z), b));
    __m128i hi =
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, z), a), _mm_mullo_epi16(_mm_unpackhi_epi8(vs, z), b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
  UniformPlain(s + i, d + i, n - i, t);
}

void WeightedSse2(const uint8_t* s, const uint16_t* w, uint8_t* d, size_t n) {
  const __m128i z = _mm_setzero_si128(), k257 = _mm_set1_epi16(257);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i));
    __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 8));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vd, z), w0),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vs, z), _mm_sub_epi16(k257, w0)));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vd, z), w1),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vs, z), _mm_sub_epi16(k257, w1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
  }
  WeightedPlain(s + i, w + i, d + i, n - i);
}

void AdditiveSse2(const uint8_t* s, uint8_t* d, size_t n, int k) {
  const __m128i z = _mm_setzero_si128(), vk = _mm_set1_epi16(short(k));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i vd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(vs, z), vk), 8);
    __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(vs, z), vk), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_adds_epu8(vd, _mm_packus_epi16(lo, hi)));
  }
  AdditivePlain(s + i, d + i, n - i, k);
}

__attribute__((target("avx2"))) void UniformAvx2(const uint8_t* s, uint8_t* d, size_t n, int t) {
  const __m256i a = _mm256_set1_epi16(short(t + 1)), b = _mm256_set1_epi16(short(256 - t)), z = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vd, z), a),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(vs, z), b));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vd, z), a),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(vs, z), b));
    // unpack and pack both work within 128-bit lanes, so the byte order comes back as it was.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
  UniformSse2(s + i, d + i, n - i, t);
}

__attribute__((target("avx2"))) void WeightedAvx2(const uint8_t* s, const uint16_t* w, uint8_t* d, size_t n) {
  const __m256i k257 = _mm256_set1_epi16(257);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    // Widen in order (no lane interleaving) so the weights line up with the bytes.
    __m256i s0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    __m256i s1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16)));
    __m256i d0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)));
    __m256i d1 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 16)));
    __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i));
    __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 16));
    __m256i r0 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(d0, w0), _mm256_mullo_epi16(s0, _mm256_sub_epi16(k257, w0))), 8);
    __m256i r1 = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(d1, w1), _mm256_mullo_epi16(s1, _mm256_sub_epi16(k257, w1))), 8);
    __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), packed);
  }
  WeightedSse2(s + i, w + i, d + i, n - i);
}

__attribute__((target("avx2"))) void AdditiveAvx2(const uint8_t* s, uint8_t* d, size_t n, int k) {
  const __m256i z = _mm256_setzero_si256(), vk = _mm256_set1_epi16(short(k));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    __m256i vd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i lo = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(vs, z), vk), 8);
    __m256i hi = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(vs, z), vk), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_adds_epu8(vd, _mm256_packus_epi16(lo, hi)));
  }
  AdditiveSse2(s + i, d + i, n - i, k);
}

// The alpha rows work on groups of 16 pixels (48 bytes, three 16-byte chunks).
// A pixel's weight is first made one byte: b = min(255, m + t + 1), 0 where b <= 2.
// So 255 keeps the destination (the weight 256), 0 copies the source, and
// 3 ... 254 blend with that weight. Byte shuffles then spread the weights of a
// chunk's pixels over its bytes as 16-bit lanes: byte j of chunk k belongs to
// pixel (16k + j) / 3.
struct Spread {
  alignas(32) uint8_t avx[3][32];  // chunk k: 16 weights, zero-extended, both halves from the same 16 bytes
  __m128i lo[3], hi[3];            // chunk k: its first and last 8 bytes' weights
  Spread() {
    for (int k = 0; k < 3; ++k) {
      alignas(16) uint8_t l[16], h[16];
      for (int j = 0; j < 16; ++j) {
        uint8_t p = uint8_t((16 * k + j) / 3);
        uint8_t* out = j < 8 ? &l[2 * j] : &h[2 * (j - 8)];
        out[0] = p;
        out[1] = 0x80;  // zero high byte
        // The 256-bit shuffle works within each 128-bit half; both halves hold the weights.
        avx[k][2 * j] = p;
        avx[k][2 * j + 1] = 0x80;
      }
      lo[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(l));
      hi[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(h));
    }
  }
};
const Spread g_spread;

// Pixels of chunk k (the bits of the group's per-pixel masks): 0-5, 5-10, 10-15.
constexpr int kChunkPixels[3] = {0x003F, 0x07E0, 0xFC00};

// The byte weights of 16 pixels and their keep / copy bits.
struct GroupWeights {
  __m128i b;
  int keep, copy;  // one bit per pixel
};

// mv: the 16 mask values (255 keeps the pixel whatever the bias).
__attribute__((target("ssse3"))) inline GroupWeights Weights16(__m128i mv, __m128i bias) {
  const __m128i two = _mm_set1_epi8(2), all = _mm_set1_epi8(char(-1));
  __m128i b = _mm_adds_epu8(mv, bias);
  __m128i keep = _mm_cmpeq_epi8(b, all);
  __m128i copy = _mm_cmpeq_epi8(_mm_min_epu8(b, two), b);
  return GroupWeights{_mm_andnot_si128(copy, b), _mm_movemask_epi8(keep), _mm_movemask_epi8(copy)};
}

// 16-bit weights: the byte 255 stands for 256.
__attribute__((target("ssse3"))) inline __m128i Widen255(__m128i w) {
  return _mm_sub_epi16(w, _mm_cmpeq_epi16(w, _mm_set1_epi16(255)));
}

// (s * (257 - w) + d * w) >> 8 in 16-bit lanes, as (257 s + (d - s) w) >> 8 with one
// multiplication: the sum lies in 0 ... 65535, so the 16-bit wrap of the signed
// product and of the addition gives it exactly.
__attribute__((target("ssse3"))) inline __m128i Mix(__m128i s257, __m128i s, __m128i d, __m128i w) {
  return _mm_srli_epi16(_mm_add_epi16(s257, _mm_mullo_epi16(_mm_sub_epi16(d, s), w)), 8);
}

__attribute__((target("ssse3"))) inline void ChunkSsse3(const uint8_t* sp, uint8_t* dp, __m128i b, int k) {
  const __m128i z = _mm_setzero_si128();
  __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
  __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
  // A byte next to itself is 257 times the byte.
  __m128i lo = Mix(_mm_unpacklo_epi8(sv, sv), _mm_unpacklo_epi8(sv, z), _mm_unpacklo_epi8(dv, z),
                   Widen255(_mm_shuffle_epi8(b, g_spread.lo[k])));
  __m128i hi = Mix(_mm_unpackhi_epi8(sv, sv), _mm_unpackhi_epi8(sv, z), _mm_unpackhi_epi8(dv, z),
                   Widen255(_mm_shuffle_epi8(b, g_spread.hi[k])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm_packus_epi16(lo, hi));
}

__attribute__((target("avx2"))) inline void ChunkAvx2(const uint8_t* sp, uint8_t* dp, __m256i b2, int k) {
  const __m256i k255 = _mm256_set1_epi16(255), k257 = _mm256_set1_epi16(257);
  __m256i w = _mm256_shuffle_epi8(b2, _mm256_load_si256(reinterpret_cast<const __m256i*>(g_spread.avx[k])));
  w = _mm256_sub_epi16(w, _mm256_cmpeq_epi16(w, k255));
  __m256i s = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp)));
  __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dp)));
  // (s * (257 - w) + d * w) >> 8: with the bytes already widened, two multiplications
  // take fewer steps than the one of Mix.
  __m256i r = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(d, w), _mm256_mullo_epi16(s, _mm256_sub_epi16(k257, w))), 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dp),
                   _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1)));
}

// Does what needs no blending in one group of 16 pixels (wholly kept or copied
// groups and chunks) and returns the chunks left to blend (bit k for chunk k)
// with their byte weights in *b.
__attribute__((target("ssse3"))) inline int PlanGroup(const uint8_t* sp, __m128i mv, uint8_t* dp, __m128i bias,
                                                      __m128i* b) {
  GroupWeights g = Weights16(mv, bias);
  if (g.keep == 0xFFFF) return 0;
  if (g.copy == 0xFFFF) {
    std::memcpy(dp, sp, 48);
    return 0;
  }
  *b = g.b;
  int blend = 0;
  for (int k = 0; k < 3; ++k) {
    const int bits = kChunkPixels[k];
    if ((g.keep & bits) == bits) continue;
    if ((g.copy & bits) == bits) {
      std::memcpy(dp + 16 * k, sp + 16 * k, 16);
      continue;
    }
    blend |= 1 << k;
  }
  return blend;
}

// The last pixels of a row: rows of 16 pixels or more end with the group of
// their last 16 pixels, the ones already done kept through the mask (a mask
// value of 255 keeps whatever the bias). Shorter rows go through group-sized
// buffers whose padding pixels are kept the same way.
alignas(16) const uint8_t kHeadKeep[32] = {255, 255, 255, 255, 255, 255, 255, 255,
                                           255, 255, 255, 255, 255, 255, 255, 255};
struct ShortRow {
  alignas(16) uint8_t s[48], d[48], m[16];
  ShortRow(const uint8_t* sp, const uint8_t* mp, const uint8_t* dp, int32_t n) {
    std::memset(m, 255, sizeof m);
    std::memcpy(s, sp, size_t(n) * 3);
    std::memcpy(d, dp, size_t(n) * 3);
    std::memcpy(m, mp, size_t(n));
  }
};

__attribute__((target("ssse3"))) inline __m128i LoadMask(const uint8_t* m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
}
__attribute__((target("ssse3"))) inline void GroupSsse3(const uint8_t* sp, __m128i mv, uint8_t* dp, __m128i bias) {
  __m128i b;
  int blend = PlanGroup(sp, mv, dp, bias, &b);
  for (int k = 0; k < 3; ++k)
    if (blend & (1 << k)) ChunkSsse3(sp + 16 * k, dp + 16 * k, b, k);
}

__attribute__((target("avx2"))) inline void GroupAvx2(const uint8_t* sp, __m128i mv, uint8_t* dp, __m128i bias) {
  __m128i b;
  int blend = PlanGroup(sp, mv, dp, bias, &b);
  if (!blend) return;
  __m256i b2 = _mm256_broadcastsi128_si256(b);
  for (int k = 0; k < 3; ++k)
    if (blend & (1 << k)) ChunkAvx2(sp + 16 * k, dp + 16 * k, b2, k);
}

// Rows of the alpha blend: groups of 16, then the row's last 16 pixels with the
// ones already done kept. Rows shorter than 16 pixels go through ShortRow.
// Narrow rows ask for the rows a few below ahead of time (see Blend).
#define VK_ALPHA_RECT(GROUP)                                                                         \
  const __m128i bias = _mm_set1_epi8(char(uint8_t(t + 1)));                                          \
  const bool ahead = size_t(w) * 3 <= 512;                                                           \
  const int32_t last = w & 15 ? w - 16 : w;                                                          \
  const __m128i last_keep = LoadMask(kHeadKeep + (w & 15));                                          \
  for (int32_t y = 0; y < h; ++y, s += ss, m += ms, d += ds) {                                       \
    if (ahead && y + 4 < h) {                                                                        \
      PrefetchSpan(s + 4 * ss, size_t(w) * 3);                                                       \
      PrefetchSpan(m + 4 * ms, size_t(w));                                                           \
      PrefetchSpan(d + 4 * ds, size_t(w) * 3);                                                       \
    }                                                                                                \
    if (w < 16) {                                                                                    \
      ShortRow r(s, m, d, w);                                                                        \
      GROUP(r.s, LoadMask(r.m), r.d, bias);                                                          \
      std::memcpy(d, r.d, size_t(w) * 3);                                                            \
      continue;                                                                                      \
    }                                                                                                \
    int32_t x = 0;                                                                                   \
    for (; x + 16 <= w; x += 16) GROUP(s + 3 * x, LoadMask(m + x), d + 3 * x, bias);                 \
    if (x < w) GROUP(s + 3 * last, _mm_or_si128(LoadMask(m + last), last_keep), d + 3 * last, bias); \
  }

__attribute__((target("ssse3"))) void AlphaRectSsse3(const uint8_t* s, ptrdiff_t ss, const uint8_t* m, ptrdiff_t ms,
                                                     uint8_t* d, ptrdiff_t ds, int32_t w, int32_t h, int t) {
  VK_ALPHA_RECT(GroupSsse3)
}

__attribute__((target("avx2"))) void AlphaRectAvx2(const uint8_t* s, ptrdiff_t ss, const uint8_t* m, ptrdiff_t ms,
                                                   uint8_t* d, ptrdiff_t ds, int32_t w, int32_t h, int t) {
  VK_ALPHA_RECT(GroupAvx2)
}
#undef VK_ALPHA_RECT

bool g_ssse3 = false;
int Detect() {
  g_ssse3 = __builtin_cpu_supports("ssse3");
  return __builtin_cpu_supports("avx2") ? 2 : 1;
}
#else
int Detect() { return 0; }
#endif

int g_max_level = -1;
int g_level = -1;

int Level() {
  if (g_level < 0) g_level = g_max_level = Detect();
  return g_level;
}

}  // namespace

int RowKernelLevel() { return Level(); }
void SetRowKernelLevel(int level) {
  Level();
  g_level = std::clamp(level, 0, g_max_level);
}

void UniformBytes(const uint8_t* s, uint8_t* d, size_t n, int t) {
#ifdef VK_X86
  if (Level() == 2) return UniformAvx2(s, d, n, t);
  if (Level() == 1) return UniformSse2(s, d, n, t);
#endif
  UniformPlain(s, d, n, t);
}
void WeightedBytes(const uint8_t* s, const uint16_t* w, uint8_t* d, size_t n) {
#ifdef VK_X86
  if (Level() == 2) return WeightedAvx2(s, w, d, n);
  if (Level() == 1) return WeightedSse2(s, w, d, n);
#endif
  WeightedPlain(s, w, d, n);
}
void AdditiveBytes(const uint8_t* s, uint8_t* d, size_t n, int k) {
#ifdef VK_X86
  if (Level() == 2) return AdditiveAvx2(s, d, n, k);
  if (Level() == 1) return AdditiveSse2(s, d, n, k);
#endif
  AdditivePlain(s, d, n, k);
}
bool AlphaBgrRect(const uint8_t* s, ptrdiff_t s_stride, const uint8_t* m, ptrdiff_t m_stride, uint8_t* d,
                  ptrdiff_t d_stride, int32_t w, int32_t h, int t) {
#ifdef VK_X86
  if (Level() == 2) {
    AlphaRectAvx2(s, s_stride, m, m_stride, d, d_stride, w, h, t);
    return true;
  }
  if (Level() == 1 && g_ssse3) {
    AlphaRectSsse3(s, s_stride, m, m_stride, d, d_stride, w, h, t);
    return true;
  }
#endif
  return false;
}
bool AlphaBgrRow(const uint8_t* s, const uint8_t* m, uint8_t* d, int32_t w, int t) {
  return AlphaBgrRect(s, 0, m, 0, d, 0, w, 1, t);
}

void FillBlendBytes(const uint16_t* p, uint8_t* d, size_t n, int w) { FillBlendPlain(p, d, n, w); }

}  // namespace vk
