// The engine settings file reader and the user store (one escaped text file per store key).
#include "shell/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "core/durable_file.h"
#include "core/options.h"
#include "core/text.h"

namespace vk {
namespace {

constexpr int kMaxLines = 400;
constexpr size_t kLineBuffer = 512;   // a line is read into a zeroed buffer of this size
constexpr size_t kValueWindow = 100;  // the value must start within this many bytes after the key's end
constexpr size_t kStoreNameLimit = 127;
constexpr size_t kMaxStoreFile = size_t(16) << 20;

std::vector<SettingEntry> g_entries;
std::mutex g_store_mutex;
std::string g_store_root;
std::string g_store_key;  // empty until first use

// The settings lines come from a byte source read the way a line reader does:
// up to 511 bytes or through the line feed, so a longer line is read in pieces
// and every piece counts as a line.
class LineSource {
 public:
  explicit LineSource(std::string_view text) : text_(text) {}
  bool Next(char* buf) {
    std::memset(buf, 0, kLineBuffer);
    if (pos_ >= text_.size()) return false;
    size_t n = 0;
    while (n < kLineBuffer - 1 && pos_ < text_.size()) {
      char c = text_[pos_++];
      // Carriage return before a line feed is part of the line end, as in text mode.
      if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') continue;
      buf[n++] = c;
      if (c == '\n') break;
    }
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// ---- store value files ----

bool IsSafeByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ' ' || c >= 0x80;
}

void AppendHex(std::string* out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  *out += '%';
  *out += kHex[c >> 4];
  *out += kHex[c & 15];
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Escapes for one line of a value file: '%', '=', control bytes and DEL become
// %XX; with raw also every byte of 0x80 and more.
std::string Escape(std::string_view bytes, bool raw) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '%' || c == '=' || c < 0x20 || c == 0x7F || (raw && c >= 0x80))
      AppendHex(&out, c);
    else
      out += char(c);
  }
  return out;
}

// A name escapes like a value, and a leading '#' or '!' too, so that the line is not read
// back as a comment or as a line of CP932 bytes.
std::string EscapeName(std::string_view bytes, bool raw) {
  std::string out = Escape(bytes, raw);
  if (!out.empty() && (out[0] == '#' || out[0] == '!')) {
    const char c = out[0];
    out.erase(0, 1);
    std::string lead;
    AppendHex(&lead, static_cast<unsigned char>(c));
    out.insert(0, lead);
  }
  return out;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out += char(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// CP932 text that survives the trip to UTF-8 and back is written as UTF-8.
bool Utf8Form(const std::string& cp932, std::string* utf8) {
  bool ok = true;
  *utf8 = Cp932ToUtf8(cp932, &ok);
  return ok && Utf8ToCp932(*utf8) == cp932;
}

using ValueList = std::vector<std::pair<std::string, std::string>>;  // CP932 names and values, file order

// Reads the store file. Lines that hold no value (damaged, or edited by hand) and repeated names, which
// reading ignores, go to `kept` when it is given, so that rewriting the file does not throw them away.
ReadResult LoadValues(const std::string& path, ValueList* out, std::vector<std::string>* kept = nullptr) {
  out->clear();
  if (kept) kept->clear();
  std::vector<uint8_t> bytes;
  ReadResult r = ReadFileBytes(path, &bytes, kMaxStoreFile);
  if (r != ReadResult::Read) return r;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line(text.data() + pos, (nl == std::string::npos ? text.size() : nl) - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string_view whole = line;
    bool raw = line[0] == '!';
    if (raw) line.remove_prefix(1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      if (kept) kept->emplace_back(whole);
      continue;
    }
    std::string name = Unescape(line.substr(0, eq)), value = Unescape(line.substr(eq + 1));
    if (!raw) {
      name = Utf8ToCp932(name);
      value = Utf8ToCp932(value);
    }
    bool dup = false;
    for (auto& [k, v] : *out) dup |= k == name;
    if (!dup)
      out->emplace_back(std::move(name), std::move(value));
    else if (kept)
      kept->emplace_back(whole);
  }
  return ReadResult::Read;
}

bool MakeFolders(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string cur = path.substr(0, i);
      if (mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// The whole file is written beside the old one, flushed and renamed over it, so a failure at any point
// leaves the old values in place.
bool SaveValues(const std::string& path, const std::string& key, const ValueList& values,
                const std::vector<std::string>& kept) {
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  if (!MakeFolders(folder)) return false;
  std::string text = "# Velkan user settings of the key " + Cp932ToUtf8(key) +
                     "\n# NAME=VALUE in UTF-8 with %XX for '%', '=' and control bytes;"
                     " a line starting with '!' holds CP932 bytes, every byte of 0x80 and more as %XX.\n";
  for (const auto& [name, value] : values) {
    std::string un, uv;
    if (Utf8Form(name, &un) && Utf8Form(value, &uv))
      text += EscapeName(un, false) + "=" + Escape(uv, false) + "\n";
    else
      text += "!" + EscapeName(name, true) + "=" + Escape(value, true) + "\n";
  }
  for (const std::string& line : kept) text += line + "\n";
  std::string why;
  if (WriteFileAtomically(path, text.data(), text.size(), &why, 0600)) return true;
  std::fprintf(stderr, "velkan: the user settings were not stored: %s\n", why.c_str());
  return false;
}

std::string StoreKeyLocked() {
  if (g_store_key.empty()) {
    char global[kStoreNameLimit + 1], local[kStoreNameLimit + 1];
    SettingText("REG_GLOBAL", global, sizeof global, "VELKAN_SYSTEM");
    SettingText("REG_LOCAL", local, sizeof local, "VELKAN_RUNTIME");
    g_store_key = std::string("Software\\") + global + "\\" + local;
  }
  return g_store_key;
}

std::string StoreFileLocked() {
  std::string root = g_store_root.empty() ? DefaultConfigDir() : g_store_root;
  std::string key = StoreKeyLocked();
  // Each level of the key is one folder; the last names the file.
  std::string path = root;
  size_t start = 0;
  while (true) {
    size_t bs = std::string::npos;
    for (size_t i = start; i < key.size(); i += CharLength(key, i))
      if (key[i] == '\\') {
        bs = i;
        break;
      }
    std::string part = StoreNamePart(std::string_view(key).substr(start, bs == std::string::npos ? bs : bs - start));
    path += "/" + part;
    if (bs == std::string::npos) break;
    start = bs + 1;
  }
  return path + ".values";
}

// The values of the store file as last read, kept while the file is the same one unchanged (path, inode,
// size and modification time), so that values read at every text draw do not parse the file each time.
struct StoreCache {
  bool valid = false;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime = {};
  ValueList values;
};
StoreCache g_store_cache;

// The values of the store file (under the store lock); null when it cannot be read.
const ValueList* CachedValuesLocked(const std::string& path) {
  StoreCache& c = g_store_cache;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    c.valid = false;
    return nullptr;
  }
  if (c.valid && c.path == path && c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size &&
      c.mtime.tv_sec == st.st_mtim.tv_sec && c.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &c.values;
  c.valid = false;
  if (LoadValues(path, &c.values) != ReadResult::Read) return nullptr;
  c.valid = true;
  c.path = path;
  c.dev = st.st_dev;
  c.ino = st.st_ino;
  c.size = st.st_size;
  c.mtime = st.st_mtim;
  return &c.values;
}

// Values set while a store batch is open: read back from here and written together when it closes.
int g_batch_depth = 0;
ValueList g_batch;

void SetIn(ValueList* values, const std::string& name, const std::string& text) {
  for (auto& [k, v] : *values)
    if (k == name) {
      v = text;
      return;
    }
  values->emplace_back(name, text);
}

// Puts the values into the store file (under the store lock) with one flushed write.
bool StoreValuesLocked(const ValueList& changes) {
  std::string path = StoreFileLocked();
  g_store_cache.valid = false;
  ValueList values;
  std::vector<std::string> kept;
  // A file that is there but cannot be read is never replaced by one holding only the new values.
  if (LoadValues(path, &values, &kept) == ReadResult::Failed) {
    std::fprintf(stderr, "velkan: the user settings file cannot be read; it is left as it is\n");
    return false;
  }
  for (const auto& [k, v] : changes) SetIn(&values, k, v);
  return SaveValues(path, StoreKeyLocked(), values, kept);
}

bool WriteValue(const char* name, const char* text) {
  if (!name) return false;
  std::lock_guard lock(g_store_mutex);
  if (g_batch_depth > 0) {
    SetIn(&g_batch, name, text ? text : "");
    return true;
  }
  return StoreValuesLocked({{name, text ? text : ""}});
}

}  // namespace

// ---- settings file ----

void ParseSettingsText(std::string_view text) {
  LineSource src(text);
  char buf[kLineBuffer];
  for (int line = 0; line < kMaxLines && src.Next(buf); ++line) {
    if (std::memcmp(buf, "[EOF]", 5) == 0) break;
    unsigned char first = static_cast<unsigned char>(buf[0]);
    if (first <= 32 || first == '/') continue;
    for (size_t i = 0; i < kLineBuffer; ++i)
      if (static_cast<unsigned char>(buf[i]) <= 32) buf[i] = '\0';
    size_t key_end = std::strlen(buf);
    size_t value_at = 0;
    // The key's end is its terminating byte; the value may start in any of the 100 bytes after it.
    for (size_t i = key_end + 1; i <= key_end + kValueWindow && i < kLineBuffer - 1; ++i)
      if (buf[i] != '\0') {
        value_at = i;
        break;
      }
    if (value_at == 0) continue;
    std::string value(buf + value_at);
    for (char& c : value)
      if (c == '|') c = ' ';
    g_entries.push_back(SettingEntry{std::string(buf, key_end), std::move(value)});
  }
}

void ReadSettingsStream(FILE* f, size_t limit) {
  std::string text;
  char buf[4096];
  while (text.size() < limit) {
    size_t want = std::min(sizeof buf, limit - text.size());
    size_t n = std::fread(buf, 1, want, f);
    if (n == 0) break;
    text.append(buf, n);
  }
  ParseSettingsText(text);
}

const std::vector<SettingEntry>& SettingEntries() { return g_entries; }

void ClearSettings() {
  g_entries.clear();
  std::lock_guard lock(g_store_mutex);
  g_store_key.clear();
}

int DecimalValue(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p++ - '0');
    if (v > int64_t(INT_MAX) + 1) v = int64_t(INT_MAX) + 1;
  }
  if (negative) return v > INT_MAX ? INT_MIN : -int(v);
  return v > INT_MAX ? INT_MAX : int(v);
}

int SettingInt(const char* key, int def) {
  for (const SettingEntry& e : g_entries)
    if (e.key == key) return DecimalValue(e.value.c_str());
  return def;
}

void SettingText(const char* key, char* buffer, size_t size, const char* def) {
  if (!buffer || size == 0) return;
  const char* src = def ? def : "";
  for (const SettingEntry& e : g_entries)
    if (e.key == key) {
      src = e.value.c_str();
      break;
    }
  size_t n = std::min(std::strlen(src), size - 1);
  std::memcpy(buffer, src, n);
  buffer[n] = '\0';
}

std::string SettingText(const char* key, const char* def) {
  for (const SettingEntry& e : g_entries)
    if (e.key == key) return e.value;
  return def ? def : "";
}

// ---- user store ----

void SetUserStoreRoot(const std::string& folder) {
  std::lock_guard lock(g_store_mutex);
  g_store_root = folder;
  while (g_store_root.size() > 1 && g_store_root.back() == '/') g_store_root.pop_back();
}

std::string UserStoreRoot() {
  std::lock_guard lock(g_store_mutex);
  return g_store_root.empty() ? DefaultConfigDir() : g_store_root;
}

std::string UserStoreKey() {
  std::lock_guard lock(g_store_mutex);
  return StoreKeyLocked();
}

std::string UserStoreFile() {
  std::lock_guard lock(g_store_mutex);
  return StoreFileLocked();
}

std::string StoreNamePart(std::string_view cp932) {
  if (cp932.empty()) return "%";
  std::string utf8;
  bool convertible = Utf8Form(std::string(cp932), &utf8);
  std::string out;
  for (unsigned char c : convertible ? std::string_view(utf8) : cp932) {
    bool keep = IsSafeByte(c) && c != ' ' && (convertible || c < 0x80);
    if (keep && c == '.' && out.empty()) keep = false;  // no hidden files, no "." or ".."
    if (keep)
      out += char(c);
    else
      AppendHex(&out, c);
  }
  // File names are at most 255 bytes; a longer part keeps its start and a hash of the whole.
  if (out.size() > 200) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08X", NameHash(cp932));
    out = out.substr(0, 190);
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
    size_t pct = out.rfind('%');
    if (pct != std::string::npos && pct + 3 > out.size()) out.resize(pct);
    out += tail;
  }
  return out;
}

bool RegReadText(const char* name, std::string* out) {
  if (!name) return false;
  std::lock_guard lock(g_store_mutex);
  for (auto& [k, v] : g_batch)
    if (k == name) {
      *out = v;
      return true;
    }
  const ValueList* values = CachedValuesLocked(StoreFileLocked());
  if (!values) return false;
  for (auto& [k, v] : *values)
    if (k == name) {
      *out = v;
      return true;
    }
  return false;
}

bool RegReadText(const char* name, const char* def, char* buffer, size_t size) {
  std::string v;
  bool found = RegReadText(name, &v);
  if (!found) v = def ? def : "";
  if (buffer && size > 0) {
    size_t n = std::min(v.size(), size - 1);
    std::memcpy(buffer, v.data(), n);
    buffer[n] = '\0';
  }
  return found;
}

int RegReadInt(const char* name, int def) {
  std::string v;
  return RegReadText(name, &v) ? DecimalValue(v.c_str()) : def;
}

void BeginStoreBatch() {
  std::lock_guard lock(g_store_mutex);
  ++g_batch_depth;
}

bool EndStoreBatch() {
  std::lock_guard lock(g_store_mutex);
  if (g_batch_depth == 0 || --g_batch_depth > 0 || g_batch.empty()) return true;
  ValueList changes;
  changes.swap(g_batch);
  return StoreValuesLocked(changes);
}

// Every store is flushed to the disk: the flushing form is the plain one.
bool RegWriteInt(const char* name, int value) { return WriteValue(name, std::to_string(value).c_str()); }
bool RegWriteText(const char* name, const char* text) { return WriteValue(name, text); }
bool RegWriteTextFlush(const char* name, const char* text) { return WriteValue(name, text); }

}  // namespace vk
