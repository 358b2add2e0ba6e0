// Fuzz target: the player's settings dialogs and the screen options dialog driven by --answer steps, under a settings
// file from the bytes; every dialog ends with OK or Cancel and what it stores stays in the settings' ranges.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "savedata/config.h"
#include "savedata/config_dialogs.h"
#include "shell/screen_options.h"
#include "shell/settings.h"

namespace {

std::vector<vk::raster::FamilyInfo> Families() {
  std::vector<vk::raster::FamilyInfo> out;
  for (const char* name : {"IPAゴシック", "IPA Pゴシック", "IPA明朝"}) {
    vk::raster::FamilyInfo f;
    f.name = name;
    f.names = {name};
    f.fixed_pitch = name[3] != ' ';
    f.japanese = f.scalable = true;
    out.push_back(f);
  }
  return out;
}

int g_null = -1;

void Setup() {
  vk::SetSandboxMode(true);
  vk::SetRunMode(vk::RunMode::Release);
  vk::platform::SelectBackend("headless");
  // The store is written at every change: kept in memory where there is a memory file system.
  char shm[] = "/dev/shm/vk_fuzz_dialogs_XXXXXX", tmp[] = "/tmp/vk_fuzz_dialogs_XXXXXX";
  const char* dir = mkdtemp(shm);
  if (!dir) dir = mkdtemp(tmp);
  if (!dir) std::abort();
  vk::SetDataRoot(dir);
  vk::SetUserStoreRoot(std::string(dir) + "/store");
  vk::SetFontFamilySource(Families);
  vk::TableInit(vk::EternalTable());
  vk::TableInit(vk::GlobalTable());
  vk::SetCurrentThread(vk::CreateThread(0));
  g_null = open("/dev/null", O_WRONLY);
}

// The dialogs print what they show and every step on stderr; that is kept out of the fuzzer's own output.
struct Quiet {
  int saved = -1;
  Quiet() {
    saved = dup(2);
    if (g_null >= 0) dup2(g_null, 2);
  }
  ~Quiet() {
    if (saved >= 0) dup2(saved, 2), close(saved);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1 || size > 2048) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Settings text, then a NUL, then the steps separated by commas as --answer gives them.
  const size_t nul = all.find('\0');
  const std::string_view settings = nul == std::string_view::npos ? std::string_view() : all.substr(0, nul);
  const std::string_view steps = nul == std::string_view::npos ? all : all.substr(nul + 1);
  std::vector<std::string> answers;
  for (size_t start = 0; start <= steps.size() && answers.size() < 64;) {
    size_t comma = steps.find(',', start);
    if (comma == std::string_view::npos) comma = steps.size();
    std::string_view step = steps.substr(start, comma - start);
    // A wait holds the dialog up in real time and changes nothing else: left out, it would only slow the run.
    if (!step.starts_with("wait:")) answers.emplace_back(step);
    start = comma + 1;
  }

  vk::ClearSettings();
  vk::ParseSettingsText(settings);
  vk::ForgetUserSettings();
  vk::platform::SetBoxAnswers(answers);
  int result;
  {
    Quiet quiet;
    switch (data[0] % 6) {
      case 0: result = vk::RunSpeedSettingsDialog(); break;
      case 1: result = vk::RunSoundSettingsDialog(); break;
      case 2: result = vk::RunVoiceSettingsDialog(); break;
      case 3: result = vk::RunFontSettingsDialog(); break;
      case 4: result = vk::RunConfigDialog(); break;
      default: {
        vk::ScreenListInput in;
        in.screen_class = data[0] / 6 % 3;
        in.modes = {{640, 480, 32, 60}, {800, 600, 32, 60}, {1280, 720, 32, 60}, {1920, 1080, 32, 75}};
        bool changed = false;
        vk::ScreenChoice taken;
        result = vk::RunScreenOptions(in, &changed, &taken);
        break;
      }
    }
  }
  vk::platform::SetBoxAnswers({});
  if (result != vk::platform::kDialogOk && result != vk::platform::kDialogCancel) __builtin_trap();
  // When a dialog has closed, the settings in memory are those in the store: a new run reads what this one shows.
  // (Except after Cancel for the four sound switches: the sound dialogs' 初期化 sets them at once and only a
  // following OK stores them.)
  int shown[int(vk::UserSetting::Count)];
  for (int k = 0; k < int(vk::UserSetting::Count); ++k) shown[k] = vk::GetUserSetting(vk::UserSetting(k));
  vk::ForgetUserSettings();
  vk::LoadUserSettings();
  auto reset_at_once = [](vk::UserSetting s) {
    return s == vk::UserSetting::TalkMale || s == vk::UserSetting::TalkFemale || s == vk::UserSetting::PlayMusic ||
           s == vk::UserSetting::PlaySound;
  };
  for (int k = 0; k < int(vk::UserSetting::Count); ++k) {
    if (result == vk::platform::kDialogCancel && reset_at_once(vk::UserSetting(k))) continue;
    if (vk::GetUserSetting(vk::UserSetting(k)) != shown[k]) __builtin_trap();
  }
  return 0;
}
