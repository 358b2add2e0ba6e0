// Shared pieces of the player-settings tests: a scratch game with a store, the settings text and a call runner.
#pragma once
#include <string>
#include <vector>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "core/value.h"
#include "savedata/config.h"
#include "shell/settings.h"
#include "sound/audio.h"
#include "sound/sound.h"
#include "tests/common/calls.h"
#include "tests/sound/sound_fixture.h"

namespace vk::test {

// A scratch game folder with its own user store, the sound slots and the settings calls.
class ConfigTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    SetRunMode(RunMode::Release);
    ClearSettings();
    SetUserStoreRoot(root + "/store");
    ForgetUserSettings();
    FreeAllThreads();
    thread_ = CreateThread(0);
    SetCurrentThread(thread_);
    SetSoundSettingHook(nullptr);
    RegisterSoundSystemCalls();
    RegisterConfigSystemCalls();
  }
  void TearDown() override {
    AudioReset();
    Hooks().user_setting = nullptr;
    Hooks().set_user_setting = nullptr;
    ForgetUserSettings();
    FreeAllThreads();
    ClearSettings();
    SetUserStoreRoot("");
    SetRunMode(RunMode::Undecided);
    SoundTest::TearDown();
  }
  void Settings(const char* text) {
    ClearSettings();
    ParseSettingsText(Utf8ToCp932(text));
  }
  static void Call(const char* name, const std::vector<CallArg>& args = {}) { RunCall(name, args); }
  static int Int(const char* name, const std::vector<CallArg>& args = {}) { return CallInt(name, args); }
  static std::string Text(const char* name, const std::vector<CallArg>& args = {}) { return CallText(name, args); }
  // The volume of the newest live stream playing the named file.
  int StreamVolume(const std::string& file) {
    int volume = -1;
    for (int32_t id = 1; id < 1000; ++id) {
      StreamSnapshot s = InspectStream(id);
      if (s.found && s.file_name.rfind(file, 0) == 0 && StreamStatus(id) != 0) volume = s.volume;
    }
    return volume;
  }
  ScriptThread* thread_ = nullptr;
};

}  // namespace vk::test
