// Sound output: the silent output's pacing thread, and the choice between it and the desktop device.
#include "platform/audio.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "platform/platform.h"

namespace vk::platform {
namespace {

// Keeps at most one sound output open and has it pull blocks of samples from the caller's fill
// callback. OpenAudio closes the previous output, checks the format, then starts either the
// desktop device or a thread running SilentLoop. Opening, closing and pausing are serialized by
// one mutex, while a separate lock keeps the callback from running during changes to its data.
// Both outputs advance the same frame counter.
enum class Kind { None, Device, Silent };

std::mutex g_open_mutex;  // open and close
Kind g_kind = Kind::None;
AudioFormat g_format;
AudioFill g_fill;
std::atomic<uint64_t> g_frames{0};
std::atomic<bool> g_open_fault{false};

// The silent output: a thread that asks for one block whenever the real-time
// clock has passed its length, and throws the samples away.
std::recursive_mutex g_fill_mutex;
std::thread g_thread;
std::mutex g_wake_mutex;
std::condition_variable g_wake;
bool g_stop = false;
std::atomic<bool> g_paused{true};

void SilentLoop() {
  std::vector<int16_t> buffer(size_t(g_format.block_frames) * g_format.channels);
  auto next = std::chrono::steady_clock::now();
  // The 64-bit product matters: 16384 frames times 1000000 overflows an int. 1024 frames at 44100
  // Hz give 23219 microseconds.
  const auto block = std::chrono::microseconds(int64_t(g_format.block_frames) * 1000000 / g_format.rate);
  std::unique_lock lock(g_wake_mutex);
  while (!g_stop) {
    if (g_paused) {
      g_wake.wait_for(lock, std::chrono::milliseconds(50));
      // Restarting the deadline here keeps the paused time from being made up as a burst of blocks
      // on resume.
      next = std::chrono::steady_clock::now();
      continue;
    }
    g_wake.wait_until(lock, next);
    if (g_stop) break;
    // A notify or a spurious wakeup can end the wait early, so the deadline and the pause are
    // checked again.
    if (g_paused || std::chrono::steady_clock::now() < next) continue;
    // The callback runs without the wake mutex, so CloseLocked can set g_stop during a long fill.
    lock.unlock();
    {
      std::lock_guard fill_lock(g_fill_mutex);
      std::memset(buffer.data(), 0, buffer.size() * sizeof(int16_t));
      if (g_fill) g_fill(buffer.data(), g_format.block_frames);
    }
    g_frames += uint64_t(g_format.block_frames);
    next += block;
    // After a long stall the clock does not race to catch up.
    if (std::chrono::steady_clock::now() - next > std::chrono::milliseconds(500))
      next = std::chrono::steady_clock::now();
    lock.lock();
  }
}

// The caller holds g_open_mutex. The join waits for a block in progress, so closing the silent
// output from the callback or while holding LockAudio would never finish.
void CloseLocked() {
  if (g_kind == Kind::Device) {
    CloseAudioDevice();
  } else if (g_kind == Kind::Silent) {
    {
      std::lock_guard lock(g_wake_mutex);
      g_stop = true;
    }
    g_wake.notify_all();
    if (g_thread.joinable()) g_thread.join();
  }
  g_kind = Kind::None;
  // Cleared only after the join, when SilentLoop can no longer call it.
  g_fill = nullptr;
}

}  // namespace

void CountDeviceFrames(int frames) { g_frames += uint64_t(frames); }

bool OpenAudio(AudioOutput output, const AudioFormat& want, AudioFill fill, AudioFormat* got, std::string* error) {
  std::lock_guard lock(g_open_mutex);
  // Closing comes before the checks, so a failed open still leaves no output open.
  CloseLocked();
  AudioFormat f = want;
  if (f.rate < 8000 || f.rate > 192000 || f.channels < 1 || f.channels > 2 || f.block_frames < 64 ||
      f.block_frames > 16384) {
    *error = "unsupported audio format";
    return false;
  }
  if (g_open_fault) {
    *error = "the sound output could not be opened";
    return false;
  }
  g_frames = 0;
  g_paused = true;
  if (output == AudioOutput::Device) {
    if (std::strcmp(Current().Name(), "sdl") != 0) {
      *error = "no audio device without a desktop";
      return false;
    }
    if (!OpenAudioDevice(f, fill, &f, error)) return false;
    g_kind = Kind::Device;
    g_format = f;
  } else {
    g_fill = std::move(fill);
    // Still true from an earlier close; the new thread would exit at once.
    g_stop = false;
    g_format = f;  // before the thread that reads it starts
    g_thread = std::thread(SilentLoop);
    g_kind = Kind::Silent;
  }
  if (got) *got = f;
  return true;
}

void SetAudioOpenFault(bool fail) { g_open_fault = fail; }

void CloseAudio() {
  std::lock_guard lock(g_open_mutex);
  CloseLocked();
}

bool AudioIsOpen() {
  std::lock_guard lock(g_open_mutex);
  return g_kind != Kind::None;
}

void PauseAudio(bool paused) {
  std::lock_guard lock(g_open_mutex);
  if (g_kind == Kind::Device) {
    PauseAudioDevice(paused);
  } else if (g_kind == Kind::Silent) {
    g_paused = paused;
    g_wake.notify_all();
  }
}

uint64_t AudioFramesPlayed() { return g_frames; }

// The silent output's mutex is recursive, so one thread may nest these calls if it unlocks as
// often.
void LockAudio() {
  if (g_kind == Kind::Device)
    LockAudioDevice();
  else
    g_fill_mutex.lock();
}

void UnlockAudio() {
  if (g_kind == Kind::Device)
    UnlockAudioDevice();
  else
    g_fill_mutex.unlock();
}

}  // namespace vk::platform
