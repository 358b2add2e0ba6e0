// The screen page of the configuration dialog: window or full screen, always on top, the saved window place
// and the full-screen display mode.
#pragma once
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/platform.h"

namespace vk {

// A full-screen choice: the standard entries have zero rate, bits and size and name a wide class
// (0 4:3, 1 16:10, 2 16:9); a display mode's wide class is 1 when it is wider than 1.35.
struct ScreenModeEntry {
  std::string text;  // CP932
  int rate = 0, bits = 0, wide = 0, width = 0, height = 0;
  bool operator==(const ScreenModeEntry& o) const {
    return rate == o.rate && bits == o.bits && wide == o.wide && width == o.width && height == o.height;
  }
};
struct ScreenModeList {
  std::vector<ScreenModeEntry> entries;
  int selected = -1;
};

// The stored full-screen choice: FullScFreq and FullScBits as kept for the shutdown, FullScWide5,
// RegWidth3 and RegHeight3 read from the store as start-up reads them.
ScreenModeEntry StoredScreenMode();
// The list of the screen page from the system's modes (CLIENT_WIDTH, CLIENT_HEIGHT and DETECTWIDEMONITOR
// from the settings).
ScreenModeList BuildScreenModeList(const std::vector<platform::DisplayMode>& modes, bool desktop_wide,
                                   const ScreenModeEntry& stored);

class ScreenPage {
 public:
  void Add(platform::Dialog& d, int base, int page);
  void Reset(platform::Dialog& d);
  void Ok(platform::Dialog& d);

 private:
  void ShowDisplayState(platform::Dialog& d);
  ScreenModeList list_;
  int base_ = 0;
};

}  // namespace vk
