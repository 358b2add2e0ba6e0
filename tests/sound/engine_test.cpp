// Tests of the audio engine: volume arithmetic, mixing and pan, fades, loops, replacement, ends and bad files.
#include <atomic>
#include <chrono>
#include <thread>

#include "core/report.h"
#include "platform/audio.h"
#include "platform/platform.h"
#include "sound_fixture.h"

namespace vk::test {
namespace {

TEST(Volume, CentibelTable) {
  struct Case {
    int volume, centibels;
  } cases[] = {{1000, 0}, {500, -602}, {100, -2000}, {1, -6000}, {0, -10000}, {-5, -10000}, {2000, 0}};
  for (const Case& c : cases) EXPECT_EQ(VolumeToCentibels(c.volume), c.centibels) << c.volume;
  EXPECT_EQ(CentibelsToGain(0), 65536);
  EXPECT_EQ(CentibelsToGain(-10000), 0);
  EXPECT_NEAR(CentibelsToGain(-602), 32768, 40);
  EXPECT_NEAR(CentibelsToGain(-2000), 6554, 2);
}

// Samples of the mix at a frame, taken over a stretch well inside the sound.
std::pair<int, int> FrameAt(const std::vector<int16_t>& mix, size_t frame) {
  return {mix[2 * frame], mix[2 * frame + 1]};
}

TEST_F(SoundTest, MixesVolumeAndPan) {
  Write("a.wav", Wav16(2, 44100, Constant(44100, {1000, -2000})));
  Write("m.wav", Wav16(1, 22050, Constant(22050, {3000})));
  Mount();
  int32_t a = StreamPlay("A.WAV", "", 1000, 0);
  ASSERT_NE(a, 0);
  ServiceAudioStreams();
  StreamSnapshot snap = InspectStream(a);
  ASSERT_TRUE(snap.has_buffer);
  EXPECT_EQ(snap.file_name, "a.wav");
  EXPECT_EQ(snap.write_cursor, 2 * 35280u);
  EXPECT_EQ(snap.buffer_centibels, 0);
  auto mix = Advance(100);
  EXPECT_EQ(FrameAt(mix, 100), std::make_pair(1000, -2000));

  StreamSetVolume(a, 500);
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(a).buffer_centibels, -602);
  mix = Advance(100);
  int g = CentibelsToGain(-602);
  EXPECT_EQ(FrameAt(mix, 100), std::make_pair(1000 * g >> 16, -2000 * g >> 16));
  // The same volume again moves the buffer by one hundredth of a decibel.
  StreamSetVolume(a, 500);
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(a).buffer_centibels, -603);
  // At the bottom of the scale the step goes up instead.
  StreamSetVolume(a, 0);
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(a).buffer_centibels, -10000);
  StreamSetVolume(a, 0);
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(a).buffer_centibels, -9999);

  // Full right: the left side is silent. A mono 22050 Hz sound joins on both sides.
  StreamSetVolume(a, 1000);
  StreamSetPan(a, 10000);
  int32_t m = StreamPlay("m.wav", "", 1000, 0);
  ServiceAudioStreams();
  mix = Advance(100);
  EXPECT_EQ(FrameAt(mix, 200), std::make_pair(3000, -2000 + 3000));
  StreamSetPan(a, -602);  // right side at half
  ServiceAudioStreams();
  mix = Advance(100);
  EXPECT_EQ(FrameAt(mix, 200), std::make_pair(1000 + 3000, (-2000 * g >> 16) + 3000));
  EXPECT_EQ(InspectStream(m).rate, 22050);
}

TEST_F(SoundTest, EightBitSamplesAreCentred) {
  std::string data(22050, char(0x90));  // +16 steps of 256
  Write("b.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 8, 1)) + Chunk("data", data)));
  Mount();
  int32_t id = StreamPlay("b.wav", "", 1000, 0);
  ServiceAudioStreams();
  EXPECT_EQ(InspectStream(id).bits, 8);
  auto mix = Advance(100);
  EXPECT_EQ(FrameAt(mix, 300), std::make_pair(4096, 4096));
}

TEST_F(SoundTest, LaterFileOfAnotherFormatIsConverted) {
  // The buffer takes the intro's format (mono 22050 Hz); the stereo 44100 Hz loop file is
  // mixed down and resampled into it, so it plays at its own speed.
  Write("in.wav", Wav16(1, 22050, Constant(6615, {100})));
  Write("lp.wav", Wav16(2, 44100, Constant(44100, {200, 300})));
  Mount();
  int32_t id = StreamPlay("in.wav", "lp.wav", 1000, 1);
  ServiceAudioStreams();
  auto mix = Advance(200);
  EXPECT_EQ(FrameAt(mix, 100), std::make_pair(100, 100));
  mix = Advance(500);
  EXPECT_EQ(FrameAt(mix, 10000), std::make_pair(250, 250));
  // The first loop pass (0.3 s + 1 s) is over after about 1.3 s, not twice that.
  EXPECT_EQ(StreamStatus(id), 1);
  Advance(1000);
  EXPECT_EQ(StreamStatus(id), -1);
}

TEST_F(SoundTest, NonLoopingStreamEndsAtItsStopTime) {
  Write("s.wav", Wav16(2, 44100, Constant(22050, {500, 500})));  // half a second
  Mount();
  int32_t id = StreamPlay("s.wav", "", 1000, 0);
  ServiceAudioStreams();
  EXPECT_EQ(StreamStatus(id), 1);
  auto mix = Advance(400);  // frames 0 to 17640
  EXPECT_EQ(StreamStatus(id), 1);
  mix = Advance(300);  // frames 17640 to 30870; the data ends at 22050
  EXPECT_EQ(StreamStatus(id), 0);
  EXPECT_EQ(StreamCount(), 0);
  for (size_t f = 0; f < 4410; ++f) ASSERT_EQ(mix[2 * f], 500) << f;
  // Nothing after the end is heard before the stream is removed.
  for (size_t f = 4410; f < mix.size() / 2; ++f) ASSERT_EQ(mix[2 * f], 0) << f;
}

TEST_F(SoundTest, IntroThenLoopFileForever) {
  Write("intro.wav", Wav16(1, 44100, Constant(13230, {111})));  // 0.3 s
  Write("loop.wav", Wav16(1, 44100, Constant(13230, {222})));
  Mount();
  int32_t id = StreamPlay("intro.wav", "loop.wav", 1000, 1);
  ServiceAudioStreams();
  auto mix = Advance(200);
  EXPECT_EQ(mix[200], 111);
  EXPECT_EQ(StreamStatus(id), 1);
  mix = Advance(2000);
  EXPECT_EQ(StreamStatus(id), -1);
  EXPECT_TRUE(InspectStream(id).on_loop_file);
  mix = Advance(3000);
  EXPECT_EQ(StreamStatus(id), -1);
  for (size_t i = 0; i < mix.size(); i += 2) ASSERT_EQ(mix[i], 222) << i;
  // Clearing the end mark waits for the end of the next pass.
  StreamClearEnd(id);
  EXPECT_EQ(StreamStatus(id), 1);
  Advance(100);
  EXPECT_EQ(StreamStatus(id), 1);
  Advance(3500);
  EXPECT_EQ(StreamStatus(id), -1);
}

TEST_F(SoundTest, ReplacementFollowsTheCurrentPassWithoutAGap) {
  Write("one.wav", Wav16(1, 44100, Constant(8820, {10})));
  Write("two.wav", Wav16(1, 44100, Constant(8820, {20})));
  Mount();
  int32_t id = StreamPlay("one.wav", "", 1000, 1);
  ServiceAudioStreams();
  StreamReplace(id, "two.wav", "", 1);
  std::vector<int16_t> mix = Advance(3000);
  // Left channel: some tens, then only twenties, never a silent frame in between.
  size_t i = 0;
  while (i < mix.size() && mix[i] == 10) i += 2;
  EXPECT_GT(i, 0u);
  ASSERT_LT(i, mix.size());
  EXPECT_EQ(i / 2 % 8820, 0u) << "the switch falls at the end of a whole pass";
  for (; i < mix.size(); i += 2) ASSERT_EQ(mix[i], 20) << i;
  EXPECT_EQ(InspectStream(id).file_name, "two.wav");
}

TEST_F(SoundTest, ShortLoopNeverRunsDry) {
  Write("tick.wav", Wav16(1, 44100, Constant(2205, {40})));  // 50 ms, shorter than a service period
  Mount();
  StreamPlay("tick.wav", "", 1000, 1);
  ServiceAudioStreams();
  auto mix = Advance(3000);
  for (size_t i = 0; i < mix.size(); i += 2) ASSERT_EQ(mix[i], 40) << i;
}

TEST_F(SoundTest, FadesRunOnTheClock) {
  Write("f.wav", Wav16(1, 44100, Constant(44100, {1000})));
  Mount();
  int32_t id = StreamPlay("f.wav", "", 1000, 1);
  ServiceAudioStreams();
  StreamFade(id, 0, 1000);
  Advance(500);
  EXPECT_NEAR(InspectStream(id).volume, 500, 1);
  Advance(600);
  EXPECT_EQ(InspectStream(id).volume, 0);
  EXPECT_NE(StreamStatus(id), 0);  // a plain fade keeps the stream
  StreamSetVolume(id, 800);
  StreamFadeOut(id, 0, 300);
  Advance(200);
  EXPECT_NE(StreamStatus(id), 0);
  Advance(200);
  EXPECT_EQ(StreamStatus(id), 0);
  // Fade-out over 0 ms stops at the next service.
  int32_t b = StreamPlay("f.wav", "", 1000, 1);
  ServiceAudioStreams();
  StreamFadeOut(b, 0, 0);
  EXPECT_EQ(StreamStatus(b), 0);
  ServiceAudioStreams();
  EXPECT_EQ(StreamCount(), 0);
}

TEST_F(SoundTest, PauseHoldsThePosition) {
  Write("p.wav", Wav16(1, 44100, Sine(44100, 44100, 100, 5000)));
  Mount();
  int32_t id = StreamPlay("p.wav", "", 1000, 1);
  ServiceAudioStreams();
  StreamPause(id);
  ServiceAudioStreams();
  uint32_t cursor = InspectStream(id).play_cursor;
  auto mix = Advance(300);
  for (int16_t v : mix) ASSERT_EQ(v, 0);
  EXPECT_EQ(InspectStream(id).play_cursor, cursor);
  StreamResume(id);
  ServiceAudioStreams();
  Advance(100);
  EXPECT_EQ(InspectStream(id).play_cursor, cursor + 4410 * 2);
}

TEST_F(SoundTest, MissingAndDamagedFilesStopTheirStreamWithANotice) {
  Write("short.wav", Riff(Chunk("fmt ", std::string(8, 0))));
  Write("bad.ogg", std::string(9000, 'z'));
  Write("seven.wav", Riff(Chunk("fmt ", FmtBody(1, 7, 22050, 16, 14)) + Chunk("data", std::string(100, 0))));
  Mount();
  for (const char* name : {"nothere.wav", "short.wav", "bad.ogg", "seven.wav", "noext"}) {
    g_reports.clear();
    int32_t id = StreamPlay(name, "", 1000, 0);
    ASSERT_NE(id, 0);
    ServiceAudioStreams();
    EXPECT_EQ(StreamStatus(id), 0) << name;
    EXPECT_EQ(StreamCount(), 0) << name;
    ASSERT_EQ(g_reports.size(), 1u) << name;
    EXPECT_EQ(g_reports[0], Missing(name));
  }
}

TEST_F(SoundTest, TruncatedAdpcmAndUnknownFormatsPlayWhatTheyHave) {
  std::string blk(256, 0);
  blk[0] = 0;
  blk[1] = 16;  // delta 16, samples 0: quiet
  std::string adpcm = Riff(Chunk("fmt ", AdpcmFmt(1, 22050, 256)) + Chunk("data", blk + blk + blk, 1 << 24));
  Write("cut.wav", adpcm);
  Write("odd.wav", Riff(Chunk("fmt ", FmtBody(80, 1, 22050, 0, 4)) + Chunk("data", std::string(4000, char(0x55)))));
  Mount();
  for (const char* name : {"cut.wav", "odd.wav"}) {
    int32_t id = StreamPlay(name, "", 1000, 0);
    ServiceAudioStreams();
    EXPECT_EQ(InspectStream(id).bits, 16) << name;
    auto mix = Advance(2000);
    if (std::string(name) == "odd.wav") {
      for (int16_t v : mix) ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(StreamStatus(id), 0) << name;
  }
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(SoundTest, ArchiveEntryIsReadNoFurtherThanItsSize) {
  // The quiet entry's data chunk claims far more than the entry holds; the loud entry follows it.
  std::string quiet =
      Riff(Chunk("fmt ", FmtBody(1, 1, 44100, 16, 2)) + Chunk("data", Pcm16(Constant(4410, {7})), 1 << 20));
  std::string loud = Wav16(1, 44100, Constant(44100, {30000}));
  std::string qn = "q1.wav", ln = "q2.wav";
  if (ResourceNameHash(qn) > ResourceNameHash(ln)) std::swap(qn, ln);
  std::vector<ArcSource> entries = {{ResourceNameHash(qn), quiet}, {ResourceNameHash(ln), loud}};
  ASSERT_EQ(WriteArchive(root + "/snd.arc", 2, entries), "");
  ASSERT_EQ(MountResource("snd", false), 1);
  int32_t id = StreamPlay(qn.c_str(), "", 1000, 1);
  ServiceAudioStreams();
  auto mix = Advance(2000);
  int sevens = 0;
  for (int16_t v : mix) {
    ASSERT_NE(v, 30000);
    sevens += v == 7;
  }
  EXPECT_GT(sevens, 0);
  EXPECT_EQ(StreamStatus(id), -1);
}

TEST_F(SoundTest, OggStreamLoopsAcrossItsEnd) {
  Write("o.ogg", EncodeOgg(1, 22050, SineF(5000, 22050, 441, 0.5)));
  Mount();
  int32_t id = StreamPlay("o.ogg", "", 1000, 1);
  ServiceAudioStreams();
  StreamSnapshot s = InspectStream(id);
  EXPECT_EQ(s.rate, 22050);
  EXPECT_EQ(s.channels, 1);
  auto mix = Advance(3000);
  EXPECT_EQ(StreamStatus(id), -1);
  // Still sounding after many passes of a quarter-second file.
  int loud = 0;
  for (size_t i = mix.size() / 2; i < mix.size(); i += 2) loud += std::abs(mix[i]) > 8000;
  EXPECT_GT(loud, 1000);
  // A once-only Ogg stream ends when its sound ends, not after the silence that fills its chunk.
  int32_t once = StreamPlay("o.ogg", "", 1000, 0);
  ServiceAudioStreams();
  Advance(200);
  EXPECT_EQ(StreamStatus(once), 1);
  Advance(300);
  EXPECT_EQ(StreamStatus(once), 0);
}

TEST_F(SoundTest, FastVoicesTakeAboutHalfTheirLength) {
  // Two seconds of mono 16-bit voice, then the same as stereo (never compressed).
  Write("mono.wav", Wav16(1, 22050, Sine(44100, 22050, 150, 6000)));
  Write("stereo.wav", Wav16(2, 22050, Sine(44100, 22050, 150, 6000, 2)));
  // Two seconds of mono 8-bit voice (a sine around the centre 128): never compressed either.
  std::string bytes;
  for (int16_t v : Sine(44100, 22050, 150, 6000)) bytes += char(uint8_t((v >> 8) + 128));
  Write("eight.wav", Riff(Chunk("fmt ", FmtBody(1, 1, 22050, 8, 1)) + Chunk("data", bytes)));
  Mount();
  auto length = [&](const char* name) {
    SetNextStreamFast();
    int32_t id = StreamPlay(name, "", 1000, 0);
    ServiceAudioStreams();
    int ms = 0;
    while (StreamStatus(id) != 0 && ms < 5000) {
      Advance(100);
      ms += 100;
    }
    return ms;
  };
  int mono = length("mono.wav");
  int stereo = length("stereo.wav");
  int eight = length("eight.wav");
  EXPECT_GE(mono, 900);
  EXPECT_LE(mono, 1300);
  EXPECT_GE(stereo, 2000);
  EXPECT_LE(stereo, 2300);
  EXPECT_GE(eight, 2000);
  EXPECT_LE(eight, 2300);
}

TEST_F(SoundTest, StopAllEmptiesTheListAndIdsGoStale) {
  Write("x.wav", Wav16(1, 44100, Constant(44100, {1})));
  Mount();
  int32_t a = StreamPlay("x.wav", "", 1000, 1), b = StreamPlay("x.wav", "", 1000, 1);
  ServiceAudioStreams();
  EXPECT_NE(a, b);
  StreamStopAll();
  EXPECT_EQ(StreamCount(), 0);
  EXPECT_EQ(StreamStatus(a), 0);
  // Stale and zero ids are ignored.
  StreamSetVolume(a, 10);
  StreamFade(0, 10, 10);
  StreamReplace(b, "x.wav", "", 0);
  EXPECT_EQ(StreamCount(), 0);
}

}  // namespace
}  // namespace vk::test

namespace vk::test {
namespace {

int g_pauses = 0;

// A machine with no sound output at all: one warning (no pause of the game), then the engine stays silent.
TEST_F(SoundTest, NoOutputAtAllIsOneWarning) {
  AudioShutdown();
  SetAudioOutputKind(AudioOutputKind::Automatic);
  platform::SelectBackend("headless");
  platform::SetBoxAnswers({});
  platform::SetAudioOpenFault(true);
  g_pauses = 0;
  SetPauseHook([] { ++g_pauses; });
  testing::internal::CaptureStderr();
  EXPECT_NE(AudioStart(), 0);
  EXPECT_EQ(AudioStart(), -1);
  std::string err = testing::internal::GetCapturedStderr();
  platform::SetAudioOpenFault(false);
  SetPauseHook(nullptr);
  EXPECT_NE(err.find("box: ok/warning "), std::string::npos) << err;
  EXPECT_NE(err.find("DirectSoundのイニシャライズに失敗しました"), std::string::npos) << err;
  EXPECT_EQ(err.find("box:"), err.rfind("box:")) << "shown once: " << err;
  EXPECT_EQ(g_pauses, 0);
  EXPECT_EQ(StreamStatus(StreamPlay("none.wav", "", 1000, 0)), 0);
}

std::atomic<int> g_heard{0};

// The real arrangement: the stream thread services on the system clock and the silent
// output pulls the mixer at real-time pace.
TEST_F(SoundTest, StreamThreadAndSilentOutputPlayInRealTime) {
  Write("t.wav", Wav16(2, 44100, Constant(13230, {1234, 1234})));  // 0.3 s
  Mount();
  AudioShutdown();
  SetAudioClock(nullptr);
  SetAudioOutputKind(AudioOutputKind::Automatic);
  platform::SelectBackend("headless");
  g_heard = 0;
  SetAudioCapture([](const int16_t* s, int frames) {
    for (int i = 0; i < 2 * frames; ++i) g_heard += s[i] == 1234;
  });
  ASSERT_EQ(AudioStart(), 0);
  StreamStopAll();  // starts the stream thread
  int32_t id = StreamPlay("t.wav", "", 1000, 0);
  bool seen = false;
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
    int st = StreamStatus(id);
    if (st == 1) seen = true;
    if (seen && st == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(seen);
  EXPECT_EQ(StreamStatus(id), 0);
  EXPECT_GE(ms, 250);
  EXPECT_GT(g_heard.load(), 2 * 13230 * 8 / 10);
  SetAudioCapture(nullptr);
  AudioShutdown();
  SetAudioOutputKind(AudioOutputKind::Manual);
}

}  // namespace
}  // namespace vk::test
