// Fuzz target: random bytes as slot and quick save files read by the load/save dialog (titles, dates, thumbnails),
// and as names typed for a named save.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "core/report.h"
#include "platform/dialog.h"
#include "savedata/savedata.h"
#include "savedata/saveload.h"

namespace {
void Setup() {
  vk::SetSandboxMode(true);
  vk::SetRunMode(vk::RunMode::Release);
  char dir[] = "/tmp/vk_fuzz_heads_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  vk::SetDataRoot(dir);
  vk::EnsureSaveFolder();
}

void Put(int slot, const std::vector<uint8_t>& bytes) {
  std::string path = vk::HostPath(vk::DataPath(vk::SlotPath(slot).c_str()));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  // Most inputs get the signature in front, so that the fields behind it are reached.
  std::vector<uint8_t> bytes;
  if (size > 0 && data[0] & 1) bytes.assign(vk::kSaveSignature, vk::kSaveSignature + 16);
  bytes.insert(bytes.end(), data + (size ? 1 : 0), data + size);
  Put(3, bytes);
  Put(vk::kLastSlot, bytes);
  Put(10003, bytes);

  std::string title = vk::SlotTitle(3);
  if (title.size() > 127 || title.find('\0') != std::string::npos) __builtin_trap();
  int w = -1, h = -1;
  std::string px;
  if (vk::ReadSlotThumbnail(3, &w, &h, &px) &&
      (w <= 0 || h <= 0 || w > vk::kThumbnailMaxSide || h > vk::kThumbnailMaxSide || px.size() != size_t(w) * h * 3))
    __builtin_trap();
  vk::DialogRow rows[10];
  vk::FillDialogPage(101, 3, rows);
  vk::FillDialogPage(1101, 3, rows);
  for (bool load : {true, false}) {
    vk::platform::Dialog d;
    vk::BuildLoadSaveDialog(load, 3, &d);
    (void)vk::FinishLoadSaveDialog(d, 3);
  }

  // The same bytes as a name typed into the save dialog: a path directly inside the savedata folder, or none.
  std::string_view name(reinterpret_cast<const char*>(data), size);
  std::string path = vk::NamedSavePath(name);
  if (!path.empty()) {
    if (path.compare(0, 9, "savedata\\") != 0) __builtin_trap();
    // On the disk too the file lies directly in the savedata folder.
    std::string folder = vk::HostPath(vk::DataPath("savedata")) + "/";
    std::string host = vk::HostPath(vk::DataPath(path.c_str()));
    if (host.compare(0, folder.size(), folder) != 0) __builtin_trap();
    std::string_view rest = std::string_view(host).substr(folder.size());
    if (rest.find('/') != std::string_view::npos || rest == "." || rest == ".." || rest.size() < 4) __builtin_trap();
  }
  (void)vk::SuggestedSaveName(name, 2026, 12, 20, 10, 30);
  return 0;
}
