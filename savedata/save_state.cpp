// Save files: the snapshot a save point takes, writing it with its header and frames, and restoring a file into a reset
// runtime.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/hooks.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "savedata/savedata.h"

namespace vk {
namespace {
namespace H = save_header;

// Kept in the exact layout of the file's header, so a write copies it out whole and a load copies
// it in whole. Between the two it is also live state: the title, window flag, sounds and thumbnail
// size are read straight from it.
uint8_t g_header[kSaveHeaderSize];
uint8_t g_frames[kMaxFrames * kFrameRecordSize];
// Filled together by one save point and emptied together; the three counts in g_header have to
// agree with these sizes, because the loader computes the file length from them.
std::vector<ScriptValue> g_snapshot[3];  // global, thread, stack
// Three bytes per pixel, empty when there is no thumbnail. Width and height live in g_header, so
// pixels and sizes must change together.
std::vector<uint8_t> g_thumbnail;
// A save point takes values only while this and g_snapshot_enabled are both on; a reset turns both
// off, a load turns both on.
bool g_save_allowed = false;
bool g_snapshot_enabled = false;
// Set by the first ResetSaveState. The functions that depend on the header test it first and run
// that reset themselves if needed.
bool g_header_ready = false;
std::string g_pending_load;
SaveHooks g_save_hooks;
constexpr size_t kMaxSaveFile = size_t(256) << 20;

// Frame record offsets.
constexpr size_t kFrameName = 0, kFrameCode = 128, kFrameBase = 132, kFrameSp = 136, kFrameKind = 140, kFrameLine = 144,
                 kFrameHandlerA = 148, kFrameHandlerB = 152, kFrameHandlerC = 156, kFrameExit = 160, kFrameResume = 164;

uint32_t Get(size_t offset) { return GetU32(g_header + offset); }
void Put(size_t offset, uint32_t v) { PutU32(g_header + offset, v); }

// Drops the values and zeroes their counts in one step, so the header does not announce records
// that are gone. Title, sounds, top frame and frame table stay as they are.
void EmptySnapshot() {
  for (auto& s : g_snapshot) ReleaseValues(s);
  Put(H::kGlobalCount, 0);
  Put(H::kThreadCount, 0);
  Put(H::kStackCount, 0);
}

// A code address as a position in the module, 0 when unset or outside it.
uint32_t Relative(const ScriptModule* m, CodeAddress a) {
  // The end bound is exclusive: with a block of 100 bytes, offset 99 gives 99 and offset 100 gives
  // 0. Absolute turns the 0 back into a null address.
  if (!m || !a || a < m->code_block || a >= m->code_block + m->code_size) return 0;
  return uint32_t(a - m->code_block);
}

// Null when the frame has no code or its code lies in no module; the save point then leaves the
// record's script name empty, and ResolveFrames expects zero code positions with it.
ScriptModule* ModuleOfFrame(const CallFrame& f) {
  if (!f.code) return nullptr;
  ScriptModule* m = ModuleOfCode(f.code);
  // A frame about to run past its last instruction still belongs to its script.
  if (!m) m = ModuleOfCode(f.code - 1);
  return m;
}

// Each channel takes 256 bytes, two names of 128. For channel 2 the names start at 684 + 512 =
// 1196 and at 1324, and its volume is the word at 1844 + 8 = 1852.
SaveSoundState SoundStateOfHeader(const uint8_t* h) {
  SaveSoundState s;
  s.music = GetTextField(h + H::kMusic, 256);
  s.music2 = GetTextField(h + H::kMusic2, 256);
  for (int k = 0; k < 4; ++k) {
    s.sound[k] = GetTextField(h + H::kSound + 256 * size_t(k), 128);
    s.sound2[k] = GetTextField(h + H::kSound + 256 * size_t(k) + 128, 128);
    s.sound_volume[k] = GetI32(h + H::kSoundVolume + 4 * size_t(k));
  }
  s.music_volume = GetI32(h + H::kMusicVolume);
  s.voice_volume = GetI32(h + H::kVoiceVolume);
  s.music_loop = GetI32(h + H::kMusicLoop);
  return s;
}

// The counterpart of SoundStateOfHeader; both must use the same offsets and field sizes.
// PutTextField cuts long names to 255 bytes for music and 127 for a channel. Signed values pass
// through uint32_t and come back unchanged.
void PutSoundState(const SaveSoundState& s) {
  PutTextField(g_header + H::kMusic, 256, s.music);
  PutTextField(g_header + H::kMusic2, 256, s.music2);
  for (int k = 0; k < 4; ++k) {
    PutTextField(g_header + H::kSound + 256 * size_t(k), 128, s.sound[k]);
    PutTextField(g_header + H::kSound + 256 * size_t(k) + 128, 128, s.sound2[k]);
    Put(H::kSoundVolume + 4 * size_t(k), uint32_t(s.sound_volume[k]));
  }
  Put(H::kMusicVolume, uint32_t(s.music_volume));
  Put(H::kVoiceVolume, uint32_t(s.voice_volume));
  Put(H::kMusicLoop, uint32_t(s.music_loop));
}

void RefreshMenu() {
  if (Hooks().update_menu_marks) Hooks().update_menu_marks();
}

// The two outputs differ in encoding: stderr gets the UTF-8 text as it is, the debug log gets it
// in CP932.
void Report(const char* utf8) {
  std::fprintf(stderr, "velkan: %s\n", utf8);
  DebugLog(Utf8ToCp932(utf8).c_str());
}

// A save file taken apart and checked, before anything of the runtime changes.
struct ParsedSave {
  // The pointers lead into the image given to ParseSave and own nothing, so the image must outlive
  // this struct. The thumbnail pointer is null when the file has none.
  const uint8_t* header = nullptr;
  const uint8_t* thumbnail = nullptr;
  const uint8_t* frames = nullptr;
  const uint8_t* records = nullptr;
  const uint8_t* pool = nullptr;
  int32_t top = 0, width = 0, height = 0;
  // In file order: global, thread, stack.
  uint32_t counts[3] = {0, 0, 0};
  uint32_t pool_size = 0;
};

// Returns null when the file is acceptable, otherwise a fixed text with the reason. The ranges are
// checked before the sizes are computed from them, and the total length before a pointer is moved
// past the header.
const char* ParseSave(const std::vector<uint8_t>& image, ParsedSave* out) {
  if (image.size() < kSaveHeaderSize) return "short header";
  const uint8_t* h = image.data();
  if (std::memcmp(h, kSaveSignature, 16) != 0) return "another signature";
  out->header = h;
  out->top = GetI32(h + H::kTopFrame);
  out->width = GetI32(h + H::kThumbWidth);
  out->height = GetI32(h + H::kThumbHeight);
  for (int k = 0; k < 3; ++k) out->counts[k] = GetU32(h + H::kGlobalCount + 4 * size_t(k));
  out->pool_size = GetU32(h + H::kPoolSize);
  if (out->top < 0 || out->top >= kMaxFrames) return "frame count out of range";
  if (out->width < 0 || out->width > kThumbnailMaxSide) return "thumbnail width out of range";
  if (out->width != 0 && (out->height <= 0 || out->height > kThumbnailMaxSide)) return "thumbnail height out of range";
  if (out->width == 0 && out->height != 0) return "thumbnail height without a width";
  uint64_t thumb = out->width ? uint64_t(out->width) * uint64_t(out->height) * 3 : 0;
  uint64_t frames = uint64_t(out->top + 1) * kFrameRecordSize;
  // The sums are done in 64 bits because the counts come from the file: 0x10000000 records of 16
  // bytes are 2^32 bytes, which would wrap to 0 in 32 bits and pass the length check.
  uint64_t records = (uint64_t(out->counts[0]) + out->counts[1] + out->counts[2]) * kRecordSize;
  // Example: no thumbnail, top frame 1, 2 globals, no thread variables, 3 stack values and a pool
  // of 40 bytes need 41952 + 336 + 80 + 40 = 42408 bytes.
  uint64_t need = kSaveHeaderSize + thumb + frames + records + out->pool_size;
  // The writer puts exactly these parts in the file; a file of another length
  // has lost bytes or has counts that do not belong to it.
  if (need != image.size()) return need > image.size() ? "file shorter than its counts" : "file longer than its counts";
  const uint8_t* p = h + kSaveHeaderSize;
  out->thumbnail = thumb ? p : nullptr;
  p += thumb;
  out->frames = p;
  p += frames;
  out->records = p;
  p += records;
  out->pool = p;
  // The value stack holds at least slot 0, and the top frame's stack pointer is its size.
  uint32_t s = out->counts[2];
  if (s < 1) return "empty value stack";
  for (int32_t k = 0; k <= out->top; ++k) {
    const uint8_t* f = out->frames + kFrameRecordSize * size_t(k);
    // Negative numbers are refused before the casts to unsigned. A base or stack pointer equal to
    // the stack size is allowed, since it points just past the last value.
    int32_t base = GetI32(f + kFrameBase), sp = GetI32(f + kFrameSp);
    if (base < 0 || sp < 0 || uint32_t(base) > s || uint32_t(sp) > s) return "frame outside the value stack";
  }
  if (GetU32(out->frames + kFrameRecordSize * size_t(out->top) + kFrameSp) != s)
    return "stack size differs from the top frame";
  return nullptr;
}

// The frames' scripts, loaded, and their code positions checked against them.
const char* ResolveFrames(const ParsedSave& ps, ScriptModule** modules) {
  for (int32_t k = 0; k <= ps.top; ++k) {
    const uint8_t* f = ps.frames + kFrameRecordSize * size_t(k);
    std::string name = GetTextField(f + kFrameName, 128);
    modules[k] = nullptr;
    if (name.empty()) {
      // Without a script there is no code block to add a position to, so a nonzero position here
      // would have no meaning.
      for (size_t off : {kFrameCode, kFrameHandlerA, kFrameHandlerB, kFrameHandlerC, kFrameExit, kFrameResume})
        if (GetU32(f + off) != 0) return "code position without a script";
      continue;
    }
    // A script that is neither loaded nor to be found would only lead to the
    // loader's endless retry box; such a file is refused instead.
    std::string upper = ModuleName(name.c_str());
    bool loaded = false;
    // A script already in memory is accepted without looking for its file.
    for (ScriptModule* m = ModuleList(); m && !loaded; m = m->next) loaded = CompareTextNoCase(m->name, upper) == 0;
    bool exists = Hooks().resource_exists ? Hooks().resource_exists(upper.c_str()) : false;
    // The direct look at the disk serves when no resource hook is installed; with a hook, its
    // answer decides.
    if (!loaded && !exists && !Hooks().resource_exists) {
      FILE* probe = std::fopen(upper.c_str(), "rb");
      exists = probe != nullptr;
      if (probe) std::fclose(probe);
    }
    if (!loaded && !exists) return "script of a frame not found";
    ScriptModule* m = LoadModule(upper.c_str());
    if (!m || !m->code_block) return "script of a frame not loaded";
    // The instruction position must lie inside the script, and 0 is a real position there. For the
    // handlers, exit and resume, 0 stands for unset and passes.
    for (size_t off : {kFrameCode, kFrameHandlerA, kFrameHandlerB, kFrameHandlerC, kFrameExit, kFrameResume})
      if (GetU32(f + off) >= uint32_t(m->code_size) && !(off != kFrameCode && GetU32(f + off) == 0))
        return "code position outside its script";
    modules[k] = m;
  }
  return nullptr;
}

// The reverse of Relative. keep_zero is true for the instruction position, where 0 is the start of
// the script, and false for the other addresses, where 0 becomes null.
CodeAddress Absolute(ScriptModule* m, uint32_t position, bool keep_zero) {
  if (!m || (position == 0 && !keep_zero)) return nullptr;
  return m->code_block + position;
}

// Replaces a slot array by one holding the values, with 256 spare slots.
ScriptValue* NewSlots(const std::vector<ScriptValue>& values) {
  // The bytes are copied without taking new references, so the references held by the vector pass
  // to the new array and the vector must not be released afterwards. Callers set the capacity to
  // the count plus the same 256.
  auto* slots = static_cast<ScriptValue*>(VmAlloc(sizeof(ScriptValue) * (values.size() + 256)));
  if (!values.empty()) std::memcpy(slots, values.data(), sizeof(ScriptValue) * values.size());
  return slots;
}

// Works in two halves: parsing, script lookup and value rebuilding can fail and leave the
// variables, stack and frames alone; from the thread lookup on, nothing returns false. A new check
// belongs in the first half. Scripts loaded by ResolveFrames stay loaded even when a later check
// refuses the file.
bool RestoreImage(const std::vector<uint8_t>& image, const char** why) {
  ParsedSave ps;
  if ((*why = ParseSave(image, &ps))) return false;
  ScriptModule* modules[kMaxFrames];
  if ((*why = ResolveFrames(ps, modules))) return false;
  // Every value is rebuilt before anything changes, so that a damaged pool
  // leaves the reset runtime as it was.
  std::vector<ScriptValue> values[3];
  {
    // One reader serves the three arrays, so an object referred to from both a global and the
    // stack comes back as one object. Its own references end with this block, after the values
    // have taken theirs.
    PoolReader reader(ps.pool, ps.pool_size);
    const uint8_t* r = ps.records;
    static const int kScopes[3] = {kScopeGlobal, kScopeThread, kScopeLocal};
    for (int k = 0; k < 3; ++k) {
      values[k].resize(ps.counts[k]);
      if (!reader.Rebuild(r, ps.counts[k], kScopes[k], values[k].data())) {
        // Rebuild cleans up the array it failed on; the ones completed before it have to be
        // released here.
        for (int j = 0; j < k; ++j) ReleaseValues(values[j]);
        values[k].clear();
        *why = "damaged value pool";
        return false;
      }
      r += kRecordSize * ps.counts[k];
    }
  }
  ScriptThread* t = FindThread(0);
  if (!t) {
    t = CreateThread(0);
  }
  // The header, thumbnail and frame table of the file become the engine's.
  std::memcpy(g_header, ps.header, kSaveHeaderSize);
  std::memset(g_frames, 0, sizeof g_frames);
  std::memcpy(g_frames, ps.frames, kFrameRecordSize * size_t(ps.top + 1));
  if (ps.thumbnail)
    g_thumbnail.assign(ps.thumbnail, ps.thumbnail + size_t(ps.width) * size_t(ps.height) * 3);
  else
    g_thumbnail.clear();
  // Globals.
  VariableTable& g = GlobalTable();
  TableFree(g);
  g.slots = NewSlots(values[0]);
  g.count = int32_t(values[0].size());
  g.capacity = g.count + 256;
  // The main thread's variables and value stack.
  for (int k = 0; k < t->var_count; ++k) DestroySlot(t->vars[k]);
  std::free(t->vars);
  t->vars = NewSlots(values[1]);
  t->var_count = int32_t(values[1].size());
  t->var_capacity = t->var_count + 256;
  // The old stack is cleared while its array and the old frames are still in place; both are
  // replaced below.
  ClearThreadStack(t);
  std::free(t->stack);
  t->stack = NewSlots(values[2]);
  t->stack_capacity = int32_t(values[2].size()) + 256;
  // Frames: the other fields stay as the fresh thread has them.
  for (int32_t k = 0; k <= ps.top; ++k) {
    const uint8_t* r = ps.frames + kFrameRecordSize * size_t(k);
    CallFrame& f = t->frames[k];
    ScriptModule* m = modules[k];
    f.code = Absolute(m, GetU32(r + kFrameCode), true);
    f.base = GetI32(r + kFrameBase);
    f.sp = GetI32(r + kFrameSp);
    f.call_kind = GetI32(r + kFrameKind);
    f.line = GetI32(r + kFrameLine);
    f.handler_a = Absolute(m, GetU32(r + kFrameHandlerA), false);
    f.handler_b = Absolute(m, GetU32(r + kFrameHandlerB), false);
    f.handler_c = Absolute(m, GetU32(r + kFrameHandlerC), false);
    f.exit_target = Absolute(m, GetU32(r + kFrameExit), false);
    f.resume = Absolute(m, GetU32(r + kFrameResume), false);
    // The file holds no read-mark record for a frame, and a pointer from before the load must not
    // be kept.
    f.readmark = nullptr;
  }
  t->frame_index = ps.top;
  // The line of the save point counts as already read.
  SetTextReadFlag(1);
  return true;
}
}  // namespace

SaveHooks& SaveDataHooks() { return g_save_hooks; }
bool SaveAllowed() { return g_save_allowed; }
bool SnapshotEnabled() { return g_snapshot_enabled; }
void SetSaveAllowed(bool on) { g_save_allowed = on; }
void SetSnapshotEnabled(bool on) { g_snapshot_enabled = on; }
// Hands out the live block, not a copy; the next save point or load changes what the caller sees.
uint8_t* SaveHeaderBlock() { return g_header; }
int SnapshotCount(int which) { return which >= 0 && which < 3 ? int(g_snapshot[which].size()) : 0; }
int SavedWindowFlag() { return GetI32(g_header + H::kWindowOpen); }
std::string SaveTitle() { return GetTextField(g_header + H::kTitle, 128); }
void SetPendingLoadFile(const std::string& path) { g_pending_load = path; }
std::string PendingLoadFile() { return g_pending_load; }

void SetThumbnail(int width, int height, const uint8_t* pixels) {
  // Bad sizes or null pixels remove the present thumbnail instead of keeping it. The upper limit
  // is the one ParseSave applies, so a thumbnail accepted here is also accepted when the file is
  // loaded.
  if (width <= 0 || height <= 0 || width > kThumbnailMaxSide || height > kThumbnailMaxSide || !pixels) {
    FreeThumbnail();
    return;
  }
  g_thumbnail.assign(pixels, pixels + size_t(width) * size_t(height) * 3);
  Put(H::kThumbWidth, uint32_t(width));
  Put(H::kThumbHeight, uint32_t(height));
}
const std::vector<uint8_t>& ThumbnailPixels() { return g_thumbnail; }
void FreeThumbnail() {
  g_thumbnail.clear();
  // clear() keeps the memory; this asks for it to be given back.
  g_thumbnail.shrink_to_fit();
  Put(H::kThumbWidth, 0);
  Put(H::kThumbHeight, 0);
}

void FreeSaveSnapshot() { EmptySnapshot(); }

// The first call builds an empty header with its signature. Later calls clear just the backlog
// part and the live history, so title, sounds and thumbnail survive a reset. Both flags end up off
// in either case.
void ResetSaveState() {
  EmptySnapshot();
  if (!g_header_ready) {
    std::memset(g_header, 0, sizeof g_header);
    std::memcpy(g_header, kSaveSignature, 16);
    std::memset(g_frames, 0, sizeof g_frames);
    g_header_ready = true;
  } else {
    std::memset(g_header + H::kBacklog, 0, kBacklogSize);
    if (g_save_hooks.clear_backlog) g_save_hooks.clear_backlog();
  }
  g_save_allowed = false;
  g_snapshot_enabled = false;
}

// Works in memory; the disk is touched when WriteSaveFile is called, which may be much later and
// still writes the state of this moment.
void TakeSaveSnapshot(const char* title) {
  if (!g_header_ready) ResetSaveState();
  // Stored before the flags are tested, so a save point changes the title even while snapshots are
  // off.
  if (title) PutTextField(g_header + H::kTitle, 128, title);
  if (!g_snapshot_enabled || !g_save_allowed) return;
  ScriptThread* t = FindThread(0);
  if (!t) return;
  EmptySnapshot();
  std::memcpy(g_header, kSaveSignature, 16);
  int top = t->frame_index;
  int sp = t->frames[top].sp;
  if (sp < 0) sp = 0;
  if (sp > t->stack_capacity) sp = t->stack_capacity;
  VariableTable& g = GlobalTable();
  // The three arrays are copied in a single call, so an array object reachable from two of them
  // stays one object in the copy.
  CopyValuesForSnapshot({{g.slots, size_t(g.count)}, {t->vars, size_t(t->var_count)}, {t->stack, size_t(sp)}},
                        {&g_snapshot[0], &g_snapshot[1], &g_snapshot[2]});
  Put(H::kTopFrame, uint32_t(top));
  Put(H::kGlobalCount, uint32_t(g_snapshot[0].size()));
  Put(H::kThreadCount, uint32_t(g_snapshot[1].size()));
  Put(H::kStackCount, uint32_t(g_snapshot[2].size()));
  // Clears records left by an earlier, deeper save point.
  std::memset(g_frames, 0, sizeof g_frames);
  for (int k = 0; k <= top; ++k) {
    const CallFrame& f = t->frames[k];
    uint8_t* r = g_frames + kFrameRecordSize * size_t(k);
    ScriptModule* m = ModuleOfFrame(f);
    if (m) PutTextField(r + kFrameName, 128, m->name);
    // Stays 0 without a module, matching the empty script name in the record.
    uint32_t code = m && f.code ? uint32_t(f.code - m->code_block) : 0;
    // The top frame restarts at the save-point call itself (8 bytes: opcode, hash, count).
    if (k == top && m) code = code >= 8 ? code - 8 : 0;
    PutU32(r + kFrameCode, code);
    PutU32(r + kFrameBase, uint32_t(f.base));
    PutU32(r + kFrameSp, uint32_t(f.sp));
    PutU32(r + kFrameKind, uint32_t(f.call_kind));
    PutU32(r + kFrameLine, uint32_t(f.line));
    PutU32(r + kFrameHandlerA, Relative(m, f.handler_a));
    PutU32(r + kFrameHandlerB, Relative(m, f.handler_b));
    PutU32(r + kFrameHandlerC, Relative(m, f.handler_c));
    PutU32(r + kFrameExit, Relative(m, f.exit_target));
    PutU32(r + kFrameResume, Relative(m, f.resume));
  }
  // Starts with empty names and volumes of 1000, which are what gets stored when no sound hook is
  // installed.
  SaveSoundState sound;
  if (g_save_hooks.store_sound) g_save_hooks.store_sound(&sound);
  PutSoundState(sound);
  Put(H::kWindowOpen, uint32_t(g_save_hooks.message_window_open ? g_save_hooks.message_window_open() : 0));
  if (g_save_hooks.store_backlog)
    g_save_hooks.store_backlog(g_header + H::kBacklog, kBacklogSize);
  else
    std::memset(g_header + H::kBacklog, 0, kBacklogSize);
}

// Writes the last snapshot, not the present state of the script. The order of the parts, header,
// thumbnail, frames, records, pool, is the one ParseSave walks through.
bool WriteSaveFile(const char* path) {
  if (LoadSaveDisabled()) return false;
  if (!g_header_ready) ResetSaveState();
  // The sizes must be 0 when no pixels follow, or the file would be refused as shorter than its
  // counts.
  if (g_thumbnail.empty()) {
    Put(H::kThumbWidth, 0);
    Put(H::kThumbHeight, 0);
  }
  SerialisedValues s = SerialiseValues({{g_snapshot[0].data(), g_snapshot[0].size()},
                                        {g_snapshot[1].data(), g_snapshot[1].size()},
                                        {g_snapshot[2].data(), g_snapshot[2].size()}});
  // Has to be set before the header is copied into the image below.
  Put(H::kPoolSize, uint32_t(s.pool.size()));
  uint32_t top = Get(H::kTopFrame);
  if (top >= uint32_t(kMaxFrames)) top = 0;
  std::vector<uint8_t> image(g_header, g_header + kSaveHeaderSize);
  image.insert(image.end(), g_thumbnail.begin(), g_thumbnail.end());
  // Frames 0 to top are written, not the whole table: a top of 2 gives 3 * 168 = 504 bytes.
  image.insert(image.end(), g_frames, g_frames + kFrameRecordSize * (top + 1));
  image.insert(image.end(), s.records.begin(), s.records.end());
  image.insert(image.end(), s.pool.begin(), s.pool.end());
  std::string why = "the savedata folder cannot be made";
  // If the folder cannot be made, the write is not tried and why keeps the text set above.
  bool ok = EnsureSaveFolder() && WriteFileAtomically(HostPath(DataPath(path)), image, &why);
  if (!ok) {
    // The box has the fixed text; the cause goes to the log for whoever looks into it.
    std::fprintf(stderr, "velkan: %s was not saved: %s\n", path, why.c_str());
    DebugLog((std::string(path) + " was not saved: " + Utf8ToCp932(why)).c_str());
    ErrorNotice("%s", Utf8ToCp932("ファイルの書き込みでエラーが発生しました").c_str());
  }
  // The system data is stored even when the save file failed, and its own outcome does not change
  // the result.
  StoreSystemData();
  return ok;
}

bool LoadSaveFile(const char* path) {
  std::vector<uint8_t> image;
  // A missing or unreadable file becomes an empty image, which ParseSave refuses as a short
  // header. That way it still passes through the steps LoadSaveImage takes after a refusal.
  if (ReadFileBytes(HostPath(DataPath(path)), &image, kMaxSaveFile) != ReadResult::Read) image.clear();
  return LoadSaveImage(image, path);
}

bool LoadSaveImage(const std::vector<uint8_t>& image, const char* name) {
  if (!g_header_ready) ResetSaveState();
  const char* why = nullptr;
  bool restored = RestoreImage(image, &why);
  if (!restored) {
    std::string text = std::string("the save file ") + name + " was not restored: " + why;
    Report(text.c_str());
    // The header block still holds the last save point's sounds (or nothing at all): a refused file
    // leaves the sounds as the reset made them, with no music restarted and unchanged volumes.
    PutSoundState(SaveSoundState{});
  }
  // On success the header just copied carries the file's counts while the snapshot arrays hold
  // nothing of that file; this brings both to empty.
  EmptySnapshot();
  // Both are on even after a refused file. After a good load the top frame restarts at its
  // save-point call, which with these flags takes a fresh snapshot.
  g_save_allowed = true;
  g_snapshot_enabled = true;
  // Read from g_header, which by now holds either the loaded file's sounds or the defaults put
  // there after a refusal.
  SaveSoundState sound = SoundStateOfHeader(g_header);
  if (g_save_hooks.restore_sound_factors) g_save_hooks.restore_sound_factors(sound);
  if (g_save_hooks.restore_backlog) g_save_hooks.restore_backlog(g_header + H::kBacklog, kBacklogSize);
  // After a refused file the main thread may not exist; the current thread is then left alone.
  if (ScriptThread* t = FindThread(0)) SetCurrentThread(t);
  RefreshMenu();
  return restored;
}

// Separate from the volumes, which LoadSaveImage sets itself. It must come after the load, since
// it takes the names from the header; after a refused file these are empty.
void RestoreSounds() {
  if (g_save_hooks.restart_sounds) g_save_hooks.restart_sounds(SoundStateOfHeader(g_header));
}

// Uses the local time zone. The text has 17 characters, so it fits the buffer with its NUL.
std::string DateTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", &tm);
  return text;
}

}  // namespace vk
