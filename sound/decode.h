// Sound file decoding: the WAV chunk walk, Microsoft ADPCM blocks, Ogg Vorbis packets and the
// double-speed time compression of voices.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vk {

// The PCM format written into a stream's buffer.
struct PcmFormat {
  int channels = 2;
  int rate = 44100;
  int bits = 16;
  int BlockAlign() const { return channels * bits / 8; }
  int BytesPerSecond() const { return BlockAlign() * rate; }
  bool operator==(const PcmFormat&) const = default;
};

// Reads up to n bytes at a position relative to the resource's first byte; returns the count.
using ByteReader = std::function<size_t(uint64_t position, void* out, size_t n)>;

// What the chunk walk of a WAV file found.
struct WavInfo {
  std::vector<uint8_t> fmt;  // copy of the format chunk's body
  int tag = 0;
  int channels = 0;
  int rate = 0;
  int block_align = 0;
  int bits = 0;
  uint64_t data_offset = 0;         // relative to the resource's first byte
  uint32_t data_size = 0;           // rounded down to the block alignment and to what the resource holds
  uint32_t declared_data_size = 0;  // as the data chunk's header gives it
  PcmFormat output;
  uint32_t read_chunk = 0, write_chunk = 0;
  // Microsoft ADPCM only.
  std::vector<int16_t> coefficients;  // pairs
  int samples_per_block = 0;
};

// Walks the chunks of a WAV resource of `size` bytes. False with a reason for a file that
// cannot be played (no format or data chunk, a format that makes no sense).
bool ParseWav(const ByteReader& read, uint64_t size, WavInfo* info, std::string* why);

// Decodes whole ADPCM blocks of `in` (n bytes) into 16-bit samples appended to out.
// A block whose header names an unknown coefficient pair decodes as silence.
void DecodeAdpcm(const WavInfo& info, const uint8_t* in, size_t n, std::vector<int16_t>* out);
// Output bytes for n input bytes of ADPCM (whole blocks only).
size_t AdpcmOutputBytes(const WavInfo& info, size_t n);

// Ogg Vorbis decoding of one resource (path, absolute offset and size of the physical file),
// read in 4096-byte blocks by reopening the file for each pull of data.
class OggDecoder {
 public:
  OggDecoder();
  ~OggDecoder();
  OggDecoder(const OggDecoder&) = delete;
  OggDecoder& operator=(const OggDecoder&) = delete;
  // Reads the three header packets. False with a reason when they are not Vorbis headers.
  bool Open(const ByteReader& read, uint64_t size, std::string* why);
  PcmFormat Format() const;
  // Decodes up to n samples (all channels together, n a multiple of the channel count) of
  // interleaved 16-bit output; returns how many. Fewer means the end of the stream was reached.
  size_t Decode(int16_t* out, size_t n);
  bool AtEnd() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A reader over one physical file region: opens the file by path for every read.
ByteReader FileRegionReader(const std::string& path, uint64_t offset, uint64_t size);
ByteReader MemoryReader(const uint8_t* data, size_t size);

// Double-speed compression of mono 16-bit samples in place: about half of them remain.
void CompressTime(std::vector<int16_t>* samples);

}  // namespace vk
