// Fuzz target: random bytes as the user store's value file; values read from it survive a write of another value, which reads back as written.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/settings.h"

namespace {
std::string g_file;

void Setup() {
  // Every store is flushed to the disk: in a memory folder, where there is one, that costs nothing.
  char shm[] = "/dev/shm/vk_fuzz_store_XXXXXX";
  char tmp[] = "/tmp/vk_fuzz_store_XXXXXX";
  char* dir = mkdtemp(shm) ? shm : mkdtemp(tmp);
  if (!dir) std::abort();
  vk::SetUserStoreRoot(dir);
  g_file = vk::UserStoreFile();
  // One write makes the folders of the key.
  if (!vk::RegWriteText("Start", "1")) std::abort();
}

// The file is put in place through a rename, as the store itself writes it, so that it is a new file.
void PutFile(const uint8_t* data, size_t size) {
  std::string temp = g_file + ".fuzz";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  if (std::rename(temp.c_str(), g_file.c_str()) != 0) std::abort();
}

const char* const kNames[] = {"A", "a", "Vol", "\x82\xA0", "%41", "!A", "#A", "!", "#", "x y", "Start", ""};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  // The first byte gives the length of the value to write, taken from the bytes after it.
  size_t n = size ? data[0] % 33 : 0;
  if (n + 1 > size) n = size ? size - 1 : 0;
  std::string value(reinterpret_cast<const char*>(data) + (size ? 1 : 0), n);
  for (char& c : value)
    if (c == '\0') c = '\x01';
  const uint8_t* file = data + (size ? 1 + n : 0);
  size_t file_size = size - (size ? 1 + n : 0);
  PutFile(file, file_size);

  std::string before[sizeof kNames / sizeof kNames[0]];
  bool had[sizeof kNames / sizeof kNames[0]];
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) had[i] = vk::RegReadText(kNames[i], &before[i]);
  (void)vk::RegReadInt("A", 7);
  char small[4];
  vk::RegReadText("Vol", "def", small, sizeof small);

  if (!vk::RegWriteText("FuzzValue", value.c_str())) std::abort();
  std::string back;
  if (!vk::RegReadText("FuzzValue", &back) || back != value) __builtin_trap();
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    std::string now;
    bool has = vk::RegReadText(kNames[i], &now);
    if (has != had[i] || now != before[i]) __builtin_trap();
  }
  return 0;
}
