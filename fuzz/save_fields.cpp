// Fuzz target: a sound save file, written by a script's save point, with fields edited (counts, frame records,
// value records, pool words, the length), loaded into a reset runtime and run on from where it was saved.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/assembler.h"
#include "core/bytecode.h"
#include "core/calls.h"
#include "core/durable_file.h"
#include "core/machine.h"
#include "core/module.h"
#include "core/report.h"
#include "core/scheduler.h"
#include "core/syscall.h"
#include "core/value.h"
#include "savedata/savedata.h"

namespace {

namespace H = vk::save_header;

// Globals of every kind (an array shared by two names), a thread variable, and a nested call whose locals,
// arguments and array sit on the value stack at the save point; after it the script goes on using them.
const char kScript[] = R"(
.lines 8
.entry main
.function $inner@GLOBAL inner
main:
  line 1
  push_i 7
  set_i_pop int @count
  push_s "global text"
  set_s_pop str @title
  push_f 2.5
  set_f_pop float @ratio
  push_i 4
  sys array_create_int 1
  set_ai_pop iarr @numbers
  load iarr @numbers
  set_ai_pop iarr @alias
  push_i 3
  push_i 2
  sys array_create_string 2
  set_as_pop sarr @names
  push_i 5
  set_i_pop int %steps
  push_i 3
  push_s "outer"
  call $inner 2
  set_i_pop int @result
  ret
inner:
  params int str
  locals int str iarr farr
  load iarr @numbers
  set_ai_pop iarr _2
  push_s "saved here"
  sys save_point 1
  line 2
  push_i 4
  set_i_pop int _0
again:
  load int _0 postdec
  jf done
  push_i 9
  load int _0
  eset_i_pop int @numbers idx=1
  load int _0
  load_elem int _2 idx=1
  load int @count
  add_i
  set_i_pop int @count
  load str _-3
  load str @title
  add_s
  set_s_pop str _1
  jmp again
done:
  line 3
  load int @count
  ret
)";

void Harmless(int) { vk::ReturnInt(0); }

std::vector<uint8_t> g_base;
std::vector<uint8_t> g_object;  // the script's object file, loaded afresh for every input

void ResetMachine() {
  vk::FreeAllThreads();
  vk::TableClear(vk::GlobalTable());
  vk::ResetSaveState();
  vk::SetCurrentThread(vk::CreateThread(0));
}

void Run(int turns) {
  vk::SetInstructionBudget(4000);
  for (int turn = 0; turn < turns && vk::ThreadCount() > 0; ++turn) {
    for (vk::ScriptThread* th = vk::ThreadListHead(); th;) {
      vk::ScriptThread* next = th->next;
      vk::RunThread(th);
      th = next;
    }
  }
  vk::SetInstructionBudget(0);
}

void Setup() {
  vk::SetSandboxMode(true);
  // A string past the length limit ends the engine as memory running out would; here it gives an empty one.
  vk::SetStringLimitHandler([](const char*, size_t) {});
  vk::SetRunMode(vk::RunMode::Release);
  char dir[] = "/tmp/vk_fuzz_fields_XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  vk::SetDataRoot(dir);
  vk::EnsureSaveFolder();
  vk::RegisterCoreCalls();
  vk::RegisterSaveSystemCalls();
  // Calls that would leave the process, open windows, touch files or start programs (a code position moved into
  // the middle of an instruction can read any hash).
  for (uint32_t h : {0x8D8FB32Eu, 0x4D2D4277u, 0x0D141855u, 0x693D9729u, 0xE218BA5Fu, 0xD0F4B51Au, 0xEDFD552Cu,
                     0x8DC0D2CDu, 0x67444F84u, 0x1576CCECu, 0x5F7FFD3Bu, 0x253982F4u, 0x6E7F7FB7u, 0xDF644F85u,
                     0xB5551FDFu, 0x65D3B77Cu, 0x4020C370u, 0xE4E3B40Du, 0x9A1ACECAu, 0xEDB64309u, 0xDACA10AFu,
                     0x7F01F772u, 0x3EABF498u, 0x32530606u})
    vk::RegisterSystemCall(h, Harmless);
  vk::TableInit(vk::EternalTable());
  vk::TableInit(vk::GlobalTable());
  vk::ObjectFile obj;
  std::string error;
  if (!vk::Assemble(kScript, &obj, &error)) {
    std::fprintf(stderr, "save_fields: %s\n", error.c_str());
    std::abort();
  }
  g_object = vk::WriteObjectFile(obj);
  vk::ScriptModule* m = vk::LoadModuleFromMemory("fields", g_object.data(), g_object.size());
  if (!m) std::abort();
  ResetMachine();
  vk::SetSaveAllowed(true);
  vk::SetSnapshotEnabled(true);
  vk::FindThread(0)->frames[0].code = m->code_block + m->entry;
  Run(2);
  if (!vk::WriteSaveFile("savedata\\fields.sav") ||
      vk::ReadFileBytes(vk::HostPath(vk::DataPath("savedata\\fields.sav")), &g_base, size_t(1) << 24) != vk::ReadResult::Read)
    std::abort();
  if (vk::SnapshotCount(0) < 5 || vk::SnapshotCount(2) < 4) std::abort();  // the save point was reached
  ResetMachine();
  if (!vk::LoadSaveImage(g_base, "fields")) std::abort();
  ResetMachine();
}

// Where the parts of an image lie, from its own header.
struct Layout {
  size_t frames = 0, frame_count = 0, records = 0, record_count = 0, pool = 0, pool_size = 0;
};
Layout LayoutOf(const std::vector<uint8_t>& img) {
  Layout l;
  uint32_t w = vk::GetU32(&img[H::kThumbWidth]), h = vk::GetU32(&img[H::kThumbHeight]);
  uint64_t thumb = (w <= 4096 && h <= 4096) ? uint64_t(w) * h * 3 : 0;
  uint32_t top = vk::GetU32(&img[H::kTopFrame]);
  l.frames = size_t(vk::kSaveHeaderSize + thumb);
  l.frame_count = top < 256 ? top + 1 : 1;
  l.records = l.frames + l.frame_count * vk::kFrameRecordSize;
  uint64_t count = 0;
  for (int k = 0; k < 3; ++k) count += vk::GetU32(&img[H::kGlobalCount + 4 * size_t(k)]);
  l.record_count = size_t(count < 100000 ? count : 0);
  l.pool = l.records + l.record_count * vk::kRecordSize;
  l.pool_size = l.pool < img.size() ? img.size() - l.pool : 0;
  return l;
}

uint32_t Interesting(uint32_t pick, const std::vector<uint8_t>& img, const Layout& l) {
  const uint32_t values[] = {0,
                             1,
                             2,
                             3,
                             0xFFFFFFFFu,
                             0x7FFFFFFFu,
                             0x80000000u,
                             255,
                             256,
                             uint32_t(l.frame_count),
                             uint32_t(l.record_count),
                             uint32_t(l.pool_size),
                             uint32_t(l.pool_size) - 1,
                             uint32_t(l.pool_size) + 1,
                             uint32_t(img.size()),
                             4096,
                             4097,
                             1000,
                             1001,
                             uint32_t(-1000)};
  return values[pick % (sizeof values / sizeof values[0])];
}

void Edit(std::vector<uint8_t>& img, uint8_t kind, uint16_t index, uint32_t value) {
  const Layout l = LayoutOf(img);
  size_t at = 0;
  switch (kind & 7) {
    case 0: {  // a header word
      static const size_t fields[] = {H::kTopFrame,    H::kThumbWidth,   H::kThumbHeight, H::kGlobalCount,
                                      H::kThreadCount, H::kStackCount,   H::kPoolSize,    H::kMusicVolume,
                                      H::kMusicLoop,   H::kVoiceVolume,  H::kSoundVolume, H::kWindowOpen,
                                      H::kTitle + 124, H::kMusic + 252,  H::kSound + 124, H::kBacklog};
      at = fields[index % (sizeof fields / sizeof fields[0])];
      break;
    }
    case 1:  // a word of a frame record (the name, then the code positions, base, sp, kind and line)
      at = l.frames + (index / 42 % l.frame_count) * vk::kFrameRecordSize + (index % 42) * 4;
      break;
    case 2:  // a word of a value record (name hash, type and scope, data)
      if (l.record_count == 0) return;
      at = l.records + (index / 4 % l.record_count) * vk::kRecordSize + (index % 4) * 4;
      break;
    case 3:  // a pool word
      if (l.pool_size < 4) return;
      at = l.pool + (size_t(index) * 4) % (l.pool_size - 3);
      break;
    case 4:  // the length: cut or grown
      if (value & 1)
        img.resize(img.size() > (value >> 1) % 300 ? img.size() - (value >> 1) % 300 : 0);
      else
        img.resize(img.size() + (value >> 1) % 300, uint8_t(index));
      return;
    case 5: {  // the pool size that makes the length agree again with the counts
      if (img.size() < vk::kSaveHeaderSize || l.pool > img.size()) return;
      vk::PutU32(&img[H::kPoolSize], uint32_t(img.size() - l.pool));
      return;
    }
    default:  // any byte after the header
      if (img.size() <= vk::kSaveHeaderSize) return;
      img[vk::kSaveHeaderSize + (size_t(index) * 7 + value) % (img.size() - vk::kSaveHeaderSize)] = uint8_t(value);
      return;
  }
  if (at + 4 > img.size()) return;
  uint32_t v = vk::GetU32(&img[at]);
  switch ((kind >> 3) & 3) {
    case 0: v = value; break;
    case 1: v += uint32_t(int32_t(int8_t(value))); break;
    case 2: v = Interesting(value, img, l); break;
    default: v ^= 1u << (value & 31); break;
  }
  vk::PutU32(&img[at], v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  std::vector<uint8_t> img = g_base;
  size_t edits = 0;
  for (size_t p = 0; p + 7 <= size && edits < 32; p += 7, ++edits) {
    uint16_t index = uint16_t(data[p + 1] | data[p + 2] << 8);
    uint32_t value = vk::GetU32(data + p + 3);
    Edit(img, data[p], index, value);
  }
  ResetMachine();
  // Code run from a moved position can write the call caches of any bytes it takes for a call; a fresh copy
  // of the script keeps one input from changing what the next one runs.
  vk::FreeModules();
  vk::LoadModuleFromMemory("fields", g_object.data(), g_object.size());
  bool restored = vk::LoadSaveImage(img, "fields");
  if (edits == 0 && !restored) __builtin_trap();  // the file as written always loads
  if (restored) Run(4);
  // A save point met on the way holds a snapshot; it goes with the runtime.
  vk::FreeSaveSnapshot();
  vk::FreeAllThreads();
  vk::FreeAllEvents();
  vk::TableClear(vk::GlobalTable());
  vk::TableClear(vk::EternalTable());
  return 0;
}
