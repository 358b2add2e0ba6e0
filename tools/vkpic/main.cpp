// vkpic: the picture converter (PNG/BMP to RCT/RC8 with differential and scrambled forms, back to PNG, and file info).
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "core/text.h"
#include "graphics/page.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_encode.h"
#include "graphics/picture_key.h"
#include "graphics/png_writer.h"

namespace vk {
namespace {

// The command line is split into positional arguments and options, and the first argument picks
// Encode, Decode or Info. Encode and Decode bring pictures into memory as pages, mostly through
// LoadAny, which also resolves a differential picture against its base, then hand them to a writer
// and save the bytes, with any transparency going to a second file. Info reads the bytes itself
// and prints what the header and a trial unpacking tell. The commands share no state beyond the
// Options passed in. Exit codes are 0 for success, 1 for a file that could not be handled and 2
// for wrong usage.
const char kUsage[] =
    "usage: vkpic encode IN.png|IN.bmp OUT.rct|OUT.rc8 [--base BASE] [--key TEXT]\n"
    "       vkpic decode IN.rct|IN.rc8|IN.png|IN.bmp OUT.png [--key TEXT]\n"
    "       vkpic info FILE [--key TEXT]\n"
    "encode: RCT from a true-colour picture; RC8 from an 8-bit palette or grey picture.\n"
    "  A picture with transparency also gets its mask as OUT_.rc8 (0 opaque .. 255 invisible).\n"
    "  --base BASE writes a differential RCT: pixels equal to BASE's are stored as pure red\n"
    "  and the file names BASE (its file name) as the picture to take them from.\n"
    "  --key TEXT scrambles the RCT data with the key the game sets with pic_set_key\n"
    "  (UTF-8 on the command line, CP932 in the game).\n"
    "decode: writes OUT.png, and the transparency as OUT_.png (grey) when the picture has one.\n"
    "  A differential picture takes its base from the input's folder.\n";

// An empty file counts as read and gives an empty vector; when the file cannot be opened, out
// keeps its old contents.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  return vk::WriteFileAtomically(path, data);
}

// Only ASCII A to Z change, whatever the locale, and the length stays the same, which
// WithoutExtension depends on.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}
// The result is lower case and keeps its dot: "art/EV01.RCT" gives ".rct". A dot that belongs to a
// folder does not count, so "art.v2/ev01" gives an empty string.
std::string Extension(const std::string& path) {
  size_t dot = path.rfind('.'), slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot));
}
std::string WithoutExtension(const std::string& path) {
  std::string e = Extension(path);
  return path.substr(0, path.size() - e.size());
}
std::string FileName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
// The trailing slash stays, so a file name can be appended directly; a bare file name gives an
// empty string, which keeps the joined path relative.
std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An 8-bit PNG with its indices (palette pictures) or grey levels (grey pictures, grey palette).
Page* ReadPngIndexed(const std::vector<uint8_t>& data) {
  // The size test comes first because png_sig_cmp looks at eight bytes.
  if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) return nullptr;
  // With null handlers libpng uses its default error handling, which jumps back to the setjmp
  // below.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // One test covers both failures, since info is also null when png could not be created.
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  // The read position starts at 0, signature included, because libpng has not been told that those
  // eight bytes were already checked.
  struct Stream {
    const std::vector<uint8_t>* d;
    size_t pos;
  } stream{&data, 0};
  // Volatile because the page is assigned after setjmp and read again after a jump back; without
  // it the value seen there would be indeterminate.
  Page* volatile page = nullptr;
  // Every png_error below lands here, including those raised in the read callback, so the
  // half-filled page is released in this one place.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (page) FreePage(page, true);
    return nullptr;
  }
  png_set_read_fn(png, &stream, [](png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<Stream*>(png_get_io_ptr(p));
    // pos never passes the size, so the subtraction cannot wrap, and a truncated file ends as an
    // error instead of a read beyond the buffer.
    if (n > s->d->size() - s->pos) png_error(p, "short file");
    std::memcpy(out, s->d->data() + s->pos, n);
    s->pos += n;
  });
  png_read_info(png, info);
  png_uint_32 w, h;
  int depth, type, interlace;
  png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
  if ((type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_GRAY) || w > 32767 || h > 32767)
    png_error(png, "not an 8-bit picture");
  // A 4-bit palette index 5 must stay 5 to find its colour, while a 4-bit grey level 5 becomes 85
  // (5 * 17) so that 15 reaches 255.
  if (depth < 8) {
    // Palette indices are unpacked to a byte each; grey levels are stretched to 0..255.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_packing(png);
    else png_set_expand_gray_1_2_4_to_8(png);
  }
  if (depth == 16) png_set_scale_16(png);
  png_set_interlace_handling(png);
  // Must follow the transformation requests above, so that libpng's row layout matches the one
  // byte per pixel that the page rows receive.
  png_read_update_info(png, info);
  page = CreatePage(int32_t(w), int32_t(h), true, true, false);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp pal = nullptr;
    int n = 0;
    png_get_PLTE(png, info, &pal, &n);
    // 256 entries of four bytes, in the order blue, green, red and a fourth byte left at 0. A PNG
    // palette may be shorter, and the entries it lacks stay zero.
    std::memset(page->palette, 0, 1024);
    for (int i = 0; i < n && i < 256; ++i) {
      page->palette[4 * i] = pal[i].blue;
      page->palette[4 * i + 1] = pal[i].green;
      page->palette[4 * i + 2] = pal[i].red;
    }
  }
  std::vector<png_bytep> rows(h);
  // libpng writes straight into the page. Asking Row for each address avoids any assumption about
  // how the rows lie in memory.
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = Row(page, int(y));
  png_read_image(png, rows.data());
  // Reads the chunks after the pixels; an error here still discards the page through the setjmp
  // branch.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return page;
}

// Expands an 8-bit page to true colour through its palette.
Page* ToTrueColour(const Page* p) {
  Page* t = CreatePage(p->width, p->height, false, true, false);
  for (int32_t y = 0; y < p->height; ++y)
    for (int32_t x = 0; x < p->width; ++x) WritePixel(t, x, y, PaletteColour(p, Row(p, y)[x]));
  return t;
}

// args holds the command at index 0 and the file names after it. has_key is separate from key so
// that an empty --key text still counts as given.
struct Options {
  std::vector<std::string> args;
  std::string base, key;
  bool has_key = false;
};

// Any picture file (RCT, RC8, PNG, BMP) as pages; differential RCT pictures take their base from folder.
bool LoadAny(const std::string& path, const Options& o, DecodedPicture& out, std::string& error, int depth = 0) {
  std::vector<uint8_t> data;
  if (!ReadFile(path, data)) {
    error = "cannot read " + path + ": " + UnreadableReason(path);
    return false;
  }
  std::string ext = Extension(path);
  uint32_t table[256] = {};
  if (o.has_key) MakeKeyTable(o.key, table);
  if (ext == ".png")
    out = DecodePng(data.data(), data.size(), &error, true);
  else if (ext == ".bmp")
    out = DecodeBmp(data.data(), data.size());
  else if (ext == ".rc8")
    out = DecodeRc8(data.data(), data.size());
  else
    out = DecodeRct(data.data(), data.size(), table);
  if (!out.colour) {
    // A message already set by the PNG decoder is more precise, so it is kept.
    if (error.empty()) error = path + ": not a picture this tool reads";
    return false;
  }
  if (out.damaged) {
    error = path + (o.has_key || ext != ".rct" ? ": damaged data" : ": damaged data (scrambled? give --key)");
    return false;
  }
  if (!out.base_name.empty()) {
    // Checked only for pictures that name a base: differential pictures at depths 0 to 8 may go
    // on, and one at depth 9 is refused.
    if (depth > 8) {
      error = "differential pictures refer to each other in a loop";
      return false;
    }
    std::string base_path = Folder(path) + out.base_name;
    DecodedPicture base;
    std::string base_error;
    // The name is tried as stored first. For "pics/ev.rct" naming "bg.bmp" that is "pics/bg.bmp",
    // then "pics/bg.png" and so on through the four extensions. The base is read with the same
    // options, so the same key applies to it.
    bool found = LoadAny(base_path, o, base, base_error, depth + 1);
    for (const char* e : {".png", ".bmp", ".rct", ".rc8"}) {
      if (found) break;
      // Cleared before each try because a message left from the last one would stop the next from
      // setting its own.
      base_error.clear();
      found = LoadAny(WithoutExtension(base_path) + e, o, base, base_error, depth + 1);
    }
    if (!found) {
      error = "base picture " + out.base_name + " not found beside " + path;
      return false;
    }
    // Works on out.colour in place, so the caller receives the completed picture.
    if (!ApplyDifferential(out.colour, base.colour)) {
      error = "base picture " + out.base_name + " is not a true-colour picture of the same size";
      return false;
    }
  }
  return true;
}

int Encode(const Options& o) {
  const std::string& in = o.args[1];
  const std::string& out = o.args[2];
  std::string out_ext = Extension(out);
  std::vector<uint8_t> data;
  if (!ReadFile(in, data)) {
    std::fprintf(stderr, "vkpic: cannot read %s: %s\n", in.c_str(), UnreadableReason(in).c_str());
    return 1;
  }
  std::string in_ext = Extension(in);
  std::vector<uint8_t> file;
  Page* alpha = nullptr;
  // RC8 needs the original 8-bit values, so this branch reads the input itself instead of going
  // through LoadAny. alpha stays null here and no mask is written.
  if (out_ext == ".rc8") {
    if (!o.base.empty() || o.has_key) {
      std::fprintf(stderr, "vkpic: --base and --key are for RCT pictures\n");
      return 2;
    }
    Page* p8 = nullptr;
    if (in_ext == ".png")
      p8 = ReadPngIndexed(data);
    else if (in_ext == ".bmp") {
      DecodedPicture d = DecodeBmp(data.data(), data.size());
      if (d.colour && d.colour->is_8bit) p8 = d.colour;
    }
    if (!p8) {
      std::fprintf(stderr, "vkpic: %s is not an 8-bit palette or grey picture\n", in.c_str());
      return 1;
    }
    file = WriteRc8(p8);
  } else if (out_ext == ".rct") {
    std::string error;
    DecodedPicture d;
    // The key is meant for the output, so the input and the base are loaded with a copy of the
    // options that has no key.
    Options plain = o;
    plain.has_key = false;
    if (!LoadAny(in, plain, d, error)) {
      std::fprintf(stderr, "vkpic: %s\n", error.c_str());
      return 1;
    }
    // WriteRct is given true-colour pages, so an 8-bit input is expanded through its palette
    // first.
    Page* colour = d.colour->is_8bit ? ToTrueColour(d.colour) : d.colour;
    alpha = d.alpha;
    RctWriteOptions w;
    DecodedPicture base;
    if (!o.base.empty()) {
      if (!LoadAny(o.base, plain, base, error)) {
        std::fprintf(stderr, "vkpic: base: %s\n", error.c_str());
        return 1;
      }
      w.base = base.colour->is_8bit ? ToTrueColour(base.colour) : base.colour;
      // Only the file name is stored, since LoadAny looks for the base in the folder of the
      // picture that names it.
      w.base_name = FileName(o.base);
    }
    if (o.has_key) {
      w.scramble = true;
      MakeKeyTable(o.key, w.key_table);
    }
    file = WriteRct(colour, w, &error);
    // An empty result is how WriteRct reports failure, with the reason in error.
    if (file.empty()) {
      std::fprintf(stderr, "vkpic: %s\n", error.c_str());
      return 1;
    }
  } else {
    std::fprintf(stderr, "vkpic: the output must end in .rct or .rc8\n");
    return 2;
  }
  if (!WriteFile(out, file)) {
    std::fprintf(stderr, "vkpic: cannot write %s\n", out.c_str());
    return 1;
  }
  // The mask comes after the main file, so a failure here returns 1 with the picture already
  // written. "out/ev.rct" gets "out/ev_.rc8".
  if (alpha) {
    std::string mask = WithoutExtension(out) + "_.rc8";
    if (!WriteFile(mask, WriteRc8(alpha))) {
      std::fprintf(stderr, "vkpic: cannot write %s\n", mask.c_str());
      return 1;
    }
  }
  return 0;
}

int Decode(const Options& o) {
  DecodedPicture d;
  std::string error;
  if (!LoadAny(o.args[1], o, d, error)) {
    std::fprintf(stderr, "vkpic: %s\n", error.c_str());
    return 1;
  }
  const std::string& out = o.args[2];
  std::vector<uint8_t> png = WritePng(d.colour);
  // An empty buffer counts as failure, so it is never written over an existing output.
  if (png.empty() || !WriteFile(out, png)) {
    std::fprintf(stderr, "vkpic: cannot write %s\n", out.c_str());
    return 1;
  }
  if (d.alpha) {
    PngWriteOptions g;
    g.grey = true;
    std::string mask = WithoutExtension(out) + "_.png";
    if (!WriteFile(mask, WritePng(d.alpha, g))) {
      std::fprintf(stderr, "vkpic: cannot write %s\n", mask.c_str());
      return 1;
    }
  }
  return 0;
}

int Info(const Options& o) {
  const std::string& path = o.args[1];
  std::vector<uint8_t> data;
  if (!ReadFile(path, data)) {
    std::fprintf(stderr, "vkpic: cannot read %s: %s\n", path.c_str(), UnreadableReason(path).c_str());
    return 1;
  }
  PictureHeader h;
  // Recognition goes by the content, not the extension; only data without a known header falls
  // through to the BMP and PNG decoders.
  if (ParsePictureHeader(data.data(), data.size(), &h)) {
    // Indexed by the numeric value of PictureFormat, so the order must follow that enum, and a new
    // format needs its name here.
    static const char* kNames[] = {"unknown",
                                   "TC00 (RCT)",
                                   "TC01 (differential RCT)",
                                   "TS00 (scrambled RCT)",
                                   "TS01 (scrambled differential RCT)",
                                   "8_00 (RC8)"};
    std::printf("format: %s\nsize: %d x %d\ndata: %u bytes (file %zu bytes)\n", kNames[int(h.format)], h.width,
                h.height, h.data_size, data.size());
    if (h.differential()) std::printf("base: %s\n", h.base_name.c_str());
    if (h.format == PictureFormat::Rc8) {
      DecodedPicture d = DecodeRc8(data.data(), data.size());
      std::printf("unpacks: %s\n", d.damaged ? "no (damaged)" : "yes");
    } else {
      uint32_t table[256] = {};
      if (o.has_key) MakeKeyTable(o.key, table);
      // Unpacks the picture's own data only. The base is not loaded, so a differential picture can
      // be examined without it.
      DecodedPicture d = DecodeRct(data.data(), data.size(), table);
      std::printf("unpacks: %s\n", d.damaged ? (h.scrambled() ? "no (damaged or wrong key)" : "no (damaged)") : "yes");
    }
    return 0;
  }
  std::string error;
  DecodedPicture d =
      Extension(path) == ".bmp" ? DecodeBmp(data.data(), data.size()) : DecodePng(data.data(), data.size(), &error, true);
  if (!d.colour) {
    std::fprintf(stderr, "vkpic: %s: not a picture (%s)\n", path.c_str(),
                 error.empty() ? "unknown format" : error.c_str());
    return 1;
  }
  std::printf("format: %s\nsize: %d x %d\npixels: %s\ntransparency: %s\n", Extension(path) == ".bmp" ? "BMP" : "PNG",
              d.colour->width, d.colour->height, d.colour->is_8bit ? "8-bit palette" : "true colour",
              d.alpha ? "yes" : "no");
  return 0;
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  vk::Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that comes last, with no value after it, fails this test and is kept as an
    // ordinary argument.
    if ((a == "--base" || a == "--key") && i + 1 < argc) {
      if (a == "--base")
        o.base = argv[++i];
      else {
        // Keys are CP932 bytes in the game; the command line gives UTF-8.
        bool ok = true;
        std::string cp932 = vk::Utf8ToCp932(argv[++i], &ok);
        // Text that cannot be converted is used byte for byte as it was typed; argv[i] is the
        // value here because i was advanced on the line above.
        o.key = ok ? cp932 : argv[i];
        o.has_key = true;
      }
    } else if (a == "--help" || a == "-h") {
      std::fputs(vk::kUsage, stdout);
      return 0;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.args.empty()) {
    std::fputs(vk::kUsage, stderr);
    return 2;
  }
  const std::string& cmd = o.args[0];
  // The counts include the command itself: encode and decode take two files, info takes one.
  if (cmd == "encode" && o.args.size() == 3) return vk::Encode(o);
  if (cmd == "decode" && o.args.size() == 3) return vk::Decode(o);
  if (cmd == "info" && o.args.size() == 2) return vk::Info(o);
  std::fputs(vk::kUsage, stderr);
  return 2;
}
