// Picture names to pages: resolution, the picture cache, the PNG/BMP readers' last-file memos and the size memo.
#include "graphics/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

#include "core/report.h"
#include "core/text.h"
#include "graphics/gfx_report.h"
#include "graphics/picture_codec.h"
#include "graphics/picture_key.h"

namespace vk {
namespace {

// Turns picture names into pages and remembers enough to avoid repeated work. ResolvePicture
// settles which file a name means; Load then looks in the cache and, on a miss, has Decode read
// the file and enters a persistent copy of the result. PNG and BMP files pass through a memo per
// reader that holds the decoded colour and alpha pages, while RCT and RC8 files are unpacked
// afresh. Size and depth questions try the cache first, then the memo, the header or the
// extension. Pages are held by handle and looked up before use, because they can be freed
// elsewhere.
PictureFileSource g_source;

// base_name is the key and is compared without case, so one entry serves a name whatever its
// extension. The cost is kept so that eviction subtracts exactly what was added to g_total.
struct CacheEntry {
  std::string base_name;
  std::string extension;
  size_t cost = 0;
  uint32_t page = 0;
};
std::list<CacheEntry> g_cache;  // most recently used first
size_t g_total = 0;
size_t g_budget = 0;
bool g_budget_set = false;
uint64_t g_lookups = 0, g_hits = 0;

std::string g_previous_base, g_previous_result;  // the previous successful resolution

// The PNG and BMP readers keep the pages of the last file each read.
struct ReaderMemo {
  std::string file;  // lower-case file name
  uint32_t colour = 0, alpha = 0;
  // Set when the file could not be read or decoded, so that asking again neither rereads it nor
  // repeats the notice.
  bool failed = false;
};
ReaderMemo g_png_memo, g_bmp_memo;

// The RCT / RC8 header memo for sizes.
std::string g_header_name;
PictureHeader g_header;
bool g_header_ok = false;

uint32_t g_key_table[256] = {};
// How many differential pictures are waiting for their base at the moment, one inside the other.
int g_differential_depth = 0;

bool FileExists(const std::string& name) { return g_source.exists && g_source.exists(name.c_str()); }
bool ReadFile(const std::string& name, size_t max_bytes, std::vector<uint8_t>& out) {
  out.clear();
  return g_source.read && g_source.read(name.c_str(), max_bytes, out);
}

std::string Lower(const std::string& s) { return LowerCase(s); }
bool SameName(const std::string& a, const std::string& b) { return CompareTextNoCase(a, b) == 0; }
// The last character of a Shift-JIS text is '_' (not the trail byte 0x5F of a double-byte character).
bool EndsWithUnderscore(const std::string& base) {
  size_t last = std::string::npos;
  // Steps by whole characters, so last ends at the start of the final one; an empty text leaves it
  // at npos and the answer is false.
  for (size_t i = 0; i < base.size(); i += CharLength(base, i)) last = i;
  return last != std::string::npos && CharLength(base, last) == 1 && base[last] == '_';
}

std::string ExtensionOf(const std::string& resolved) {
  size_t dot = resolved.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(resolved.substr(dot));
}

// Bytes charged to the budget: a 100 x 100 page has a stride of 300 in true colour and costs
// 30628; in 8-bit the stride is 100 and the cost 11652.
size_t Cost(const Page* p) { return size_t(p->stride) * p->height + (p->is_8bit ? 1652 : 628); }

void FreeMemo(ReaderMemo& m) {
  // Force is needed because the memo's pages are persistent.
  if (Page* p = LookupPage(m.colour)) FreePage(p, true);
  if (Page* p = LookupPage(m.alpha)) FreePage(p, true);
  m = ReaderMemo{};
}

// Decodes file (a PNG or BMP) into the reader's memo unless it holds it already.
ReaderMemo& ReadIntoMemo(const std::string& file, bool png) {
  ReaderMemo& m = png ? g_png_memo : g_bmp_memo;
  std::string key = Lower(file);
  // A remembered success counts while its colour page is still live; otherwise the old pages are
  // freed and the file is read again.
  if (m.file == key && (m.failed || LookupPage(m.colour))) return m;
  FreeMemo(m);
  m.file = key;
  std::vector<uint8_t> data;
  if (!ReadFile(file, 0, data)) {
    m.failed = true;
    return m;
  }
  std::string error;
  DecodedPicture d = png ? DecodePng(data.data(), data.size(), &error) : DecodeBmp(data.data(), data.size());
  if (!d.colour) {
    m.failed = true;
    if (png) {
      static const std::string kPngError = Utf8ToCp932("PNG エラー");
      CaptionedErrorNotice(kPngError, kPngError);  // the text is its own caption
    } else {
      GraphicsError("画像ファイル[%s]が読めません", file.c_str());
    }
    return m;
  }
  // Persistent, so that a graphics reset does not free the pages under the memo.
  d.colour->persistent = true;
  if (d.alpha) d.alpha->persistent = true;
  m.colour = d.colour->handle;
  m.alpha = d.alpha ? d.alpha->handle : 0;
  return m;
}

// The page a PNG or BMP name yields from its reader (owned by the memo), or null.
// "bg_" yields bg_.ext itself when that file exists (its alpha channel, or the
// picture when it has none, as for 8-bit masks), else the alpha of bg.ext.
Page* ReaderPage(const std::string& base, const std::string& ext) {
  bool png = ext == ".png";
  std::string file = base + ext;
  bool mask = EndsWithUnderscore(base);
  if (mask && !FileExists(file)) {
    ReaderMemo& m = ReadIntoMemo(base.substr(0, base.size() - 1) + ext, png);
    return LookupPage(m.alpha);
  }
  ReaderMemo& m = ReadIntoMemo(file, png);
  if (mask && LookupPage(m.alpha)) return LookupPage(m.alpha);
  return LookupPage(m.colour);
}

// An entry is handed out after its page has been found live, so callers use the page without a
// null check. The order is left alone; Load moves the entry.
CacheEntry* FindCached(const std::string& base) {
  for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
    if (SameName(it->base_name, base)) {
      if (!LookupPage(it->page)) {  // freed behind the cache's back (exit, tests)
        g_total -= it->cost;
        g_cache.erase(it);
        return nullptr;
      }
      return &*it;
    }
  return nullptr;
}

void EnsureBudget() {
  if (!g_budget_set) {
    g_budget = DefaultPictureCacheBudget();
    g_budget_set = true;
  }
}

void EnterIntoCache(const std::string& base, const std::string& ext, const Page* decoded) {
  EnsureBudget();
  if (g_budget == 0) return;
  // The cache keeps its own copy, so the caller may change or free the decoded page.
  Page* copy = CopyPage(decoded, true);
  size_t cost = Cost(copy);
  g_cache.push_front(CacheEntry{base, ext, cost, copy->handle});
  g_total += cost;
  // Evicts from the least recently used end. A picture that alone costs more than the budget
  // pushes out everything, itself last; the caller's page is not touched by this.
  while (g_total > g_budget && !g_cache.empty()) {
    CacheEntry& last = g_cache.back();
    if (Page* p = LookupPage(last.page)) FreePage(p, true);
    g_total -= last.cost;
    g_cache.pop_back();
  }
}

Page* DecodeRctFile(const std::string& name, const std::vector<uint8_t>& data) {
  DecodedPicture d = DecodeRct(data.data(), data.size(), g_key_table);
  if (!d.colour) {
    GraphicsError("画像ファイル[%s]が壊れています", name.c_str());
    return nullptr;
  }
  // A picture that the current key does not open is shown black without a report.
  if (d.damaged && !d.locked) GraphicsError("画像ファイル[%s]が壊れています", name.c_str());
  // The header is parsed again to learn whether the picture is differential. Damaged or locked
  // pictures are not merged with a base.
  PictureHeader h;
  if (!d.damaged && ParsePictureHeader(data.data(), data.size(), &h) && h.differential() && !d.base_name.empty()) {
    // A base that is itself differential is allowed, but a chain that comes
    // back to itself must not recurse without end.
    std::string resolved;
    bool found =
        FileExists(d.base_name) ? (resolved = d.base_name, true) : ResolvePicture(d.base_name.c_str(), resolved);
    // A picture naming itself as base is decoded at depths 0 to 8; the ninth decode stops here
    // with the same box as a missing base, and its pixels stay unmerged.
    if (!found || g_differential_depth >= 8) {
      ErrorBox("%s", (Utf8ToCp932("差分元画像[") + d.base_name + Utf8ToCp932("]が存在しません")).c_str());
    } else {
      ++g_differential_depth;
      Page* base = LoadPictureShared(resolved);
      --g_differential_depth;
      // An 8-bit base is passed over without a report. With that case excluded, a refusal by
      // ApplyDifferential means that the sizes differ.
      if (base && !base->is_8bit && !ApplyDifferential(d.colour, base))
        GraphicsError("差分元画像[%s]の大きさが違います", d.base_name.c_str());
      // Without force, a page belonging to the cache is kept, being persistent, while a freshly
      // loaded one is freed.
      if (base) FreePage(base, false);
    }
  }
  return d.colour;
}

Page* Decode(const std::string& resolved) {
  std::string ext = ExtensionOf(resolved);
  std::string base = PictureBaseName(resolved.c_str());
  if (ext == ".png" || ext == ".bmp") {
    Page* p = ReaderPage(base, ext);
    if (!p) return nullptr;
    // The memo keeps its page for later requests, so the caller gets a copy to change and free.
    Page* copy = CopyPage(p, false);
    return copy;
  }
  std::vector<uint8_t> data;
  if (!ReadFile(resolved, 0, data)) return nullptr;
  if (ext == ".rct") return DecodeRctFile(resolved, data);
  // Whatever is not PNG, BMP or RCT is read as RC8. A damaged file may still give a page, which is
  // returned after the report.
  DecodedPicture d = DecodeRc8(data.data(), data.size());
  if (d.damaged) GraphicsError("画像ファイル[%s]が壊れています", resolved.c_str());
  return d.colour;
}

Page* Load(const std::string& resolved, bool shared) {
  ++g_lookups;
  std::string base = PictureBaseName(resolved.c_str());
  if (CacheEntry* e = FindCached(base)) {
    ++g_hits;
    Page* p = LookupPage(e->page);
    // Moves the hit to the front, so that eviction takes the picture loaded longest ago. Splicing
    // relinks the list node without copying the entry.
    g_cache.splice(g_cache.begin(), g_cache,
                   std::find_if(g_cache.begin(), g_cache.end(), [&](const CacheEntry& c) { return &c == e; }));
    return shared ? p : CopyPage(p, false);
  }
  Page* p = Decode(resolved);
  // A differential picture has been merged with its base by now, so the cache holds the finished
  // picture.
  if (p) EnterIntoCache(base, ExtensionOf(resolved), p);
  return p;
}

bool HeaderOf(const std::string& resolved, PictureHeader& h) {
  if (!SameName(g_header_name, resolved)) {
    g_header_name = resolved;
    std::vector<uint8_t> data;
    // Reads no more than kRc8HeaderSize bytes. A failure is remembered as well, until another name
    // is asked for.
    g_header_ok = ReadFile(resolved, kRc8HeaderSize, data) && ParsePictureHeader(data.data(), data.size(), &g_header);
  }
  h = g_header;
  return g_header_ok;
}

bool SizeOf(const std::string& resolved, int32_t& w, int32_t& h) {
  w = h = 0;
  std::string base = PictureBaseName(resolved.c_str());
  if (CacheEntry* e = FindCached(base)) {
    Page* p = LookupPage(e->page);
    w = p->width, h = p->height;
    return true;
  }
  std::string ext = ExtensionOf(resolved);
  if (ext == ".png" || ext == ".bmp") {
    // The size comes from the decoded page, so the first question decodes the whole file; a load
    // that follows finds it in the memo.
    Page* p = ReaderPage(base, ext);
    if (!p) return false;
    w = p->width, h = p->height;
    return true;
  }
  PictureHeader hd;
  if (!HeaderOf(resolved, hd)) return false;
  w = hd.width, h = hd.height;
  return true;
}

}  // namespace

void SetPictureFileSource(const PictureFileSource& source) { g_source = source; }

std::string PictureBaseName(const char* name) {
  std::string s(name ? name : "");
  // A folder part ends at the last '\\' or '/' that is a character of its own, never a trail byte (表, ソ).
  size_t start = 0;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i))
    if (CharLength(s, i) == 1 && (s[i] == '\\' || s[i] == '/')) start = i + 1;
  s.erase(0, start);
  // A plain byte search is enough here, since '.' is below the range of Shift-JIS trail bytes.
  // "a.b.png" gives "a.b"; ".png" gives an empty name.
  size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.resize(dot);
  return s;
}

// The extension in name is ignored: "foo.bmp" resolves to "foo.png" when that exists. A cached
// picture or a repeat of the previous name is answered without asking the file source.
bool ResolvePicture(const char* name, std::string& resolved) {
  std::string base = PictureBaseName(name);
  if (base.empty()) return false;
  if (CacheEntry* e = FindCached(base)) {
    resolved = base + e->extension;
    return true;
  }
  if (!g_previous_base.empty() && SameName(base, g_previous_base)) {
    resolved = g_previous_result;
    return true;
  }
  bool mask = EndsWithUnderscore(base);
  for (const char* ext : {".png", ".bmp", ".rct", ".rc8"}) {
    std::string file = base + ext;
    bool found = FileExists(file);
    if (!found && mask && (ext[1] == 'p' || ext[1] == 'b')) {
      std::string colour = base.substr(0, base.size() - 1) + ext;
      if (FileExists(colour)) {
        ReaderMemo& m = ReadIntoMemo(colour, ext[1] == 'p');
        // Having the file is not enough: it must decode and carry alpha. The result is then
        // "bg_.png" although only "bg.png" exists, and ReaderPage makes the same step back when
        // loading.
        found = LookupPage(m.colour) && LookupPage(m.alpha);
      }
    }
    if (found) {
      resolved = file;
      g_previous_base = base;
      g_previous_result = file;
      return true;
    }
  }
  // Failures are not remembered, so a file that appears later is found.
  g_previous_base.clear();
  g_previous_result.clear();
  return false;
}

Page* LoadPicture(const std::string& resolved) { return Load(resolved, false); }
// A page that belongs to the cache can be freed by a later load that evicts it, so finish with it
// before loading another picture.
Page* LoadPictureShared(const std::string& resolved) { return Load(resolved, true); }

bool IsTrueColourPicture(const std::string& resolved) {
  std::string base = PictureBaseName(resolved.c_str());
  if (CacheEntry* e = FindCached(base)) return !LookupPage(e->page)->is_8bit;
  std::string ext = ExtensionOf(resolved);
  if (ext == ".rct") return true;
  if (ext == ".png" || ext == ".bmp") {
    Page* p = ReaderPage(base, ext);
    return p && !p->is_8bit;
  }
  return false;
}

int32_t PictureWidth(const std::string& resolved) {
  int32_t w, h;
  // The result can be ignored because SizeOf sets both sides to 0 before it looks.
  SizeOf(resolved, w, h);
  return w;
}
int32_t PictureHeight(const std::string& resolved) {
  int32_t w, h;
  SizeOf(resolved, w, h);
  return h;
}

size_t DefaultPictureCacheBudget() {
  size_t available = 1u << 20;  // assumed when the system cannot tell
  if (FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        // The cap on kb keeps the multiplication by 1024 within 64 bits.
        available = size_t(std::min<unsigned long long>(kb, 1ull << 40) * 1024);
        break;
      }
    }
    std::fclose(f);
  }
  // With 1000000 kB available, half is 512000000 bytes, which is cut to 256 MiB; the 1 MiB
  // fallback is raised to 4 MiB.
  return std::clamp<size_t>(available / 2, size_t(4) << 20, size_t(256) << 20);
}

void SetPictureCacheBudget(size_t bytes) {
  g_budget = bytes;
  // Keeps EnsureBudget from replacing this value with the default later.
  g_budget_set = true;
  while (g_total > g_budget && !g_cache.empty()) {
    if (Page* p = LookupPage(g_cache.back().page)) FreePage(p, true);
    g_total -= g_cache.back().cost;
    g_cache.pop_back();
  }
}

size_t PictureCacheBudget() {
  EnsureBudget();
  return g_budget;
}

PictureCacheStats GetPictureCacheStats() {
  PictureCacheStats s;
  s.lookups = g_lookups;
  s.hits = g_hits;
  s.entries = int(g_cache.size());
  s.total = g_total;
  // Whole per cent, rounded down: 2 hits in 3 lookups give 66. No lookups give 0 instead of a
  // division by zero.
  s.hit_rate = g_lookups ? int(g_hits * 100 / g_lookups) : 0;
  return s;
}

// Frees with force, so pages obtained from the cache through LoadPictureShared must no longer be
// in use. The budget and the picture key stay as they are.
void ClearPictureCache() {
  for (CacheEntry& e : g_cache)
    if (Page* p = LookupPage(e.page)) FreePage(p, true);
  g_cache.clear();
  g_total = 0;
  g_lookups = g_hits = 0;
  FreeMemo(g_png_memo);
  FreeMemo(g_bmp_memo);
  g_header_name.clear();
  g_header_ok = false;
  g_previous_base.clear();
  g_previous_result.clear();
}

void SetPictureKey(const char* key) {
  if (!key || !*key) return;
  MakeKeyTable(key, g_key_table);
}
const uint32_t* PictureKeyTable() { return g_key_table; }

}  // namespace vk
