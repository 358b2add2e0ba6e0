// The module list: loading script object files, reloading touched files, resolving functions.
#include "core/module.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <map>
#include <vector>

#include "core/bytecode.h"
#include "core/hooks.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/scramble.h"
#include "core/text.h"

namespace vk {
std::vector<CallTarget> g_call_targets;
uint64_t g_module_epoch = 0;
namespace {
ScriptModule* g_modules = nullptr;
// Code blocks replaced by a reload stay allocated until shutdown, so that an
// address some frame still holds never points into freed memory (such a frame
// is reported when it runs, since no module contains its code any more).
std::vector<uint8_t*> g_retired;

std::map<std::pair<ScriptModule*, uint32_t>, uint32_t> g_target_tokens;
// Records that left the list after a failed reload; call-target tokens may still name them.
std::vector<ScriptModule*> g_retired_records;

void DiscardRecord(ScriptModule* m, bool listed) {
  ++g_module_epoch;
  std::free(m->shadow);
  m->shadow = nullptr;
  std::free(m->functions);
  std::free(m->code_block);
  m->functions = nullptr;
  m->code_block = nullptr;
  m->code_size = 0;
  m->function_count = 0;
  if (listed) g_retired_records.push_back(m);
  else std::free(m);
}

bool FallbackExists(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 && S_ISREG(st.st_mode);
}
uint64_t FallbackTime(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return 0;
  return uint64_t(st.st_mtim.tv_sec) * 10000000u + uint64_t(st.st_mtim.tv_nsec / 100) + 1;
}

bool Exists(const char* name) { return Hooks().resource_exists ? Hooks().resource_exists(name) : FallbackExists(name); }
uint64_t Stamp(const char* name) { return Hooks().resource_time ? Hooks().resource_time(name) : FallbackTime(name); }
FILE* Open(const char* name) { return Hooks().resource_open ? Hooks().resource_open(name, "rb") : std::fopen(name, "rb"); }

// Fills the record's tables from a file image; false when the image is not a script object file.
bool FillFromImage(ScriptModule* m, const uint8_t* data, size_t size) {
  ++g_module_epoch;
  ObjectFile obj;
  if (!ReadObjectFile(data, size, obj)) return false;
  if (obj.code.size() > 0x7FFFFFF0u) return false;
  m->entry = int32_t(obj.entry);
  m->line_count = int32_t(obj.line_count);
  m->function_count = int32_t(obj.functions.size());
  m->code_size = int32_t(obj.code.size());
  m->functions = static_cast<FunctionEntry*>(VmAlloc(sizeof(FunctionEntry) * obj.functions.size()));
  for (size_t k = 0; k < obj.functions.size(); ++k) m->functions[k] = {obj.functions[k].first, obj.functions[k].second};
  m->code_block = static_cast<uint8_t*>(VmAlloc(obj.code.size()));
  if (!obj.code.empty()) std::memcpy(m->code_block, obj.code.data(), obj.code.size());
  return true;
}

bool ReadWhole(const char* name, std::vector<uint8_t>& out) {
  FILE* f = Open(name);
  if (!f) return false;
  // An archive entry's stream continues past the entry: read only its size.
  uint32_t limit = Hooks().resource_size ? Hooks().resource_size(name) : 0xFFFFFFFFu;
  out.clear();
  uint8_t buf[65536];
  while (out.size() < limit) {
    size_t want = std::min<size_t>(sizeof buf, limit - out.size());
    size_t n = std::fread(buf, 1, want, f);
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  std::fclose(f);
  return true;
}

ScriptModule* FindLoaded(const std::string& upper) {
  for (ScriptModule* m = g_modules; m; m = m->next)
    if (CompareTextNoCase(m->name, upper) == 0) return m;
  return nullptr;
}

void DropTables(ScriptModule* m) {
  ++g_module_epoch;
  std::free(m->shadow);
  m->shadow = nullptr;
  std::free(m->functions);
  m->functions = nullptr;
  if (m->code_block) g_retired.push_back(m->code_block);
  m->code_block = nullptr;
  m->function_count = 0;
  m->code_size = 0;
}

void Finish(ScriptModule* m, const std::string& upper, bool is_new) {
  ++g_module_epoch;
  std::snprintf(m->name, sizeof m->name, "%s", upper.c_str());
  m->name_hash = NameHash(m->name);
  if (is_new) {
    m->next = g_modules;
    g_modules = m;
  }
  m->readmark = Hooks().readmark_record_for ? Hooks().readmark_record_for(m->name, m->line_count) : nullptr;
}

ScriptModule* NewRecord() {
  auto* m = static_cast<ScriptModule*>(VmAlloc(sizeof(ScriptModule)));
  std::memset(m, 0, sizeof *m);
  return m;
}

void Unlink(ScriptModule* m) {
  ++g_module_epoch;
  for (ScriptModule** p = &g_modules; *p; p = &(*p)->next)
    if (*p == m) {
      *p = m->next;
      return;
    }
}
}  // namespace

std::string ModuleName(const char* name) {
  std::string s = name ? name : "";
  // Walked by character: the trail byte of a double-byte character may be a backslash (表, ソ).
  size_t base = 0;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i))
    if (s[i] == '\\' || s[i] == '/') base = i + 1;
  s = s.substr(base);
  size_t dot = s.find_last_of('.');  // '.' is never a trail byte
  if (dot != std::string::npos) s = s.substr(0, dot);
  return UpperCase(s + ".vko");
}

ScriptModule* LoadModule(const char* name) {
  std::string upper = ModuleName(name);
  if (upper.size() > 127) {
    VmError("ファイル名[%s]が長すぎます%d文字以内にしてください。", name, 127);
    upper.resize(127);
  }
  for (int attempt = 0;; ++attempt) {
    ScriptModule* m = FindLoaded(upper);
    bool is_new = m == nullptr;
    if (m) {
      uint64_t t = Stamp(upper.c_str());
      if (t == m->stamp) return m;
      DropTables(m);
    } else {
      m = NewRecord();
    }
    if (!Exists(upper.c_str()) && Hooks().mount_resource) {
      Hooks().mount_resource("scenario", 0);
      for (int k = 9; k >= 1; --k) Hooks().mount_resource(("scenario" + std::to_string(k)).c_str(), 0);
    }
    m->stamp = Stamp(upper.c_str());
    std::vector<uint8_t> image;
    if (ReadWhole(upper.c_str(), image) && FillFromImage(m, image.data(), image.size())) {
      Finish(m, upper, is_new);
      return m;
    }
    // A record whose tables could not be filled leaves the list, so nothing
    // can reach it; Retry starts over with a fresh record.
    if (!is_new) Unlink(m);
    DiscardRecord(m, !is_new);
    // The box answers Retry when no one can answer it; give up after a few
    // rounds instead of asking for ever.
    if (VmErrorBox("VelkanObj : ファイル [%s] の読み込みで失敗しました", name) != 1 || attempt >= 2) std::exit(-1);
  }
}

ScriptModule* LoadModuleFromMemory(const char* name, const uint8_t* data, size_t size) {
  std::string upper = ModuleName(name);
  if (upper.size() > 127) upper.resize(127);
  ScriptModule* m = FindLoaded(upper);
  bool is_new = m == nullptr;
  if (m) DropTables(m);
  else m = NewRecord();
  if (!FillFromImage(m, data, size)) {
    if (!is_new) Unlink(m);
    DiscardRecord(m, !is_new);
    VmError("VelkanObj : ファイル [%s] の読み込みで失敗しました", name);
    return nullptr;
  }
  m->stamp = 0;
  Finish(m, upper, is_new);
  return m;
}

void StartModule(const char* name) {
  ScriptModule* m = LoadModule(name);
  ScriptThread* t = CurrentThread();
  ResetThread(t);
  CallFrame& f = t->frames[t->frame_index];
  if (m->entry < 0 || m->entry >= m->code_size) {
    VmError("[%s]実行関数が設定されていません。", name);
    f.code = nullptr;
    return;
  }
  f.code = m->code_block + m->entry;
}

static CodeAddress SearchModule(ScriptModule* m, uint32_t hash) {
  for (int k = 0; k < m->function_count; ++k)
    if (m->functions[k].hash == hash) {
      if (m->functions[k].offset >= uint32_t(m->code_size)) continue;  // a damaged table entry
      return m->code_block + m->functions[k].offset;
    }
  return nullptr;
}

CodeAddress FindFunction(uint32_t hash) {
  ScriptThread* t = CurrentThread();
  ScriptModule* own = t ? ModuleOfCode(t->frames[t->frame_index].code) : nullptr;
  if (own)
    if (CodeAddress a = SearchModule(own, hash)) return a;
  for (ScriptModule* m = g_modules; m; m = m->next)
    if (CodeAddress a = SearchModule(m, hash)) return a;
  return nullptr;
}


CodeAddress ResolveFunction(uint32_t hash) {
  for (int attempt = 0;; ++attempt) {
    if (CodeAddress a = FindFunction(hash)) return a;
    static const char kText[] =
        "関数 [%08X] がメモリ上に発見できませんでした。\n関数が存在する場合には、$load_libraryを忘れていませんか？\n"
        "グループ指定(@～～)は正しく行われていますか？";
    if (SandboxMode()) {
      VmError(kText, hash);
      return nullptr;
    }
    // A script error like any other (position, debug log, editor), with the run
    // mode switched to development first so that a release build shows it too;
    // only Cancel gets past it. An unanswered box (Retry every time) is given
    // up after a few rounds.
    SetRunMode(RunMode::Development);
    if (VmError(kText, hash) != 1 || attempt >= 2) std::exit(-1);
  }
}

ScriptModule* ModuleOfCode(const void* address) {
  auto* a = static_cast<const uint8_t*>(address);
  if (!a) return nullptr;
  for (ScriptModule* m = g_modules; m; m = m->next)
    if (m->code_block && a >= m->code_block && a < m->code_block + m->code_size) return m;
  return nullptr;
}

ScriptModule* ModuleList() { return g_modules; }

uint16_t* ShadowCode(ScriptModule* m) {
  if (!m->shadow) {
    ++g_module_epoch;
    // Zeroed pages come from the system untouched: a large module pays only
    // for the parts that run.
    size_t n = size_t(m->code_size > 0 ? m->code_size : 0) + 1;
    m->shadow = static_cast<uint16_t*>(std::calloc(n, sizeof(uint16_t)));
    if (!m->shadow) {
      m->shadow = static_cast<uint16_t*>(VmAlloc(n * sizeof(uint16_t)));
      std::memset(m->shadow, 0, n * sizeof(uint16_t));
    }
  }
  return m->shadow;
}

void FreeModules() {
  ++g_module_epoch;
  while (g_modules) {
    ScriptModule* m = g_modules;
    g_modules = m->next;
    std::free(m->shadow);
    std::free(m->functions);
    std::free(m->code_block);
    std::free(m);
  }
  for (ScriptModule* m : g_retired_records) std::free(m);
  g_retired_records.clear();
  for (uint8_t* b : g_retired) std::free(b);
  g_retired.clear();
  g_call_targets.clear();
  g_target_tokens.clear();
}

uint32_t CallTargetToken(CodeAddress target) {
  ScriptModule* m = ModuleOfCode(target);
  if (!m) return 0;
  uint32_t off = uint32_t(target - m->code_block);
  auto key = std::make_pair(m, off);
  auto it = g_target_tokens.find(key);
  if (it != g_target_tokens.end()) return it->second;
  g_call_targets.push_back({m, off});
  uint32_t token = uint32_t(g_call_targets.size());
  g_target_tokens[key] = token;
  return token;
}


}  // namespace vk
