// Tests of the movie window and its calls: passes on an injected clock, the picture in its rectangle,
// the sound in the mixer, the waits, the crash guard, the lookup and damaged files.
#include "sound/movie.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/calls.h"
#include "core/hooks.h"
#include "core/machine.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/syscall_internal.h"
#include "core/text.h"
#include "graphics/present.h"
#include "platform/dialog.h"
#include "platform/platform.h"
#include "resources/archive.h"
#include "resources/mount.h"
#include "savedata/config.h"
#include "shell/settings.h"
#include "sound/audio.h"
#include "sound/movie_decoder.h"
#include "sound/sound.h"
#include "tests/common/calls.h"
#include "tests/sound/movie_encode.h"

namespace vk::test {
namespace {

uint32_t g_now = 50000;
bool g_skip = false;
// The player's sound settings as the sound slots read them.
int g_music_volume = 1000, g_play_music = 1;
int TestSetting(const char* name) {
  std::string n = name;
  if (n == "MusicVolume") return g_music_volume;
  if (n == "PlayMusic") return g_play_music;
  return n == "SoundVolume" || n == "VoiceVolume" ? 1000 : 1;
}

constexpr int kWinW = 160, kWinH = 120;

class MovieTest : public ::testing::Test {
 protected:
  std::string root_, old_cwd_;
  ScriptThread* thread_ = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/vkmovie-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    old_cwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(root_);
    ClearResourceState();
    SetUserStoreRoot(root_ + "/store");
    g_now = 50000;
    g_skip = false;
    SetClockSource([] { return g_now; });
    SetAudioOutputKind(AudioOutputKind::Manual);
    ASSERT_EQ(AudioStart(), 0);
    platform::SelectBackend("headless");
    platform::Current().CreateWindow("movie", kWinW, kWinH);
    SetClientArea(kWinW, kWinH);
    SetRunMode(RunMode::Release);
    FreeAllThreads();
    thread_ = CreateThread(0);
    SetCurrentThread(thread_);
    Hooks().skip_in_progress = [] { return g_skip; };
    g_music_volume = 1000;
    g_play_music = 1;
    SetSoundSettingHook(TestSetting);
    // Each step waits for the decoding thread to decode all it aims to have ahead, however loaded
    // the machine: what every moment shows and sounds does not depend on the thread's speed.
    SetMovieCatchUp(3000, true);
    RegisterSoundSystemCalls();
    PaintGame();
  }
  void TearDown() override {
    CloseMovie();
    SetMovieInProgress(false);
    AudioReset();
    AudioShutdown();
    Hooks().skip_in_progress = nullptr;
    SetSoundSettingHook(nullptr);
    SetMovieCatchUp(25, false);
    ForgetUserSettings();
    FreeAllThreads();
    SetRunMode(RunMode::Undecided);
    SetClockSource(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    ClearResourceState();
  }

  // The game's picture: a white window, painted through the presentation path.
  void PaintGame() { PaintWindow(); }

  std::string Make(const std::string& name, const MovieShape& shape) {
    std::string path = root_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string why;
    EXPECT_TRUE(WriteMovie(path, shape, &why)) << why;
    return path;
  }

  static bool Call(const char* name, const std::vector<CallArg>& args = {}) { return RunCall(name, args); }
  static int Int(const char* name, const std::vector<CallArg>& args = {}) { return CallInt(name, args, -999); }

  // The clock moves on and the scheduler's pass brings the movie to it.
  void Pass(int ms) {
    g_now += uint32_t(ms);
    UpdateClock();
    if (Hooks().movie_step) Hooks().movie_step();
  }

  Rgb Pixel(int x, int y) {
    std::vector<uint8_t> bgr;
    int w = 0, h = 0;
    EXPECT_TRUE(platform::Current().WindowPicture(&bgr, &w, &h));
    if (x < 0 || y < 0 || x >= w || y >= h) return Rgb{-1, -1, -1};
    const uint8_t* p = bgr.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
    return Rgb{p[2], p[1], p[0]};
  }
  int FrameAt(int x, int y) {
    Rgb c = Pixel(x, y);
    return FrameOfColour(c.r, c.g, c.b);
  }
  bool White(int x, int y) {
    Rgb c = Pixel(x, y);
    return c.r == 255 && c.g == 255 && c.b == 255;
  }
  std::string Flag() {
    std::string v;
    RegReadText("AbnormalMovieTerminateFlg", &v);
    return v;
  }
};

// AVI keeps its pictures on the exact beat (frame i at 40 i ms); the timing tests use it.
MovieShape Avi(int frames = 16) {
  MovieShape m;
  m.frames = frames;
  m.container = "avi";
  m.video_codec = "mpeg4";
  m.audio_codec = "pcm_s16le";
  return m;
}

struct Container {
  const char* file;
  const char* container;
  const char* video;
  const char* audio;
};
class MovieContainers : public MovieTest, public ::testing::WithParamInterface<Container> {};

// 16 frames of 40 ms: frame i is shown from about 40 i ms on, and the movie ends after 640 ms
// (the MPEG system stream starts its pictures a few milliseconds after its sound).
TEST_P(MovieContainers, PlaysOnceWithTheFrameOfTheMomentInItsRectangle) {
  Container c = GetParam();
  // Here a step waits only for the picture of its moment, as in a game.
  SetMovieCatchUp(3000, false);
  MovieShape shape;
  shape.container = c.container;
  shape.video_codec = c.video;
  shape.audio_codec = c.audio;
  Make(c.file, shape);
  Call("movie_play", {c.file, 1, 20, 10, 64, 48});
  EXPECT_EQ(FrameAt(52, 34), 0);
  EXPECT_TRUE(White(19, 34));
  EXPECT_TRUE(White(84, 34));
  EXPECT_TRUE(White(52, 9));
  EXPECT_TRUE(White(52, 58));
  EXPECT_EQ(FrameAt(20, 10), 0);
  EXPECT_EQ(FrameAt(83, 57), 0);
  struct Step {
    int at_ms, frame, playing;
  };
  const Step steps[] = {{20, 0, 1}, {100, 2, 1}, {340, 8, 1}, {620, 15, 1}, {690, 15, 0}};
  int now = 0;
  for (const Step& s : steps) {
    Pass(s.at_ms - now);
    now = s.at_ms;
    EXPECT_EQ(FrameAt(52, 34), s.frame) << c.file << " at " << s.at_ms;
    EXPECT_EQ(Int("movie_playing"), s.playing) << c.file << " at " << s.at_ms;
  }
  // The window's own painting leaves the movie alone until the movie window closes.
  PaintGame();
  EXPECT_EQ(FrameAt(52, 34), 15);
  EXPECT_TRUE(White(10, 10));
  Call("movie_stop");
  EXPECT_FALSE(MovieWindowOpen());
  EXPECT_TRUE(White(52, 34));
}

INSTANTIATE_TEST_SUITE_P(Files, MovieContainers,
                         ::testing::Values(Container{"a.mpg", "mpeg", "mpeg1video", "mp2"},
                                           Container{"b.avi", "avi", "mpeg4", "pcm_s16le"},
                                           Container{"c.avi", "avi", "mjpeg", "pcm_s16le"}),
                         [](const auto& info) { return std::string(info.param.video); });

TEST_F(MovieTest, LoopStartsAgainOnTheBeatUntilStopped) {
  Make("loop.avi", Avi());
  Call("movie_play_loop", {"loop.avi"});
  EXPECT_EQ(FrameAt(80, 60), 0);  // the whole client area by default
  Pass(650);
  EXPECT_EQ(FrameAt(80, 60), 0);
  Pass(100);  // 750 ms: 110 ms into the second pass
  EXPECT_EQ(FrameAt(80, 60), 2);
  // A step that comes late skips whole passes and keeps the beat: 5 * 640 + 330.
  Pass(5 * 640 + 330 - 750);
  EXPECT_EQ(FrameAt(80, 60), 8);
  EXPECT_EQ(Int("movie_playing"), 1);
  Call("movie_stop");
  EXPECT_EQ(Int("movie_playing"), 0);
  EXPECT_TRUE(White(80, 60));
}

TEST_F(MovieTest, RangePlaysTheTwoSecondsBetweenItsTimes) {
  Make("movie/long.avi", Avi(100));  // 4 s
  Call("movie_play_range", {"long.avi", 1000, 3000, 0, 0, 0, 80, 60});
  EXPECT_EQ(FrameAt(40, 30), 25);
  Pass(1000);
  EXPECT_EQ(FrameAt(40, 30), 50);
  Pass(990);
  EXPECT_EQ(FrameAt(40, 30), 74);
  EXPECT_EQ(Int("movie_playing"), 1);
  Pass(20);
  EXPECT_EQ(Int("movie_playing"), 0);
  Pass(500);
  EXPECT_EQ(FrameAt(40, 30), 74);  // the last picture of the range stays
  // movie_play on the same window goes on from where the range stopped, to the end.
  Call("movie_play", {"long.avi"});
  EXPECT_EQ(FrameAt(40, 30), 75);
  Pass(1010);
  EXPECT_EQ(Int("movie_playing"), 0);
  EXPECT_EQ(FrameAt(40, 30), 99);
}

TEST_F(MovieTest, SecondPlayGoesToTheWindowThatHoldsTheFirstFile) {
  Make("short.avi", Avi());
  Make("long.avi", Avi(100));
  Call("movie_play", {"short.avi"});
  Pass(700);
  EXPECT_EQ(Int("movie_playing"), 0);
  Call("movie_play", {"long.avi"});  // the window stands at the end of short.avi: nothing plays
  EXPECT_EQ(Int("movie_playing"), 0);
  EXPECT_EQ(FrameAt(80, 60), 15);
  Call("movie_play_loop", {"long.avi"});  // the loop makes a new window
  Pass(2000);
  EXPECT_EQ(FrameAt(80, 60), 50);
}

TEST_F(MovieTest, WaitEndsWithTheMovieOrAClickWhenSkippable) {
  Make("a.avi", Avi());
  Call("movie_play", {"a.avi"});
  EXPECT_FALSE(Call("movie_wait", {0}));
  thread_->trigger_a = 1234;
  Pass(300);
  EXPECT_FALSE(Call("movie_wait", {0}));  // not skippable: the click is ignored
  EXPECT_EQ(thread_->trigger_a, 1234);
  EXPECT_TRUE(Call("movie_wait"));  // skippable by default: the click ends it
  EXPECT_EQ(thread_->trigger_a, 0);
  EXPECT_EQ(Int("movie_playing"), 1);  // the movie itself plays on
  int waits = 0;
  while (!Call("movie_wait", {0}) && waits < 1000) {
    Pass(10);
    ++waits;
  }
  EXPECT_GE(waits, 30);
  EXPECT_LE(waits, 36);
  EXPECT_EQ(Int("movie_playing"), 0);
}

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += double(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / double(s.size()));
}

std::vector<int16_t> Mix(int frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  MixAudio(out.data(), frames);
  return out;
}

TEST_F(MovieTest, SoundGoesThroughTheMixerAtTheVolumeOfThePlayCall) {
  Make("a.mpg", MovieShape{});
  // The volume holds for one play call only.
  Call("movie_volume", {250});
  Call("movie_play", {"a.mpg"});
  EXPECT_EQ(InspectMovie().volume, 250);
  Pass(100);
  double quiet = Rms(Mix(4410));
  Call("movie_stop");
  Call("movie_play", {"a.mpg"});
  EXPECT_EQ(InspectMovie().volume, 1000);
  Pass(100);
  double loud = Rms(Mix(4410));
  // A 0.5 sine: about 11585 at full volume.
  EXPECT_NEAR(loud, 11585, 1500);
  EXPECT_NEAR(loud / quiet, 4.0, 0.4);
  // Once the movie has ended nothing more is heard.
  Pass(1000);
  Mix(44100);
  EXPECT_LT(Rms(Mix(4410)), 1.0);
}

// The movie's sound is the game's music while it plays: it follows the music switch and volume the
// player set, at open and whenever they change, scaled with the movie's own volume.
TEST_F(MovieTest, SoundFollowsThePlayersMusicSettings) {
  Make("a.mpg", MovieShape{});
  auto level = [&] {
    Pass(40);
    return Rms(Mix(1764));
  };
  const double full = 11585;  // a 0.5 sine at full volume
  g_music_volume = 500;
  Call("movie_volume", {400});
  Call("movie_play_loop", {"a.mpg"});
  EXPECT_EQ(InspectMovie().volume, 400);
  EXPECT_EQ(InspectMovie().heard, 200);
  Mix(4410);
  EXPECT_NEAR(level(), full * 0.2, 300);
  struct Change {
    const char* name;
    int music_volume, play_music, heard;
  };
  const Change changes[] = {
      {"MusicVolume", 1000, 1, 400}, {"PlayMusic", 1000, 0, 0}, {"PlayMusic", 1000, 1, 400},
      {"MusicVolume", 0, 1, 0},      {"MusicVolume", 250, 1, 100},
  };
  for (const Change& c : changes) {
    g_music_volume = c.music_volume;
    g_play_music = c.play_music;
    SoundSettingChanged(c.name);
    EXPECT_EQ(InspectMovie().heard, c.heard) << c.name << " " << c.music_volume << " " << c.play_music;
    EXPECT_NEAR(level(), full * c.heard / 1000, 300) << c.name << " " << c.music_volume << " " << c.play_music;
  }
  // The dialogs' music preview is heard on the movie too, but never while music is off.
  PreviewMusicVolume(750);
  EXPECT_EQ(InspectMovie().heard, 300);
  g_play_music = 0;
  SoundSettingChanged("PlayMusic");
  PreviewMusicVolume(1000);
  EXPECT_EQ(InspectMovie().heard, 0);
  // A movie opened while music is off is silent; with the player's own store the same holds.
  Call("movie_stop");
  SetSoundSettingHook(nullptr);
  SetUserSettingByName("MusicVolume", 800);
  SetUserSettingByName("PlayMusic", 0);
  Call("movie_play", {"a.mpg"});
  EXPECT_EQ(InspectMovie().heard, 0);
  Mix(4410);
  EXPECT_LT(level(), 1.0);
  SetUserSettingByName("PlayMusic", 1);
  EXPECT_EQ(InspectMovie().heard, 800);
  Mix(4410);
  EXPECT_NEAR(level(), full * 0.8, 300);
}

TEST_F(MovieTest, StopSoundArgumentResetsTheEnginesSounds) {
  Make("a.mpg", MovieShape{});
  std::filesystem::create_directories("data");
  {
    std::string pcm(88200, '\0');
    std::string wav = "RIFF";
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) wav.push_back(char(v >> (8 * i)));
    };
    put32(uint32_t(36 + pcm.size()));
    wav += "WAVEfmt ";
    put32(16);
    wav += std::string("\x01\x00\x01\x00", 4);
    put32(44100);
    put32(88200);
    wav += std::string("\x02\x00\x10\x00", 4);
    wav += "data";
    put32(uint32_t(pcm.size()));
    wav += pcm;
    std::ofstream("data/bgm.wav", std::ios::binary) << wav;
  }
  ASSERT_EQ(MountResource("data", false), 0);
  Call("music", {"bgm"});
  ServiceAudioStreams();
  ASSERT_EQ(Int("music_stat"), 1);
  Call("movie_play", {"a.mpg", 0});
  EXPECT_EQ(Int("music_stat"), 1);
  Call("movie_play_loop", {"a.mpg", 1});
  EXPECT_EQ(Int("music_stat"), 0);
  EXPECT_EQ(Int("movie_playing"), 1);
}

TEST_F(MovieTest, MissingFileIsReportedAndNothingChanges) {
  SetRunMode(RunMode::Development);
  testing::internal::CaptureStderr();
  Call("movie_play", {"absent.mpg"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("movie_play : ムービーファイル[absent.mpg]が存在しません"), std::string::npos) << err;
  EXPECT_FALSE(MovieWindowOpen());
  EXPECT_FALSE(MovieInProgress());
  EXPECT_EQ(Flag(), "0");
  EXPECT_TRUE(White(80, 60));
}

TEST_F(MovieTest, CrashGuardSkipsMoviesAndPlayCallsClearIt) {
  Make("a.mpg", MovieShape{});
  Call("movie_play", {"a.mpg"});
  EXPECT_EQ(Flag(), "0");
  EXPECT_TRUE(MovieInProgress());
  Call("movie_stop");
  EXPECT_FALSE(MovieInProgress());
  RegWriteText("AbnormalMovieTerminateFlg", "1");
  Call("movie_volume", {100});
  Call("movie_play", {"a.mpg"});
  EXPECT_FALSE(MovieWindowOpen());
  EXPECT_EQ(Flag(), "1");
  RegWriteText("AbnormalMovieTerminateFlg", "0");
  Call("movie_play", {"a.mpg"});
  EXPECT_EQ(InspectMovie().volume, 1000);
}

TEST_F(MovieTest, SkipWithADecideHandlerShowsNothingExceptForRanges) {
  Make("a.mpg", MovieShape{});
  g_skip = true;
  uint8_t handler[4] = {};
  thread_->frames[thread_->frame_index].handler_a = handler;
  Call("movie_play", {"a.mpg"});
  Call("movie_play_loop", {"a.mpg"});
  EXPECT_FALSE(MovieWindowOpen());
  EXPECT_TRUE(White(80, 60));
  Call("movie_play_range", {"a.mpg", 0, 200});
  EXPECT_TRUE(MovieWindowOpen());
  thread_->frames[thread_->frame_index].handler_a = nullptr;
}

TEST_F(MovieTest, HiddenWindowLetsTheGamePictureThroughAndComesBack) {
  Make("a.mpg", MovieShape{});
  Call("movie_play_loop", {"a.mpg"});
  HideMovieWindow();
  HideMovieWindow();
  EXPECT_TRUE(White(80, 60));
  Pass(110);
  EXPECT_TRUE(White(80, 60));
  ShowMovieWindow();
  EXPECT_TRUE(White(80, 60));
  ShowMovieWindow();
  EXPECT_EQ(FrameAt(80, 60), 2);
  // A screen that hid the movie and never left ends with the run; the next run's movie shows.
  HideMovieWindow();
  ASSERT_NE(Hooks().close_movie, nullptr);
  Hooks().close_movie();
  EXPECT_FALSE(MovieWindowOpen());
  Call("movie_play", {"a.mpg"});
  EXPECT_EQ(FrameAt(80, 60), 0);
}

TEST_F(MovieTest, ArchivedMovieIsFoundThroughTheResourceLookup) {
  std::string path = Make("tmp/arc.mpg", MovieShape{});  // 8 at 331..371 ms
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove_all(root_ + "/tmp");
  ASSERT_EQ(WriteArchive("data.arc", 2, {{NameHash("arc.mpg"), bytes.str()}}), "");
  ASSERT_EQ(MountResource("data", false), 1);
  MovieFile f;
  ASSERT_TRUE(FindMovieFile("ARC.MPG", &f));
  EXPECT_TRUE(f.host_path.empty());
  Call("movie_play", {"arc.mpg"});
  Pass(350);
  EXPECT_EQ(FrameAt(80, 60), 8);
}

TEST_F(MovieTest, DamagedFilesPlayWhatTheyHoldOrNothing) {
  MovieShape shape;
  shape.frames = 50;
  std::string path = Make("good.mpg", shape);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string good = ss.str();
  std::string garbled = good;
  for (size_t i = 600; i < garbled.size(); i += 97) garbled[i] = char(garbled[i] ^ 0x5A);
  // Two system streams one after the other, the second with mono sound at another rate.
  MovieShape mono;
  mono.channels = 1;
  mono.rate = 22050;
  std::ifstream in2(Make("mono.mpg", mono), std::ios::binary);
  std::stringstream ss2;
  ss2 << in2.rdbuf();
  std::string joined = good + ss2.str();
  std::string noise(20000, '\0');
  uint32_t x = 12345;
  for (char& ch : noise) ch = char((x = x * 1103515245 + 12345) >> 24);
  // A system stream whose sound claims a channel layout of its own (found by fuzzing: the layout was
  // copied over an uninitialised one).
  std::ifstream in3(std::string(VK_SOURCE_DIR) + "/tests/sound/damaged_movies/custom_layout.bin", std::ios::binary);
  std::stringstream ss3;
  ss3 << in3.rdbuf();
  ASSERT_FALSE(ss3.str().empty());
  const std::pair<const char*, std::string> cases[] = {{"half.mpg", good.substr(0, good.size() / 2)},
                                                       {"layout.mpg", ss3.str()},
                                                       {"garbled.mpg", garbled},
                                                       {"joined.mpg", joined},
                                                       {"noise.mpg", noise},
                                                       {"empty.mpg", ""},
                                                       {"text.mpg", "this is not a movie\n"}};
  for (const auto& [name, data] : cases) {
    std::ofstream(name, std::ios::binary) << data;
    Call("movie_play", {name});
    // Either nothing opened, or the movie comes to its end within its length and a little.
    int steps = 0;
    while (Int("movie_playing") == 1 && steps < 400) {
      Pass(10);
      ++steps;
    }
    EXPECT_LT(steps, 400) << name;
    EXPECT_TRUE(Call("movie_wait", {0})) << name;
    Call("movie_stop");
  }
}

// Rectangles partly or far outside the window: what lies inside shows the movie, the rest of
// the window keeps the game picture.
TEST_F(MovieTest, RectanglesOutsideTheWindowAreClipped) {
  Make("a.avi", Avi());
  struct Case {
    int x, y, w, h;
    int in_x, in_y, out_x, out_y;  // out -1: the whole window is covered
  };
  const Case cases[] = {
      {-32, -24, 128, 96, 95, 71, 96, 72},
      {120, 90, 200, 200, 120, 90, 119, 89},
      {0, 0, 100000, 100000, 159, 119, -1, -1},
      {-100000, 10, 100100, 20, 99, 29, 100, 29},
  };
  for (const Case& c : cases) {
    Call("movie_play", {"a.avi", 1, c.x, c.y, c.w, c.h});
    EXPECT_EQ(FrameAt(c.in_x, c.in_y), 0) << c.x << "," << c.y;
    if (c.out_x >= 0) EXPECT_TRUE(White(c.out_x, c.out_y)) << c.x << "," << c.y;
    Call("movie_stop");
    EXPECT_TRUE(White(c.in_x, c.in_y));
  }
  // A rectangle of no size plays the movie without a picture.
  Call("movie_play", {"a.avi", 1, 10, 10, 0, 0});
  EXPECT_EQ(Int("movie_playing"), 1);
  EXPECT_TRUE(White(10, 10));
}

// The system stream seeks by its time stamps: a range in the middle of a longer MPEG-1 file
// starts at the picture of its first moment, within one picture.
TEST_F(MovieTest, RangeOfAnMpegSystemStreamStartsWhereItSays) {
  MovieShape shape;
  shape.frames = 150;  // 6 s
  Make("long.mpg", shape);
  Call("movie_play_range", {"long.mpg", 4000, 5000});
  EXPECT_NEAR(FrameAt(80, 60), 100, 1);
  Pass(500);
  EXPECT_NEAR(FrameAt(80, 60), 112, 1);
  Pass(510);
  EXPECT_EQ(Int("movie_playing"), 0);
  EXPECT_NEAR(FrameAt(80, 60), 124, 1);
  // And back to an earlier part of the same file.
  Call("movie_play_range", {"long.mpg", 1000, 1200});
  EXPECT_NEAR(FrameAt(80, 60), 25, 1);
}

// The sound of a range and of the passes of a loop is heard with its pictures: the tone sounds
// during odd frames only, and the mixer's output is checked 40 ms (one frame) at a time.
TEST_F(MovieTest, SoundKeepsStepWithThePicturesInRangesAndLoops) {
  MovieShape shape = Avi(100);
  shape.tone_on_odd_frames = true;
  Make("beat.avi", shape);
  // The loudness of the next 40 ms of output, with the clock moving on alongside.
  auto next_frame = [&] {
    Pass(40);
    return Rms(Mix(1764));
  };
  Call("movie_play_range", {"beat.avi", 1000, 1400});  // frames 25 .. 34
  for (int k = 0; k < 10; ++k) {
    double level = next_frame();
    if ((25 + k) % 2 == 1)
      EXPECT_GT(level, 8000) << "frame " << 25 + k;
    else
      EXPECT_LT(level, 500) << "frame " << 25 + k;
  }
  EXPECT_LT(next_frame(), 1.0);  // past the end of the range
  Call("movie_stop");
  MovieShape short_spec = Avi(4);
  short_spec.tone_on_odd_frames = true;
  Make("beat4.avi", short_spec);  // 160 ms passes
  Call("movie_play_loop", {"beat4.avi"});
  for (int k = 0; k < 12; ++k) {
    double level = next_frame();
    if (k % 2 == 1)
      EXPECT_GT(level, 8000) << "pass " << k / 4 << " frame " << k % 4;
    else
      EXPECT_LT(level, 500) << "pass " << k / 4 << " frame " << k % 4;
  }
}

// The sound of a loop runs from one pass into the next without a gap and without a repeat, also
// when the output takes its blocks ahead of the frame updates, as a sound device does: the
// output holds the file's samples over and over, sample for sample.
TEST_F(MovieTest, LoopSoundJoinsThePassesSampleForSample) {
  MovieShape shape = Avi(16);  // 640 ms of 440 Hz, in 16-bit PCM that decodes exactly
  shape.audio_block = 1764;    // the sound fills the movie to its last picture's end
  std::string path = Make("tone.avi", shape);
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string file = bytes.str();
  // One pass as the decoder gives it.
  auto d = MovieDecoder::Open(MemoryReader(reinterpret_cast<const uint8_t*>(file.data()), file.size()), file.size(),
                              AudioOutputRate(), nullptr);
  ASSERT_NE(d, nullptr);
  std::vector<int16_t> pass;
  for (int guard = 0; guard < 10000 && (d->Step() || !d->Audio().empty()); ++guard) {
    for (const MovieAudioChunk& c : d->Audio()) {
      ASSERT_EQ(c.first, int64_t(pass.size() / 2));
      pass.insert(pass.end(), c.samples.begin(), c.samples.end());
    }
    d->Audio().clear();
  }
  const int64_t period = 640 * 441 / 10;
  ASSERT_EQ(int64_t(pass.size() / 2), period);

  Call("movie_play_loop", {"tone.avi"});
  // The output takes 1024 frames whenever the clock reaches the start of the block it has to
  // give; the scheduler's pass comes every 16 ms, after it.
  constexpr int kBlock = 1024;
  std::vector<int16_t> heard;
  int64_t mixed = 0;
  for (int ms = 1; ms <= 3 * 640; ++ms) {
    g_now += 1;
    UpdateClock();
    while (mixed * 1000 <= int64_t(ms) * AudioOutputRate()) {
      std::vector<int16_t> block = Mix(kBlock);
      heard.insert(heard.end(), block.begin(), block.end());
      mixed += kBlock;
    }
    if (ms % 16 == 0) Hooks().movie_step();
  }
  ASSERT_GE(int64_t(heard.size() / 2), 3 * period);
  int64_t wrong = -1;
  for (int64_t n = 0; n < 3 * period && wrong < 0; ++n)
    for (int ch = 0; ch < 2; ++ch)
      if (heard[size_t(n * 2 + ch)] != pass[size_t(n % period * 2 + ch)]) wrong = n;
  EXPECT_EQ(wrong, -1) << "pass " << wrong / period << ", frame " << wrong % period << " of " << period;
}

// While no scheduler pass comes (a modal box, a long script step), the movie's own thread goes on
// decoding ahead of what the output takes, so the sound plays on; when the passes come again, the
// picture of the moment shows at once.
TEST_F(MovieTest, SoundPlaysOnWhileNoStepComes) {
  Make("long.avi", Avi(100));  // 4 s of 440 Hz
  Call("movie_play", {"long.avi"});
  for (int k = 0; k < 50; ++k) {
    // The output takes the next 40 ms as soon as the thread has them.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (InspectMovie().sound_decoded_ms < (k + 1) * 40 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(InspectMovie().sound_decoded_ms, (k + 1) * 40) << "no sound decoded past " << k * 40 << " ms";
    EXPECT_GT(Rms(Mix(1764)), 8000) << "at " << k * 40 << " ms";
  }
  EXPECT_EQ(FrameAt(80, 60), 0);  // nobody drew meanwhile
  Pass(2000);
  EXPECT_EQ(FrameAt(80, 60), 50);
  EXPECT_GT(Rms(Mix(1764)), 8000);
}


// What the window showed at each frame of a box's loop, the clock moved on 40 ms before each, and
// the loudness of the 40 ms of output taken with it.
struct UnderBox {
  int frame;
  double level;
};
std::vector<UnderBox> g_under_box;
bool (*g_movie_under_box)() = nullptr;
constexpr size_t kBoxFrames = 12;

int ShownFrame() {
  std::vector<uint8_t> bgr;
  int w = 0, h = 0;
  if (!platform::Current().WindowPicture(&bgr, &w, &h) || w < kWinW || h < kWinH) return -1;
  const uint8_t* p = bgr.data() + (size_t(kWinH / 2) * size_t(w) + size_t(kWinW / 2)) * 3;
  return FrameOfColour(p[2], p[1], p[0]);
}

bool RecordUnderBox() {
  if (g_under_box.size() >= kBoxFrames) return false;
  g_now += 40;
  UpdateClock();
  bool busy = g_movie_under_box();
  double level = Rms(Mix(1764));
  g_under_box.push_back(UnderBox{ShownFrame(), level});
  return busy;
}

enum class Modal { ScriptBox, Dialog };
class MovieUnderModal : public MovieTest, public ::testing::WithParamInterface<Modal> {};

// A movie plays on under a message box or a dialog: the box's loop steps it every frame, so the
// window picture under the box shows the picture of each moment with its sound; when the box
// closes, the movie stands where the clock is and the passes go on from there.
TEST_P(MovieUnderModal, PicturesAndSoundGoOnWhileTheBoxIsOpen) {
  RegisterGeneralCalls();  // msgbox
  MovieShape shape = Avi(100);  // 4 s
  shape.tone_on_odd_frames = true;
  Make("beat.avi", shape);
  Call("movie_play", {"beat.avi"});
  const uint32_t start = g_now;
  // The sound of the 40 ms that end with the pass is that of the picture before the one shown.
  auto in_step = [](int frame, double level) { return frame % 2 == 0 ? level > 8000 : level < 500; };
  for (int k = 1; k <= 5; ++k) {
    Pass(40);
    double level = Rms(Mix(1764));
    ASSERT_EQ(FrameAt(80, 60), k);
    ASSERT_TRUE(in_step(k, level)) << k;
  }
  g_under_box.clear();
  g_movie_under_box = platform::ModalStep();
  ASSERT_NE(g_movie_under_box, nullptr);
  platform::SetModalStep(RecordUnderBox);
  platform::SetBoxAnswers({"wait:400", "ok"});
  if (GetParam() == Modal::ScriptBox) {
    EXPECT_EQ(Int("msgbox", {"over the movie"}), 0);
  } else {
    platform::Dialog d;
    d.caption = "over the movie";
    d.on_event = [](platform::Dialog&, platform::DialogEvent&) {};
    EXPECT_EQ(platform::RunDialog(d), platform::kDialogOk);
  }
  platform::SetModalStep(g_movie_under_box);
  platform::SetBoxAnswers({});
  // The box stayed up for several frames; each showed the picture of its moment, in step with its sound.
  ASSERT_GE(g_under_box.size(), 4u);
  for (size_t i = 0; i < g_under_box.size(); ++i) {
    int want = 6 + int(i);
    EXPECT_EQ(g_under_box[i].frame, want) << "frame " << i << " under the box";
    EXPECT_TRUE(in_step(want, g_under_box[i].level)) << "sound of frame " << i << " under the box";
  }
  // Closed: the movie stands at the clock, and the next pass shows the next picture.
  MovieState s = InspectMovie();
  EXPECT_TRUE(s.playing);
  EXPECT_EQ(s.position_ms, int64_t(g_now - start));
  EXPECT_EQ(FrameAt(80, 60), int(s.position_ms / 40));
  Pass(40);
  double level = Rms(Mix(1764));
  int next = 6 + int(g_under_box.size());
  EXPECT_EQ(FrameAt(80, 60), next);
  EXPECT_TRUE(in_step(next, level));
}

INSTANTIATE_TEST_SUITE_P(Boxes, MovieUnderModal, ::testing::Values(Modal::ScriptBox, Modal::Dialog),
                         [](const auto& info) { return info.param == Modal::ScriptBox ? "ScriptBox" : "Dialog"; });

// A stopped movie (or none) asks the box's loop for no extra frames.
TEST_F(MovieTest, BoxOverAnEndedMovieSleepsAsBefore) {
  EXPECT_FALSE(MovieStepUnderBox());
  Make("short.avi", Avi(4));
  Call("movie_play", {"short.avi"});
  EXPECT_TRUE(MovieStepUnderBox());
  g_now += 1000;
  EXPECT_FALSE(MovieStepUnderBox());  // this step notices the end
  EXPECT_FALSE(InspectMovie().playing);
  EXPECT_EQ(FrameAt(80, 60), 3);
  EXPECT_FALSE(MovieStepUnderBox());
}

}  // namespace
}  // namespace vk::test
