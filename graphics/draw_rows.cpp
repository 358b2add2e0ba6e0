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

// Byte shuffles that spread 8 pixel weights (16-bit lanes) over the 24
// bytes of those pixels: output lane j takes the weight of pixel (8k + j) / 3.
struct Spread {
  __m128i mask[3];
  Spread() {
    for (int k = 0; k < 3; ++k) {
      alignas(16) uint8_t b[16];
      for (int j = 0; j < 8; ++j) {
        int p = (8 * k + j) / 3;
        b[2 * j] = uint8_t(2 * p);
        b[2 * j + 1] = uint8_t(2 * p + 1);
      }
      mask[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    }
  }
};
const Spread g_spread;

__attribute__((target("ssse3"))) inline __m128i Mix(__m128i s, __m128i d, __m128i w) {
  const __m128i k257 = _mm_set1_epi16(257);
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, w), _mm_mullo_epi16(s, _mm_sub_epi16(k257, w))), 8);
}

// 128-bit SSSE3 (pshufb) work: AVX2 machines run it VEX-encoded as well.
__attribute__((target("ssse3"))) int32_t AlphaBgrSsse3(const uint8_t* s, const uint8_t* m, uint8_t* d, int32_t w,
                                                       int t) {
  const __m128i bias = _mm_set1_epi16(short(t + 1)), lo_limit = _mm_set1_epi16(2), hi_limit = _mm_set1_epi16(254);
  const __m128i k256 = _mm_set1_epi16(256), z = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x));
    __m128i w0 = _mm_add_epi16(_mm_unpacklo_epi8(mv, z), bias);
    __m128i w1 = _mm_add_epi16(_mm_unpackhi_epi8(mv, z), bias);
    __m128i skip0 = _mm_cmpgt_epi16(w0, hi_limit), skip1 = _mm_cmpgt_epi16(w1, hi_limit);
    __m128i mid0 = _mm_cmpgt_epi16(w0, lo_limit), mid1 = _mm_cmpgt_epi16(w1, lo_limit);
    int skip = _mm_movemask_epi8(_mm_packs_epi16(skip0, skip1));
    if (skip == 0xFFFF) continue;  // every pixel stays
    uint8_t* dp = d + 3 * x;
    const uint8_t* sp = s + 3 * x;
    int mid = _mm_movemask_epi8(_mm_packs_epi16(mid0, mid1));
    if (mid == 0) {  // every pixel is copied
      std::memcpy(dp, sp, 48);
      continue;
    }
    // 256 keeps the destination, 0 copies the source, anything between blends.
    w0 = _mm_or_si128(_mm_and_si128(skip0, k256), _mm_andnot_si128(skip0, _mm_and_si128(mid0, w0)));
    w1 = _mm_or_si128(_mm_and_si128(skip1, k256), _mm_andnot_si128(skip1, _mm_and_si128(mid1, w1)));
    __m128i e[6] = {_mm_shuffle_epi8(w0, g_spread.mask[0]), _mm_shuffle_epi8(w0, g_spread.mask[1]),
                    _mm_shuffle_epi8(w0, g_spread.mask[2]), _mm_shuffle_epi8(w1, g_spread.mask[0]),
                    _mm_shuffle_epi8(w1, g_spread.mask[1]), _mm_shuffle_epi8(w1, g_spread.mask[2])};
    for (int k = 0; k < 3; ++k) {
      __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16 * k));
      __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 16 * k));
      __m128i lo = Mix(_mm_unpacklo_epi8(sv, z), _mm_unpacklo_epi8(dv, z), e[2 * k]);
      __m128i hi = Mix(_mm_unpackhi_epi8(sv, z), _mm_unpackhi_epi8(dv, z), e[2 * k + 1]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 16 * k), _mm_packus_epi16(lo, hi));
    }
  }
  return x;
}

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
int32_t AlphaBgrGroups(const uint8_t* s, const uint8_t* m, uint8_t* d, int32_t w, int t) {
#ifdef VK_X86
  if (Level() >= 1 && g_ssse3) return AlphaBgrSsse3(s, m, d, w, t);
#endif
  return 0;
}

void FillBlendBytes(const uint16_t* p, uint8_t* d, size_t n, int w) { FillBlendPlain(p, d, n, w); }

}  // namespace vk
