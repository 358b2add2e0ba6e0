// Persistent data of the engine: the system file (eternal variables, seen names), read marks and save files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/durable_file.h"
#include "core/value.h"

namespace vk {

struct ScriptModule;

// ---- File names (relative; they pass through DataPath) ----
inline constexpr const char* kSystemFileName = "savedata\\velkan_system.mss";
inline constexpr const char* kReadMarkFileName = "savedata\\velkan_readmark.mss";
inline constexpr char kSystemSignature[16] = "VelkanSysV1.100";
inline constexpr char kSaveSignature[16] = "VelkanSavV1.103";

// ---- Layout constants ----
constexpr size_t kRecordSize = 16;
constexpr size_t kSystemHeaderSize = 40024;
constexpr int kSeenNameCount = 10000;
constexpr size_t kReadMarkHeadSize = 148;
constexpr size_t kSaveHeaderSize = 41952;
constexpr size_t kFrameRecordSize = 168;
constexpr size_t kBacklogSize = 40000;
constexpr int kThumbnailMaxSide = 4096;  // larger thumbnails in a file are refused

// Offsets in the save header block.
namespace save_header {
constexpr size_t kSignature = 0, kTitle = 16, kTopFrame = 144, kThumbWidth = 148, kThumbHeight = 152,
                 kGlobalCount = 156, kThreadCount = 160, kStackCount = 164, kPoolSize = 168, kMusic = 172,
                 kMusic2 = 428, kSound = 684,  // 4 channels of two 128-byte names each
    kMusicVolume = 1708, kMusicLoop = 1716, kVoiceVolume = 1740, kSoundVolume = 1844,  // 4 words
    kWindowOpen = 1948, kBacklog = 1952;
}

// ---- Little-endian access ----
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline int32_t GetI32(const uint8_t* p) { return int32_t(GetU32(p)); }
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
// A text field: the bytes up to the first NUL, never past the field.
std::string GetTextField(const uint8_t* p, size_t size);
// Stores text NUL-terminated and zero-padded, cut to size - 1 bytes.
void PutTextField(uint8_t* p, size_t size, std::string_view text);

// ---- Object serialisation (records + one shared pool) ----
// Serialises the values of several record arrays in sequence into 16-byte records
// and one pool; an object reached twice is written once.
struct SerialisedValues {
  std::vector<uint8_t> records;  // 16 bytes per value, all arrays in sequence
  std::vector<uint8_t> pool;
};
struct ValueSpan {
  const ScriptValue* values;
  size_t count;
};
SerialisedValues SerialiseValues(const std::vector<ValueSpan>& spans);

// Rebuilds values from records and a pool; objects shared in the file are shared
// again. Every offset, extent and length is checked against the pool; false
// (with nothing left allocated) when anything is out of place.
class PoolReader {
 public:
  PoolReader(const uint8_t* pool, size_t size) : pool_(pool), size_(size) {}
  ~PoolReader();
  // Rebuilds `count` records into out (which must have room) with the given
  // scope code. On failure out holds nothing that needs releasing. The objects
  // live as long as some value refers to them; the reader's own references go
  // with the reader.
  bool Rebuild(const uint8_t* records, size_t count, int scope, ScriptValue* out);

 private:
  StringObject* String(uint32_t offset);
  ArrayObject* Array(uint32_t offset, int type);
  bool Charge(uint64_t bytes);
  const uint8_t* pool_;
  size_t size_;
  uint64_t charged_ = 0;
  // Objects built so far by (offset, type); each holds one reference of the
  // reader's own until Commit, so that a failure frees everything.
  std::unordered_map<uint64_t, std::pair<void*, int>> built_;
};

// Deep copy of values as a save point takes it: strings shared, arrays copied
// once each (arrays aliased in the source stay aliased in the copy).
void CopyValuesForSnapshot(const std::vector<ValueSpan>& spans, std::vector<std::vector<ScriptValue>*> outs);
void ReleaseValues(std::vector<ScriptValue>& values);

// ---- Files ----
// The host file name for an engine path (backslashes become slashes, CP932 names UTF-8).
std::string HostPath(const std::string& engine_path);
// Creates the savedata folder below the data root; true when it exists afterwards.
bool EnsureSaveFolder();
// Writes go through WriteFileAtomically and reads through ReadFileBytes (core/durable_file.h).

// ---- Settings consulted ----
bool LoadSaveDisabled();  // LOADSAVEDISABLE = 1

// ---- System data ----
void LoadSystemData();   // the first reset only
bool StoreSystemData();  // false when a write failed (reported)
// Parses a system-file image into the eternal table and the seen-name set
// (used by LoadSystemData; the table must be empty). False when refused.
bool ParseSystemFile(const std::vector<uint8_t>& image);
std::vector<uint8_t> BuildSystemFile();
int SeenNameAdd(std::string_view name);  // 0, or -1 when the set is full
bool SeenNameCheck(std::string_view name);
uint32_t SeenNameHash(std::string_view name);
void ClearSystemData();  // tests: empty seen set, the system file counts as not yet read
bool SystemDataLoaded();

// ---- Read marks ----
struct ReadMarkRecord {
  char name[128];
  int32_t line_count;
  std::vector<uint8_t> bits;  // ceil(lines / 8) + 16 bytes
};
void LoadReadMarks();
bool StoreReadMarks();
ReadMarkRecord* ReadMarkRecordFor(const char* name, int line_count);
// The old bit (0 or 1) after setting it; -1 when the line lies outside the record.
int ReadMarkTestAndSet(ReadMarkRecord* record, int line);
bool ReadMarkExists(std::string_view script_name);
// Parses a read-mark file image, putting each complete record at the front. False when some bytes were
// passed over (a damaged record, an incomplete last record).
bool ParseReadMarks(const std::vector<uint8_t>& image);
std::vector<uint8_t> BuildReadMarks();
int ReadMarkCount();
void FreeReadMarks();

// ---- Save state ----
// What the sound, message window and backlog owners hand to a save point and take
// back at a load. Every hook may be null: then nothing plays, the window flag is 0,
// the volume factors are 1000 and the backlog is empty.
struct SaveSoundState {
  std::string music, music2;        // empty when no music plays
  std::string sound[4], sound2[4];  // empty unless the channel loops and plays
  int32_t music_volume = 1000, voice_volume = 1000, sound_volume[4] = {1000, 1000, 1000, 1000};
  int32_t music_loop = 0;
};
struct SaveHooks {
  void (*store_sound)(SaveSoundState* out);                    // at a save point
  void (*restore_sound_factors)(const SaveSoundState& state);  // at a load: volumes and loop flag
  void (*restart_sounds)(const SaveSoundState& state);         // RestoreSounds (null: nothing restarted)
  int (*message_window_open)();
  void (*store_backlog)(uint8_t* out, size_t size);  // copies the history buffer out
  void (*restore_backlog)(const uint8_t* in, size_t size);
  void (*clear_backlog)();  // later resets clear the live history
  void (*refresh_menu)();   // save_allowed changed
};
SaveHooks& SaveDataHooks();

void ResetSaveState();
void TakeSaveSnapshot(const char* title);  // title null: keep the previous one
bool WriteSaveFile(const char* path);      // false when nothing (or not all) was written
// Restores a save file into the freshly reset runtime. Returns true when the
// state was restored; the flags, volumes and backlog are set in every case.
bool LoadSaveFile(const char* path);
// The same for a file image already read (a missing file is an empty image).
bool LoadSaveImage(const std::vector<uint8_t>& image, const char* name);
void RestoreSounds();
void FreeSaveSnapshot();
// The stored message-window flag of the header block.
int SavedWindowFlag();
// The save title of the header block.
std::string SaveTitle();

// Flags.
bool SaveAllowed();
bool SnapshotEnabled();
void SetSaveAllowed(bool on);
void SetSnapshotEnabled(bool on);

// The header block in its file layout (the save operations read titles and sizes from it).
uint8_t* SaveHeaderBlock();
// The snapshot's record counts (G, V, S).
int SnapshotCount(int which);  // 0 global, 1 thread, 2 stack
// The thumbnail buffer (W * H * 3 bytes, 24-bit page byte order), filled by the save operations.
void SetThumbnail(int width, int height, const uint8_t* pixels);
const std::vector<uint8_t>& ThumbnailPixels();
void FreeThumbnail();

// The file that a load requested by the save operations reads (empty: none).
void SetPendingLoadFile(const std::string& path);
std::string PendingLoadFile();

// The current date and time text "MM/DD/YY hh:mm:ss".
std::string DateTimeText();

// Registers the calls and installs the engine hooks of the save data.
void RegisterSaveSystemCalls();

}  // namespace vk
