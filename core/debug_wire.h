// The debugger link's messages on a local stream socket: frame encoding, an incremental decoder
// and the checks of the copy-data records, shared by the engine and the debugger client.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk::wire {

// Message codes as the debugger and the engine know them.
enum : uint32_t {
  kHello = 0xA000,         // engine -> debugger: link start (wparam: engine id)
  kGoodbye = 0xA001,       // engine -> debugger: process exit
  kReady = 0xA002,         // engine -> debugger: breakpoints cleared, send them, then kGoOn
  kGoOn = 0xA003,          // debugger -> engine: ends the link-start wait or a stop
  kAddBreak = 0xA004,      // wparam file hash, lparam line; result 0 added, 1 not added
  kClearBreaks = 0xA005,
  kStepOver = 0xA007,      // only while stopped
  kStep = 0xA008,          // only while stopped
  kStepDeeper = 0xA009,    // only while stopped
  kContinue = 0xA00A,      // only while stopped: go on, breakpoints only
  kQuit = 0xA00B,          // quit at once
  kRemoveBreak = 0xA00C,   // wparam file hash, lparam line; result 0 removed, 1 not there
  kBreak = 0xA00D,         // stop at the next line of any thread
  kQueryVariable = 0xA00E, // wparam variable hash; record kind 1, result 0; or result -1
  kQueryString = 0xA00F,   // wparam string handle; record kind 2 or nothing
  kQueryLocal = 0xA011,    // wparam local index; record kind 1 or nothing
  kLocalWord = 0xA012,     // wparam local index; result the data word, or 0
  kVariableWord = 0xA013,  // wparam variable hash; result the data word, or 0
  kCopyData = 0x004A,      // engine -> debugger: a record (lparam kind, payload the bytes)
  kResult = 0x10000,       // engine -> debugger: answer (wparam the code answered, lparam the result)
};

// Copy-data record kinds and sizes.
enum : uint32_t { kRecordStop = 0, kRecordVariable = 1, kRecordString = 2 };
constexpr size_t kStopRecordSize = 72;
constexpr size_t kVariableRecordSize = 16;
constexpr size_t kStopNameSize = 64;

constexpr size_t kHeaderSize = 16;
// The largest payload the debugger accepts (a string object's bytes).
constexpr uint32_t kMaxPayload = 16u << 20;

struct Frame {
  uint32_t code = 0;
  uint32_t wparam = 0;
  uint32_t lparam = 0;
  std::string payload;
};

// One frame as bytes: four little-endian u32 (code, wparam, lparam, payload size), then the payload.
std::string EncodeFrame(uint32_t code, uint32_t wparam, uint32_t lparam, std::string_view payload = {});

// Collects bytes as they arrive and cuts them into frames. A frame whose payload
// is larger than the limit is a protocol fault: the reader stops for good.
class FrameReader {
 public:
  explicit FrameReader(uint32_t max_payload) : max_payload_(max_payload) {}
  enum class Status { Frame, NeedMore, Fault };
  void Feed(const void* bytes, size_t size);
  Status Next(Frame* out);
  bool Faulted() const { return fault_; }
  size_t Buffered() const { return buffer_.size() - start_; }

 private:
  uint32_t max_payload_;
  std::string buffer_;
  size_t start_ = 0;
  bool fault_ = false;
};

// Record kind 0: the upper-case file name (at most 63 bytes, NUL-padded) and the line.
std::string StopRecord(std::string_view file, int32_t line);
bool ParseStopRecord(std::string_view bytes, std::string* file, int32_t* line);

// Record kind 1: a value slot's four words.
struct VariableWords {
  uint32_t hash = 0, type = 0, scope = 0, data = 0;
};
std::string VariableRecord(const VariableWords& v);
bool ParseVariableRecord(std::string_view bytes, VariableWords* out);

// Record kind 2: the string object's bytes including its NUL; the text before the first NUL.
bool ParseStringRecord(std::string_view bytes, std::string* text);

// ---- Names as a debugger's user writes them (UTF-8) ----
// A variable: a scope mark (# @ %) and a name with an optional "@GROUP" (default
// GLOBAL), hashed over its CP932 bytes; or a local "_N" of the current frame.
struct VariableName {
  bool local = false;
  int32_t index = 0;  // a local's index from the frame's base
  std::string full;   // CP932, e.g. "@score@GLOBAL"
  uint32_t hash = 0;
};
bool ParseVariableName(std::string_view utf8, VariableName* out, std::string* error);
// "FILE:LINE": the object file name the engine gives the script (START.VKO for
// start, start.vks or scenario/start.vko) and the line.
bool ParseBreakpoint(std::string_view utf8, std::string* module, int32_t* line, std::string* error);

}  // namespace vk::wire
