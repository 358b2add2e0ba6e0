// The screen page of the configuration dialog: window or full screen, always on top, the saved window place
// and the full-screen display mode.
#pragma once
#include <vector>

#include "platform/dialog.h"
#include "shell/screen_options.h"

namespace vk {

// The list's input from the settings, the display and the stored state.
ScreenListInput CurrentScreenListInput();

class ScreenPage {
 public:
  void Add(platform::Dialog& d, int base, int page);
  void Reset(platform::Dialog& d);
  void Ok(platform::Dialog& d);

 private:
  void ShowDisplayState(platform::Dialog& d);
  std::vector<ScreenEntry> entries_;
  ScreenChoice current_;
  int base_ = 0;
};

}  // namespace vk
