// The streaming audio engine: streams fed from WAV, Microsoft ADPCM and Ogg Vorbis files into
// their own ring buffers, a stream thread that refills them, and the software mixer that plays them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vk {

// ---- Stream operations (ids 0 and unknown ids are ignored) ----

// 0 when the device is up; 1 on the call that failed, -1 on every later call.
int AudioStart();
// Creates a stream record; the stream thread opens its files later. Returns its id,
// or 0 when the device is not available.
int32_t StreamPlay(const char* file, const char* loop_file, int volume, int loop);
void StreamReplace(int32_t id, const char* file, const char* loop_file, int loop);
void StreamSetVolume(int32_t id, int volume);
void StreamFade(int32_t id, int target, int ms);
void StreamFadeOut(int32_t id, int target, int ms);
void StreamStop(int32_t id);
void StreamPause(int32_t id);
void StreamResume(int32_t id);
void StreamSetPan(int32_t id, int pan);
// 0 not alive or unknown, 1 playing its first pass, -1 played through.
int StreamStatus(int32_t id);
void StreamClearEnd(int32_t id);
void SetNextStreamFast();
void SetNextStreamPan(int pan);
// Stops every stream and waits until the stream thread has removed them.
void StreamStopAll();

// ---- Fed sound (the movie player decodes its own sound and hands it over) ----
// A feed plays interleaved stereo 16-bit frames at AudioOutputRate(). Frame n of a feed is heard
// when the mixer has given n frames since the feed opened: what is written late is dropped, what is
// never written is silence, so the sound keeps its time even when the writer falls behind.

// Opened after AudioStart() succeeded. volume: a linear factor out of 1000 (up to 2000).
int32_t FeedOpen(int volume);
// Writes count frames from feed frame `at` on; frames already played or further ahead than
// kFeedFrames are left out. Returns the frames taken.
int FeedWrite(int32_t id, int64_t at, const int16_t* samples, int count);
// Frames the mixer has taken from the feed (-1 for an unknown id).
int64_t FeedPosition(int32_t id);
void FeedSetVolume(int32_t id, int volume);
int FeedVolume(int32_t id);  // -1 for an unknown id
void FeedClose(int32_t id);
constexpr int kFeedFrames = 2 * 44100;
// The mixer's side: adds every feed into the 32-bit sum (called with the buffer lock held).
void MixFeeds(int32_t* acc, int frames);
// Forgets every feed (the audio shutdown).
void CloseAllFeeds();

// ---- Output and the seams the tests use ----

enum class AudioOutputKind {
  Automatic,  // the desktop's device in the sdl backend, else a silent output at real-time pace
  Manual,     // nothing pulls the mixer and no stream thread runs: the caller drives both
};
// Chosen before the device starts.
void SetAudioOutputKind(AudioOutputKind kind);
// The millisecond clock of the stream service (null: the engine's system clock).
void SetAudioClock(uint32_t (*now_ms)());
// Receives every block the output pulls (on the output's thread), e.g. to record it.
void SetAudioCapture(std::function<void(const int16_t* samples, int frames)> capture);
// Reports of missing or damaged files (null: the engine's error notice). The text is CP932.
void SetAudioReportHook(void (*report)(const std::string& text));
// Notices raised on the stream thread are shown by the next stream operation on the
// script thread; this shows them at once.
void FlushAudioNotices();

// The mixer: fills frames of interleaved 16-bit output at the device format,
// advancing every playing buffer. The output's own thread calls it; tests call it directly.
void MixAudio(int16_t* out, int frames);
int AudioOutputRate();      // 44100 unless the device chose another rate
int AudioOutputChannels();  // 2
// One service pass over every stream, as the stream thread makes it (without its pauses).
void ServiceAudioStreams();
// Stops the stream thread and the output and forgets every stream and the device state.
void AudioShutdown();

// ---- Inspection (tests and the watch line) ----
struct StreamSnapshot {
  bool found = false;
  bool has_buffer = false;
  bool playing = false;
  int volume = 0;            // linear 0..1000
  int buffer_centibels = 0;  // volume last set on the buffer
  int pan = 0;
  uint32_t write_cursor = 0, play_cursor = 0;
  int rate = 0, channels = 0, bits = 0;
  std::string file_name;
  bool on_loop_file = false;
};
StreamSnapshot InspectStream(int32_t id);
int StreamCount();

// Linear volume 0..1000 to hundredths of a decibel.
int VolumeToCentibels(int volume);
// Hundredths of a decibel to a gain out of 65536.
int CentibelsToGain(int centibels);

constexpr uint32_t kStreamBufferBytes = 705600;

}  // namespace vk
