// The fuzz input read as a stream of bytes; past its end every byte reads as 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ByteReader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // Four bytes, the first one highest.
  uint32_t Word() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | Byte();
    return v;
  }
  // Up to k bytes, as many as are left.
  std::string Bytes(size_t k) {
    if (k > n) k = n;
    std::string s(reinterpret_cast<const char*>(p), k);
    p += k;
    n -= k;
    return s;
  }
};
