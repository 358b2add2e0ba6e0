// Picture files through the resource layer (plain names in the mounted folders and archives).
#include <cstdio>

#include "graphics/picture.h"
#include "resources/resource.h"

namespace vk {
namespace {

bool Exists(const char* name) { return ResourceExists(name); }

bool Read(const char* name, size_t max_bytes, std::vector<uint8_t>& out) {
  if (!ResourceExists(name)) return false;
  size_t size = ResourceSize(name);
  if (max_bytes && size > max_bytes) size = max_bytes;
  FILE* f = Ffopen(name, "rb");
  if (!f) return false;
  out.resize(size);
  size_t got = size ? std::fread(out.data(), 1, size, f) : 0;
  std::fclose(f);
  out.resize(got);
  return true;
}

}  // namespace

void UseResourcePictureFiles() {
  PictureFileSource s;
  s.exists = Exists;
  s.read = Read;
  SetPictureFileSource(s);
}

}  // namespace vk
