// Tests of the sound system calls: music, voice, effect slots and channels over a hand-driven engine.
#include <map>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/value.h"
#include "platform/platform.h"
#include "sound/sound.h"
#include "sound_fixture.h"
#include "tests/common/calls.h"

namespace vk::test {
namespace {

// Runs the script sound calls by name and checks the resulting streams, slot names and status
// values. A call changes a slot, ServiceAudioStreams lets the engine act on it, and Advance moves
// playback on by milliseconds, so tests service the streams before they inspect a new one.
// Settings, skip state and console commands sit in globals because the hooks are lambdas without
// captures and cannot reach fixture members. SetUp refills these globals for each test.
std::map<std::string, int> g_settings;
bool g_skip = false;
std::vector<std::string> g_console;

class CallTest : public SoundTest {
 protected:
  // The base fixture is set up first and torn down last. The sound files are written before Mount,
  // and the calls are registered before a test can run them by name.
  void SetUp() override {
    SoundTest::SetUp();
    SetRunMode(RunMode::Release);  // script errors stay quiet
    FreeAllThreads();
    // The waiting calls are repeated across rounds, so a current script thread is put in place
    // before any of them runs.
    thread_ = CreateThread(0);
    SetCurrentThread(thread_);
    g_settings = {{"MusicVolume", 1000}, {"VoiceVolume", 800}, {"SoundVolume", 500}, {"PlayMusic", 1},
                  {"PlaySound", 1},      {"TalkMale", 1},      {"TalkFemale", 1}};
    SetSoundSettingHook([](const char* name) {
      auto it = g_settings.find(name);
      // A name missing from the map reads as 0, so a switch that SetUp does not list is off until
      // a test sets it.
      return it == g_settings.end() ? 0 : it->second;
    });
    g_skip = false;
    Hooks().skip_in_progress = [] { return g_skip; };
    g_console.clear();
    SetVoiceConsoleHook(nullptr);
    RegisterSoundSystemCalls();
    Write("bgm1.wav", Wav16(2, 44100, Constant(88200, {100, 100})));
    Write("bgm2.ogg", EncodeOgg(1, 22050, SineF(22050, 22050, 300, 0.3)));
    Write("v001.wav", Wav16(1, 22050, Constant(11025, {50})));  // half a second
    // 4410 samples at 44100 Hz: a tenth of a second.
    Write("se.wav", Wav16(1, 44100, Constant(4410, {70})));
    Mount();
  }
  void TearDown() override {
    AudioReset();
    // The hooks are removed so that later tests do not read this fixture's globals.
    Hooks().skip_in_progress = nullptr;
    SetSoundSettingHook(nullptr);
    FreeAllThreads();
    SetRunMode(RunMode::Undecided);
    SoundTest::TearDown();
  }
  // Runs one call; returns false when it asked to wait.
  static bool Call(const char* name, const std::vector<CallArg>& args = {}) { return RunCall(name, args); }
  static int Int(const char* name, const std::vector<CallArg>& args = {}) { return CallInt(name, args); }
  static std::string Text(const char* name, const std::vector<CallArg>& args = {}) { return CallText(name, args); }
  int32_t MusicId() {
    // The music stream is the newest stream whose file is a bgm.
    for (int32_t id = 1; id < 1000; ++id) {
      StreamSnapshot s = InspectStream(id);
      // Keeps the highest id that matches and is not stopped. When none matches, the previous id
      // is returned, not 0, so ids can still be compared after a stop.
      if (s.found && s.file_name.rfind("bgm", 0) == 0 && StreamStatus(id) != 0) last_music_ = id;
    }
    return last_music_;
  }
  ScriptThread* thread_ = nullptr;
  int32_t last_music_ = 0;
};

TEST_F(CallTest, MusicKeepsPlayingUnderTheSameName) {
  EXPECT_EQ(Int("audio_exists", {"bgm1"}), 1);
  // The folder, the extension and the letter case are ignored: this finds bgm2.ogg.
  EXPECT_EQ(Int("audio_exists_2", {"folder\\BGM2.mp3"}), 1);
  EXPECT_EQ(Int("audio_exists", {"nothing"}), 0);
  Call("music", {"bgm1"});
  ServiceAudioStreams();
  int32_t first = MusicId();
  ASSERT_NE(first, 0);
  EXPECT_EQ(Int("music_stat"), 1);
  Advance(300);
  Call("music", {"BGM1"});  // same name, other case: no restart
  // A restart would show as a second stream or a new id.
  EXPECT_EQ(StreamCount(), 1);
  EXPECT_EQ(MusicId(), first);
  // Volume: setting x factor / 1000 (MusicVolume 1000).
  Call("music_vol", {400});
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(first).volume, 400);
  // Another name restarts; an empty name stops.
  Call("music", {"bgm2"});
  ServiceAudioStreams();
  EXPECT_NE(MusicId(), first);
  EXPECT_EQ(InspectStream(MusicId()).file_name, "bgm2.ogg");
  Call("music", {""});
  EXPECT_EQ(Int("music_stat"), 0);
}

TEST_F(CallTest, RememberAndRecall) {
  Call("music", {"bgm1"});
  Call("music_remember");
  Call("music", {"bgm2"});
  ServiceAudioStreams();
  Call("music_recall");
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(MusicId()).file_name, "bgm1.wav");
  // Kept to show that the second recall leaves the running stream alone.
  int32_t id = MusicId();
  Call("music_recall");  // same as the remembered copy: nothing happens
  EXPECT_EQ(MusicId(), id);
  EXPECT_EQ(StreamStatus(id), 1);
}

TEST_F(CallTest, DisabledMusicKeepsItsNamesForLater) {
  g_settings["PlayMusic"] = 0;
  Call("music", {"bgm1"});
  EXPECT_EQ(StreamCount(), 0);
  g_settings["PlayMusic"] = 1;
  // Changing the value alone starts nothing. This notice makes the engine look at the switch
  // again, and it then starts the name kept from the refused call.
  SoundSettingChanged("PlayMusic");
  ServiceAudioStreams();
  EXPECT_EQ(Int("music_stat"), 1);
  g_settings["PlayMusic"] = 0;
  SoundSettingChanged("PlayMusic");
  EXPECT_EQ(Int("music_stat"), 0);
}

TEST_F(CallTest, EffectFactorAppliesToTheNextStartOnly) {
  Call("sound_vol", {500});
  Call("sound", {"se"});
  ServiceAudioStreams();
  // Ids grow with each start, so the last one found is the newest stream.
  int32_t a = 0;
  for (int32_t id = 1; id < 100; ++id)
    if (InspectStream(id).found) a = id;
  EXPECT_EQ(InspectStream(a).volume, 250);  // SoundVolume 500 x 500 / 1000
  EXPECT_EQ(Text("sound_get_fn"), "se.wav");
  Call("sound", {"se"});
  ServiceAudioStreams();
  int32_t b = 0;
  for (int32_t id = 1; id < 100; ++id)
    if (InspectStream(id).found && StreamStatus(id) != 0) b = id;
  EXPECT_NE(a, b);
  // The factor is back at 1000 after one start: 500 x 1000 / 1000.
  EXPECT_EQ(InspectStream(b).volume, 500);
  // The other families are separate slots.
  Call("0xF62E3CA7", {"se"});  // sound2
  // Starting sound2 did not take over the slot of the first family.
  EXPECT_EQ(Int("sound_stat"), 1);
  EXPECT_EQ(Int("0x777AA894"), 1);  // sound2_stat
  Call("sound_stop");
  EXPECT_EQ(Int("sound_stat"), 0);
  EXPECT_EQ(Int("0x777AA894"), 1);  // sound2_stat
  // A stop clears the slot's name as well.
  EXPECT_EQ(Text("sound_get_fn"), "");
}

TEST_F(CallTest, VoiceLogHonoursSwitchesAndSkipNext) {
  g_settings["TalkFemale"] = 0;
  Call("voice_log", {"v001"});
  EXPECT_EQ(StreamCount(), 0);
  // The name is kept even though the switch prevented the start.
  EXPECT_EQ(Text("voice_get_fn"), "v001");
  g_settings["TalkFemale"] = 1;
  Call("voice_skip_next");
  Call("voice_log", {"v001"});
  EXPECT_EQ(StreamCount(), 0);
  Call("voice_log", {"v001", 3});  // skip-next was consumed; a non-zero digit loops
  ServiceAudioStreams();
  EXPECT_EQ(Int("voice_stat"), 1);
  // Four times the length of the half-second file, so a voice played once would have ended.
  Advance(2000);
  EXPECT_EQ(Int("voice_stat"), -1);  // still alive: it loops
  // A male voice asks the other switch.
  g_settings["TalkMale"] = 0;
  Call("voice_male_next");
  Call("voice_log", {"v001"});
  // The loop started earlier is gone too: the refused male voice does not leave the old one
  // playing.
  EXPECT_EQ(Int("voice_stat"), 0);
  // With a console, voice_log hands the command over instead.
  SetVoiceConsoleHook([](const char* command) { g_console.push_back(command); });
  // SetUp writes no v002 file, so the expected command cannot depend on finding one.
  Call("voice_log", {"v002", 1});
  ASSERT_EQ(g_console.size(), 1u);
  EXPECT_EQ(g_console[0], "v1v002");
}

TEST_F(CallTest, VoiceWaitWaitsUntilTheEndAndStopsOnSkip) {
  Call("voice", {"v001"});
  ServiceAudioStreams();
  EXPECT_FALSE(Call("voice_wait"));
  int rounds = 0;
  // The limit of 50 rounds ends the test if the wait never finishes.
  while (!Call("voice_wait") && rounds < 50) {
    Advance(100);
    ++rounds;
  }
  // Half a second in steps of 100 ms is about 5 rounds; the range leaves room for buffering.
  EXPECT_GE(rounds, 4);
  EXPECT_LE(rounds, 8);
  Call("voice", {"v001", 1});
  ServiceAudioStreams();
  // No time has passed since the start, so only the skip can release the wait, and it must stop
  // the voice too.
  g_skip = true;
  EXPECT_TRUE(Call("voice_wait"));
  EXPECT_EQ(Int("voice_stat"), 0);
  // While skipping, voices do not start.
  Call("voice", {"v001"});
  EXPECT_EQ(Int("voice_stat"), 0);
}

TEST_F(CallTest, ChannelRangeAndNames) {
  // Channels run from 0 to 19. A number outside is ignored by the start and reads back as an empty
  // name or status 0.
  Call("voice_ch", {20, "v001"});
  EXPECT_EQ(StreamCount(), 0);
  EXPECT_EQ(Text("voice_ch_get_fn", {20}), "");
  EXPECT_EQ(Int("voice_ch_stat", {-1}), 0);
  Call("voice_ch", {3, "V001"});
  Call("sound_ch", {19, "se"});
  ServiceAudioStreams();
  EXPECT_EQ(Int("voice_ch_stat", {3}), 1);
  EXPECT_EQ(Int("sound_ch_stat", {19}), 1);
  EXPECT_EQ(Text("voice_ch_get_fn", {3}), "V001");
  Call("voice_ch_stop", {3});
  EXPECT_EQ(Int("voice_ch_stat", {3}), 0);
  // Voice and effect channels are separate sets, so stopping one leaves the other playing.
  EXPECT_EQ(Int("sound_ch_stat", {19}), 1);
  // A missing file plays nothing.
  Call("sound_ch", {0, "absent"});
  EXPECT_EQ(Int("sound_ch_stat", {0}), 0);
  // The name stays readable even though no stream was made.
  EXPECT_EQ(Text("sound_ch_get_fn", {0}), "absent");
}

TEST_F(CallTest, MissingFileReportsTheFamilyText) {
  // Release mode, set in SetUp, keeps script errors quiet, so the report needs Development. The
  // headless backend then sends it to stderr.
  SetRunMode(RunMode::Development);
  g_settings["ReprotNoVoice"] = 1;
  platform::SelectBackend("headless");
  testing::internal::CaptureStderr();
  Call("voice", {"absent"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("voice : ファイル[absent]が存在しません"), std::string::npos) << err;
  g_settings["ReprotNoVoice"] = 0;
  testing::internal::CaptureStderr();
  Call("0x708B0256", {"absent"});  // sound3
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("absent"), std::string::npos) << err;
}

TEST_F(CallTest, FadeoutWaitWaitsItsTime) {
  Call("music", {"bgm1"});
  ServiceAudioStreams();
  g_fake_now = 0;
  SetClockSource([] { return g_fake_now; });
  // The clock is reset after the new source is in place, so the wait is measured from fake time 0.
  ResetClock();
  EXPECT_FALSE(Call("music_fadeout_wait", {500}));
  EXPECT_EQ(Int("music_stat"), 0);  // forgotten at once
  g_fake_now += 300;
  UpdateClock();
  // Repeating the call continues the same wait. If it began again here at 300, the call at 600
  // would be only 300 into its 500 and still wait.
  EXPECT_FALSE(Call("music_fadeout_wait", {500}));
  g_fake_now += 300;
  UpdateClock();
  EXPECT_TRUE(Call("music_fadeout_wait", {500}));
  SetClockSource(nullptr);
  ResetClock();
}

TEST_F(CallTest, AudioResetEmptiesSlotsUnlessSkipped) {
  Call("music", {"bgm1"});
  Call("sound", {"se", 1});
  ServiceAudioStreams();
  // Covers one reset only: the next one leaves everything playing, the one after it empties the
  // slots.
  SkipNextAudioReset();
  AudioReset();
  EXPECT_EQ(Int("music_stat"), 1);
  // Taken while the slots are still filled, since the second reset clears the names that the
  // restart needs.
  SavedAudio saved = SaveAudioState();
  EXPECT_EQ(saved.music_name, "bgm1.wav");
  EXPECT_EQ(saved.effect_name[0], "se.wav");
  AudioReset();
  EXPECT_EQ(StreamCount(), 0);
  EXPECT_EQ(Int("music_stat"), 0);
  RestartSavedAudio(saved);
  ServiceAudioStreams();
  EXPECT_EQ(Int("music_stat"), 1);
  EXPECT_EQ(Int("sound_stat"), 1);
}

}  // namespace
}  // namespace vk::test
