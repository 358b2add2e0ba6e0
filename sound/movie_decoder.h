// Movie files through FFmpeg's libraries: the container read through the engine's own byte reader,
// video frames scaled into blue-green-red pictures, the sound converted to the mixer's format.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sound/decode.h"

struct AVFrame;
struct SwsContext;

namespace vk {

// A decoded picture taken out of a decoder's queue, with its time on the time line.
class MoviePicture {
 public:
  explicit MoviePicture(AVFrame* frame, int64_t ms) : frame_(frame), ms_(ms) {}
  ~MoviePicture();
  MoviePicture(const MoviePicture&) = delete;
  MoviePicture& operator=(const MoviePicture&) = delete;
  int64_t Ms() const { return ms_; }
  const AVFrame* Frame() const { return frame_; }

 private:
  AVFrame* frame_;
  int64_t ms_;
};

// Scales pictures into blue-green-red rows (one scaler per thread that draws).
class MovieScaler {
 public:
  MovieScaler() = default;
  ~MovieScaler();
  MovieScaler(const MovieScaler&) = delete;
  MovieScaler& operator=(const MovieScaler&) = delete;
  // Scales the picture to width x height into out (rows of stride bytes; the scaler may write up to
  // 64 bytes past the last row's pixels).
  bool Draw(const AVFrame* picture, int width, int height, uint8_t* out, int stride);

 private:
  SwsContext* sws_ = nullptr;
};

// Decoded sound: interleaved stereo 16-bit frames at the rate asked for, starting at frame `first`
// of the time line (frame 0 is the start of the movie; a loop's later passes lie further on).
struct MovieAudioChunk {
  int64_t first = 0;
  std::vector<int16_t> samples;
};

class MovieDecoder {
 public:
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // Reads the container's header through `read` (a resource of `size` bytes) and opens the
  // decoders of its best video and sound streams. Null with a reason when the data is not a
  // movie the libraries can play or has neither picture nor sound. audio_rate is the rate the
  // sound is converted to (0: the sound is not decoded).
  static std::unique_ptr<MovieDecoder> Open(ByteReader read, uint64_t size, int audio_rate, std::string* why);

  bool HasVideo() const;
  bool HasAudio() const;
  int Width() const;
  int Height() const;
  // The length the container declares, in milliseconds; -1 when it does not say.
  int64_t DeclaredLengthMs() const;

  // Reads one packet and decodes it into the queues. False once the data is at its end (the
  // decoders are drained into the queues first) or damaged beyond reading on.
  bool Step();
  bool AtEnd() const;
  // Where the data ended: the end of the last picture or sound, in milliseconds (valid at the end).
  int64_t EndMs() const;

  // Goes back to the key frame at or before ms; the queues are emptied. False when the
  // container cannot seek (the caller opens the file again).
  bool Seek(int64_t ms);
  // The same for the next pass of a loop: what is decoded from here on is placed offset_ms /
  // offset_frames later on the time line than its media time, and with keep_queued the pictures
  // and sound of the pass before stay queued, so that one pass runs into the next.
  bool Restart(int64_t ms, int64_t offset_ms, int64_t offset_frames, bool keep_queued);
  // The offsets for a decoder that has not decoded anything yet (one opened again for a pass).
  void SetTimeOffset(int64_t offset_ms, int64_t offset_frames);

  // Decoded pictures, oldest first, with their times on the time line.
  int QueuedPictures() const;
  int64_t PictureTimeMs(int index) const;
  void DropPicture();
  // Takes the oldest picture out of the queue (null when none is queued).
  std::unique_ptr<MoviePicture> TakePicture();
  // Scales the oldest picture into a blue-green-red picture of width x height (rows of stride bytes).
  bool DrawPicture(int width, int height, uint8_t* out, int stride);

  // Decoded sound, oldest first; the caller takes it.
  std::deque<MovieAudioChunk>& Audio();
  // Frames of sound decoded so far (the end of the last chunk), at the rate asked for.
  int64_t AudioDecodedTo() const;
  // The end of the latest picture decoded (0 without pictures).
  int64_t PictureEndMs() const;

  // The longest one read or decode may work (processor time of the calling thread) before the
  // libraries are told to give up.
  static constexpr int kStepBudgetMs = 500;

 private:
  MovieDecoder();
  struct State;
  std::unique_ptr<State> s_;
};

// Processor time of the calling thread in milliseconds: work budgets count what was done, not how
// long a busy machine kept the thread waiting.
int64_t ThreadWorkMs();

// A reader over an open file holding a resource at `offset` (the reader owns the file).
ByteReader OwnedFileReader(FILE* file, uint64_t offset, uint64_t size);

}  // namespace vk
