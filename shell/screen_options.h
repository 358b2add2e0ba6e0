// The screen options dialog's list of full-screen modes and what choosing an entry changes.
#pragma once
#include <string>
#include <vector>

namespace vk {

// The five numbers an entry of the list carries.
struct ScreenChoice {
  int rate = 0, bits = 0, wide = 0, width = 0, height = 0;
  bool operator==(const ScreenChoice&) const = default;
};
struct ScreenEntry {
  std::string text;  // CP932
  ScreenChoice choice;
};

// A display mode as the display enumerates it.
struct ScreenMode {
  int width = 0, height = 0, bits = 0, rate = 0;
};

// What the list is made from: the settings and the state in effect.
struct ScreenListInput {
  bool detect_wide = true;   // DETECTWIDEMONITOR
  int screen_class = 0;      // the primary screen's aspect class (0, 1, 2)
  int client_width = 640, client_height = 480;
  std::vector<ScreenMode> modes;  // in the display's order
  ScreenChoice current;           // FullScFreq, FullScBits, FullScWide5, the registered size
};

// The aspect class of a size: width * 100 / height; 0 up to 135, 1 below 175, else 2.
int AspectClass(int width, int height);
// The registered full-screen size as start-up reads it: a nonzero width below the client width becomes
// the client width and is at most 1920; a nonzero height likewise with the client height and 1200.
void ClampRegisteredSize(int client_width, int client_height, int* width, int* height);
// The entries in order and the index selected when the dialog opens.
std::vector<ScreenEntry> ScreenEntries(const ScreenListInput& in, int* selection);
// The current full-screen settings: FullScFreq and FullScBits in memory, FullScWide5, RegWidth3 and
// RegHeight3 from the store (the size clamped as at start-up).
ScreenChoice CurrentScreenChoice(int client_width, int client_height, int screen_class);

// Runs the dialog over the list made from in (out of full screen first). OK stores the always-on-top
// switch (in memory, applied to the window); a chosen entry other than the current one becomes the
// full-screen rate and depth in memory and FullScWide5, RegWidth3 and RegHeight3 in the store, and the
// display's wide mode and registered size (the client size without wide detection); the metrics are
// computed again and the window kept inside the work area.
// Returns the id it was closed with; *changed (when given) tells whether another entry was taken, and
// *taken is that entry's numbers.
int RunScreenOptions(const ScreenListInput& in, bool* changed = nullptr, ScreenChoice* taken = nullptr);

}  // namespace vk
