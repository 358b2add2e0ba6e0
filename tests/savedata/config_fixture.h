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
#include "tests/sound/sound_fixture.h"

namespace vk::test {

struct CallArg {
  CallArg(int v) : is_int(true), i(v) {}
  CallArg(const char* s) : is_int(false), text(s) {}
  CallArg(const std::string& s) : is_int(false), text(s) {}
  bool is_int;
  int i = 0;
  std::string text;
};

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
  void Call(const char* name, std::vector<CallArg> args = {}, ScriptValue* result = nullptr) {
    const SystemCallInfo* info = FindSystemCallByName(name);
    ASSERT_NE(info, nullptr) << name;
    for (size_t k = args.size(); k-- > 0;) {
      if (args[k].is_int)
        PushInt(args[k].i);
      else
        PushString(args[k].text);
    }
    thread_->frames[thread_->frame_index].code = code_ + 8;
    DispatchSystemCall(info->hash, int(args.size()), 0);
    if (result) {
      *result = Top();
      RetainSlot(*result);
    }
    Pop();
  }
  int Int(const char* name, std::vector<CallArg> args = {}) {
    ScriptValue v{};
    Call(name, std::move(args), &v);
    return v.i;
  }
  std::string Text(const char* name, std::vector<CallArg> args = {}) {
    ScriptValue v{};
    Call(name, std::move(args), &v);
    auto* s = static_cast<StringObject*>(v.p);
    std::string out = s && s->length > 0 ? std::string(s->text, size_t(s->length - 1)) : "";
    DestroySlot(v);
    return out;
  }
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
  uint8_t code_[16] = {};
};

}  // namespace vk::test
