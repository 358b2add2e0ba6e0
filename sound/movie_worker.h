// The decoding side of the movie window: a worker thread that reads and decodes ahead of the
// moment, writes the sound into the mixer's feed at its frames and queues the pictures, which the
// main thread scales and shows when they are due.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sound/movie.h"
#include "sound/movie_decoder.h"

namespace vk {

// A pass of the movie as the main thread starts it.
struct MoviePass {
  int64_t from = 0, to = -1;  // media milliseconds; to -1 is the end of the data
  bool repeat = false;        // a loop: the passes follow each other on one time line
  uint32_t start = 0;         // system time at which the time line stands at `from`
};

// How far the worker has got.
struct MovieProgress {
  bool playing = false;      // a pass is being decoded
  bool at_end = false;       // the data of pass `pass` has ended and nothing follows it
  int64_t end_ms = -1;       // with at_end: where that data ends on the time line
  int64_t pass = 0;          // the pass the decoder is in (loops)
  int64_t period_us = 0;     // a loop's pass length, once the first pass has been read (0 before)
  int64_t pictures_to = -1;  // time of the latest picture decoded (-1: none yet)
  int64_t sound_to = 0;      // frames of sound decoded, on the time line
  bool failed = false;       // the file could not be read again for a pass
};

// Opens the movie file's decoder (sound converted to `rate`; 0: no sound). Null with a reason.
std::unique_ptr<MovieDecoder> OpenMovieDecoder(const MovieFile& file, int rate, std::string* why);

// The start of pass k on the time line, after `from`.
inline int64_t PassOffsetMs(int64_t period_us, int64_t k) { return k * period_us / 1000; }
// The pass of a loop that the time line is in at `media`.
int64_t PassAt(int64_t period_us, int64_t from, int64_t media);

class MovieWorker {
 public:
  // Takes the decoder. rate: the feed's rate (0 without sound); feed_opened: the system time of
  // the feed's frame 0. The thread starts idle.
  MovieWorker(const MovieFile& file, std::unique_ptr<MovieDecoder> dec, int rate, int32_t feed, uint32_t feed_opened);
  ~MovieWorker();
  MovieWorker(const MovieWorker&) = delete;
  MovieWorker& operator=(const MovieWorker&) = delete;

  bool HasVideo() const { return has_video_; }

  // The main thread's side. Each call that repositions the decoder waits until the thread stands
  // between two steps and has it do nothing meanwhile.

  // Starts a pass: the decoder goes to `from` (unless it has not been used yet and from is 0), the
  // queued pictures go. False when the file cannot be read again (nothing plays then).
  bool Start(const MoviePass& pass, bool fresh);
  // A loop's step came so late that the pass of now lies ahead of the decoder: it goes to pass k
  // (or the file is opened again there when it cannot seek).
  bool SkipToPass(int64_t k);
  // Stops decoding (the pass has ended or been stopped).
  void Halt();
  // The main thread's moment: hands it to the worker and waits up to limit_ms until the picture
  // due at `shown` and the sound up to `media` are decoded (or the data ends); with whole_lead
  // until the thread has decoded all it aims to have ahead of the moment and of the mixer.
  MovieProgress CatchUp(int64_t media, int64_t shown, int limit_ms, bool whole_lead);
  MovieProgress Progress();
  // The latest queued picture due at `shown`; the ones it replaces are dropped. Null when none is due.
  std::unique_ptr<MoviePicture> TakeDue(int64_t shown);

 private:
  enum class Work { None, Step, NextPass };
  void Run();
  Work NextWork(int64_t now);
  bool Ready(int64_t media, int64_t shown, bool whole_lead) const;
  bool Rewind(int64_t from, int64_t k, bool keep_queued);
  void Hold(std::unique_lock<std::mutex>& lock);
  void Release(std::unique_lock<std::mutex>& lock);
  void AfterStep();
  void LearnPeriod();
  bool WillGoOn() const;
  void FeedSound();
  int64_t HeardMs() const;

  // Fixed for the worker's life.
  const MovieFile file_;
  const int rate_;
  const int32_t feed_;
  const uint32_t feed_opened_;
  bool has_video_ = false, has_audio_ = false;

  // The decoder belongs to the thread while it runs, to the main thread while the thread is held.
  std::unique_ptr<MovieDecoder> dec_;

  // Everything below is guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;      // the thread: something to do
  std::condition_variable progress_;  // the main thread: the thread got on, or is held
  bool stop_ = false, hold_ = false, held_ = false;
  MoviePass pass_;
  int64_t period_frames_ = 0;
  bool ahead_failed_ = false;  // the decoder could not go on into the next pass by itself
  int64_t moment_ = INT64_MIN;  // the main thread's media time
  int64_t idle_at_ = INT64_MIN;  // the moment for which the thread last found nothing to do
  MovieProgress progress_state_;
  std::deque<std::unique_ptr<MoviePicture>> pictures_;
  std::thread thread_;
};

}  // namespace vk
