// Row kernels of the fast paths (plain C++ that the compiler vectorises, and SSE2 / AVX2 forms).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vk {

// d[i] = ((t + 1) * d[i] + (256 - t) * s[i]) >> 8 over n bytes, 0 <= t <= 255.
void UniformBytes(const uint8_t* s, uint8_t* d, size_t n, int t);
// d[i] = (s[i] * (257 - w[i]) + d[i] * w[i]) >> 8 over n bytes, 0 <= w[i] <= 256.
void WeightedBytes(const uint8_t* s, const uint16_t* w, uint8_t* d, size_t n);
// d[i] = min(255, d[i] + ((k * s[i]) >> 8)) over n bytes, 0 <= k <= 255.
void AdditiveBytes(const uint8_t* s, uint8_t* d, size_t n, int k);
// d[i] = (p[i] + w * d[i]) >> 8 over n bytes (the colour blend fill with p = c * (257 - w)).
void FillBlendBytes(const uint16_t* p, uint8_t* d, size_t n, int w);

// The alpha blend of a true-colour row through an 8-bit mask (w = m + t + 1,
// kept at 255 and above, copied at 2 and below; 0 <= t <= 254). Done with SSSE3
// or AVX2 shuffles where the processor has them (the SSE2 and AVX2 levels);
// returns false when the caller must blend the row itself.
bool AlphaBgrRow(const uint8_t* s, const uint8_t* m, uint8_t* d, int32_t w, int t);
// The same over h rows (strides in bytes); false when the caller must blend it.
bool AlphaBgrRect(const uint8_t* s, ptrdiff_t s_stride, const uint8_t* m, ptrdiff_t m_stride, uint8_t* d,
                  ptrdiff_t d_stride, int32_t w, int32_t h, int t);

// Asks for the cache lines of n bytes from p ahead of their use.
inline void PrefetchSpan(const uint8_t* p, size_t n) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63);
  const uintptr_t end = reinterpret_cast<uintptr_t>(p) + n;
  for (; a < end; a += 64) __builtin_prefetch(reinterpret_cast<const void*>(a));
}

// Which forms run: 2 = AVX2, 1 = SSE2, 0 = plain C++.
int RowKernelLevel();
void SetRowKernelLevel(int level);  // clamped to what the processor has

}  // namespace vk
