// Fuzz target: the settings file reader over arbitrary bytes, with the lookups that follow it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vk::ClearSettings();
  vk::ParseSettingsText(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto& entries = vk::SettingEntries();
  if (entries.size() > 400) std::abort();
  for (const vk::SettingEntry& e : entries) {
    // Keys and values never hold separators (a value's spaces come from '|'), and neither is empty.
    if (e.key.empty() || e.value.empty() || e.key.size() > 511 || e.value.size() > 511) std::abort();
    for (unsigned char c : e.key)
      if (c <= 32 || c == 0) std::abort();
    for (unsigned char c : e.value)
      if (c < 32 || c == '|') std::abort();
    char buf[8];
    vk::SettingText(e.key.c_str(), buf, sizeof buf, "");
    (void)vk::SettingInt(e.key.c_str(), 0);
  }
  return 0;
}
