// Ogg Vorbis files made with the reference encoder, for the sound tests and benchmarks.
#pragma once
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vk {

// An Ogg Vorbis file of interleaved float samples, made with the reference encoder.
// Empty when the encoder refuses the format.
inline std::string EncodeOgg(int channels, int rate, const std::vector<float>& interleaved, float quality = 0.3f,
                             int serial = 1234) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Only vi has been set up at this point, so it is all there is to release before returning the
  // empty string.
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return {};
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, serial);
  std::string out;
  // Without force, a page comes out only once libogg has gathered enough data for one; with force,
  // whatever is pending goes out even if the page is short.
  auto flush_pages = [&](bool force) {
    ogg_page og;
    while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<char*>(og.header), size_t(og.header_len));
      out.append(reinterpret_cast<char*>(og.body), size_t(og.body_len));
    }
  };
  ogg_packet h1, h2, h3;
  vorbis_analysis_headerout(&vd, &vc, &h1, &h2, &h3);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  ogg_stream_packetin(&os, &h3);
  // Vorbis needs its audio to begin on a fresh page, so the three headers are forced out first.
  flush_pages(true);
  size_t frames = interleaved.size() / size_t(channels);
  // The bound is inclusive so that a last pass runs with n == 0: 2500 frames go in as 1024, 1024,
  // 452 and 0.
  for (size_t at = 0; at <= frames;) {
    size_t n = std::min<size_t>(1024, frames - at);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = interleaved[(at + i) * size_t(channels) + size_t(c)];
    }
    // A count of 0 tells the encoder that the input has ended, which makes it release its
    // remaining blocks below and mark the last packet.
    vorbis_analysis_wrote(&vd, int(n));
    at += n;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flush_pages(false);
      }
    }
    if (n == 0) break;
  }
  flush_pages(true);
  // Teardown runs in reverse order of setup; vd refers to vi, so vi goes last.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace vk
