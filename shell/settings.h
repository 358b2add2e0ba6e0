// The engine settings file (key and value lines shipped with the game) and the user store that keeps
// the player's settings between runs, one file per store key under the config folder.
#pragma once
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// ---- The engine settings file ----
struct SettingEntry {
  std::string key;
  std::string value;
};

// Reads the named settings file through the resource layer (Ffopen retries with
// its box until the file opens or the user cancels) and appends its entries.
void ReadSettingsFile(const char* name);
// Reads settings lines from a stream (at most limit bytes) and appends the entries.
void ReadSettingsStream(FILE* f, size_t limit);
// The same rules over the whole file text (at most 400 lines of at most 511 bytes).
void ParseSettingsText(std::string_view text);
// Every entry in file order.
const std::vector<SettingEntry>& SettingEntries();
// Forgets every entry (and the store key taken from them).
void ClearSettings();

// The first entry with exactly this key (letter case counts), as a decimal number
// (leading blanks, sign, digits; 0 when there are none), or the default.
int SettingInt(const char* key, int def);
// The first entry's value, or the default, copied into buffer (at most size - 1 bytes, terminated).
void SettingText(const char* key, char* buffer, size_t size, const char* def);
std::string SettingText(const char* key, const char* def);

// Decimal conversion as settings and store values use it; out-of-range numbers saturate.
int DecimalValue(const char* text);

// ---- The user store ----
// The root folder (--config-dir, else DefaultConfigDir()).
void SetUserStoreRoot(const std::string& folder);
// The root in effect (the default when none was set); the single-instance lock lives there too.
std::string UserStoreRoot();
// "Software\<REG_GLOBAL>\<REG_LOCAL>" (CP932), the names taken from the settings once.
std::string UserStoreKey();
// The file that holds the values of the store key.
std::string UserStoreFile();
// A CP932 store name as one path-safe UTF-8 file name part.
std::string StoreNamePart(std::string_view cp932);

// The value as a decimal number, or the default when the store or value is missing.
int RegReadInt(const char* name, int def);
// The value (at most size - 1 bytes) or the default; true when the value was found.
bool RegReadText(const char* name, const char* def, char* buffer, size_t size);
bool RegReadText(const char* name, std::string* out);
// Set a value (integers as decimal text). Failed writes are ignored (false).
// The flushing form also forces the file to disk before it returns.
bool RegWriteInt(const char* name, int value);
bool RegWriteText(const char* name, const char* text);
bool RegWriteTextFlush(const char* name, const char* text);

// A store batch: values written while one is open are kept in memory (reads see them) and go into the file
// together, with one flushed write, when the outermost batch closes, so that a dialog's OK or the shutdown
// does not flush the file once for each of its dozen values. Writes inside a batch report success; the
// closing write reports its own result.
void BeginStoreBatch();
bool EndStoreBatch();
class UserStoreBatch {
 public:
  UserStoreBatch() { BeginStoreBatch(); }
  ~UserStoreBatch() { EndStoreBatch(); }
  UserStoreBatch(const UserStoreBatch&) = delete;
  UserStoreBatch& operator=(const UserStoreBatch&) = delete;
};

}  // namespace vk
