// Makers of WAV files for the sound tests and benchmarks: chunks, PCM and ADPCM formats, test tones.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace vk::test {

// Stores the low byte first, the order WAV files use on any host. Signed values arrive cast to
// uint16_t and keep their bit pattern: -2 becomes FE FF.
inline void Put16(std::string* s, uint16_t v) {
  s->push_back(char(v & 0xFF));
  s->push_back(char(v >> 8));
}
inline void Put32(std::string* s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(char((v >> (8 * i)) & 0xFF));
}
// A declared size replaces only the size field, never the body, so a test can build a chunk whose
// header disagrees with its content. 0xFFFFFFFF means "use the real size" and so cannot itself be
// declared. The id must hold at least four characters.
inline std::string Chunk(const char* id, const std::string& body, uint32_t declared = 0xFFFFFFFF) {
  std::string s(id, 4);
  Put32(&s, declared == 0xFFFFFFFF ? uint32_t(body.size()) : declared);
  return s + body;
}
inline std::string FmtBody(int tag, int channels, int rate, int bits, int block_align, const std::string& extra = "") {
  std::string b;
  Put16(&b, uint16_t(tag));
  Put16(&b, uint16_t(channels));
  Put32(&b, uint32_t(rate));
  // Bytes per second: 44100 Hz with 4-byte frames gives 176400.
  Put32(&b, uint32_t(rate * block_align));
  Put16(&b, uint16_t(block_align));
  Put16(&b, uint16_t(bits));
  return b + extra;
}
inline std::string Riff(const std::string& chunks) {
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte header but counts the "WAVE" tag, hence the 4.
  Put32(&s, uint32_t(chunks.size() + 4));
  return s + "WAVE" + chunks;
}
// 16-bit PCM from interleaved samples.
inline std::string Pcm16(const std::vector<int16_t>& samples) {
  std::string s;
  for (int16_t v : samples) Put16(&s, uint16_t(v));
  return s;
}
inline std::string Wav16(int channels, int rate, const std::vector<int16_t>& samples) {
  return Riff(Chunk("fmt ", FmtBody(1, channels, rate, 16, 2 * channels)) + Chunk("data", Pcm16(samples)));
}
// frames of a constant value per channel.
inline std::vector<int16_t> Constant(int frames, std::vector<int16_t> per_channel) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i) s.insert(s.end(), per_channel.begin(), per_channel.end());
  return s;
}
// All channels of a frame get the same value. The amplitude must fit in 16 bits; the cast drops
// the fraction.
inline std::vector<int16_t> Sine(int frames, int rate, double hz, double amplitude, int channels = 1) {
  std::vector<int16_t> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(int16_t(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

// The standard seven coefficient pairs of Microsoft ADPCM.
inline const int16_t kStdCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
inline std::string AdpcmFmt(int channels, int rate, int block_align, int pairs = 7) {
  std::string extra;
  Put16(&extra, uint16_t(4 + 4 * pairs));  // extension size
  // Samples per block and channel: each channel's 7-byte header already holds two samples, and
  // every further byte holds two more. Mono with 256-byte blocks gives (256 - 7) * 2 + 2 = 500.
  Put16(&extra, uint16_t((block_align - 7 * channels) * 2 / channels + 2));
  Put16(&extra, uint16_t(pairs));
  for (int i = 0; i < pairs; ++i) {
    // The modulo repeats the table, so a test may ask for more than seven pairs.
    Put16(&extra, uint16_t(kStdCoef[i % 7][0]));
    Put16(&extra, uint16_t(kStdCoef[i % 7][1]));
  }
  return FmtBody(2, channels, rate, 4, block_align, extra);
}

inline std::vector<float> SineF(int frames, int rate, double hz, double amplitude, int channels = 1) {
  std::vector<float> s;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s.push_back(float(amplitude * std::sin(2 * M_PI * hz * i / rate)));
  return s;
}

}  // namespace vk::test
