// Tests of the silent sound output: it pulls the mixer at the real-time pace and only while playing.
#include "platform/audio.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

namespace vk::platform {
namespace {

TEST(SilentAudio, PullsBlocksAtTheRealTimePace) {
  SelectBackend("headless");
  std::atomic<int> calls{0};
  std::atomic<int> bad{0};
  AudioFormat want;
  want.rate = 8000;
  want.channels = 2;
  want.block_frames = 200;  // 25 ms per block
  AudioFormat got;
  std::string error;
  ASSERT_TRUE(OpenAudio(
      AudioOutput::Silent, want,
      [&](int16_t* samples, int frames) {
        if (frames != 200 || samples[0] != 0 || samples[399] != 0) ++bad;
        samples[399] = 1;  // the next call must get a cleared buffer again
        ++calls;
      },
      &got, &error))
      << error;
  EXPECT_EQ(got.rate, 8000);
  SleepMs(100);
  EXPECT_EQ(calls.load(), 0);  // opened paused
  uint32_t started = Ticks();
  PauseAudio(false);
  SleepMs(300);
  PauseAudio(true);
  uint32_t ran = Ticks() - started;  // 300 ms, or more when the machine kept this thread waiting
  int played = calls.load();
  // 300 ms at 25 ms per block: about 12 blocks (scheduling may shift a few), and never more
  // than the time that really passed allows.
  EXPECT_GE(played, 6);
  EXPECT_LE(played, int(ran / 25) + 2) << ran << " ms";
  EXPECT_EQ(AudioFramesPlayed(), uint64_t(played) * 200);
  SleepMs(100);
  EXPECT_LE(calls.load(), played + 1);
  EXPECT_EQ(bad.load(), 0);
  CloseAudio();
  EXPECT_FALSE(AudioIsOpen());
}

TEST(SilentAudio, LockKeepsTheFillOut) {
  SelectBackend("headless");
  std::atomic<int> calls{0};
  AudioFormat want;
  want.rate = 8000;
  want.block_frames = 80;  // 10 ms
  AudioFormat got;
  std::string error;
  ASSERT_TRUE(OpenAudio(
      AudioOutput::Silent, want, [&](int16_t*, int) { ++calls; }, &got, &error));
  PauseAudio(false);
  LockAudio();
  int before = calls.load();
  SleepMs(80);
  EXPECT_EQ(calls.load(), before);
  UnlockAudio();
  SleepMs(80);
  EXPECT_GT(calls.load(), before);
  CloseAudio();
}

TEST(SilentAudio, NoDeviceWithoutADesktopAndBadFormats) {
  SelectBackend("headless");
  AudioFormat got;
  std::string error;
  EXPECT_FALSE(OpenAudio(AudioOutput::Device, AudioFormat(), nullptr, &got, &error));
  AudioFormat bad;
  bad.channels = 6;
  EXPECT_FALSE(OpenAudio(AudioOutput::Silent, bad, nullptr, &got, &error));
  EXPECT_EQ(error, "unsupported audio format");
}

}  // namespace
}  // namespace vk::platform
