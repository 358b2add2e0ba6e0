// Encoding and decoding of the debugger link's frames and records.
#include "core/debug_wire.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "core/module.h"
#include "core/text.h"

namespace vk::wire {
namespace {

// Turns debugger messages into bytes and back, with each number as four bytes, lowest first.
// EncodeFrame builds a frame; on the receiving side bytes go into FrameReader::Feed, and Next is
// called until it stops returning Frame. Payloads are then read by the record parsers, whose
// offsets must match the functions that write them. Two further parsers turn typed variable names
// and breakpoints into the engine's Shift-JIS form.
void PutU32(std::string& out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(b, 4);
}

// Reads through unsigned char because plain char may be signed, and a byte such as 0xFF would then
// spread ones over the higher bytes.
uint32_t GetU32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

}  // namespace

// The payload size is the fourth word, at offset 12, where Next looks for it. A payload of 5 bytes
// gives a frame of 21.
std::string EncodeFrame(uint32_t code, uint32_t wparam, uint32_t lparam, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  PutU32(out, code);
  PutU32(out, wparam);
  PutU32(out, lparam);
  PutU32(out, uint32_t(payload.size()));
  out.append(payload);
  return out;
}

void FrameReader::Feed(const void* bytes, size_t size) {
  if (fault_ || size == 0) return;
  // Consumed bytes are dropped before the buffer grows, so it never holds more than
  // one unfinished frame plus what arrived since.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    // Erasing moves the unread rest, so it waits until over 4096 bytes, and more than half the
    // buffer, are consumed. With 6000 of 10000 used, 4000 are moved.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(static_cast<const char*>(bytes), size);
}

// Gives one frame per call and leaves out untouched unless it returns Frame. The payload is
// copied, so it outlives later calls to Feed.
FrameReader::Status FrameReader::Next(Frame* out) {
  if (fault_) return Status::Fault;
  size_t have = buffer_.size() - start_;
  if (have < kHeaderSize) return Status::NeedMore;
  const char* p = buffer_.data() + start_;
  uint32_t size = GetU32(p + 12);
  if (size > max_payload_) {
    // The fault is permanent: without a usable size there is no telling where the next frame
    // starts, so later input is ignored.
    fault_ = true;
    buffer_.clear();
    start_ = 0;
    return Status::Fault;
  }
  // Subtracting cannot wrap, as have is known to cover the header. Nothing is consumed until the
  // whole frame is there.
  if (have - kHeaderSize < size) return Status::NeedMore;
  out->code = GetU32(p);
  out->wparam = GetU32(p + 4);
  out->lparam = GetU32(p + 8);
  out->payload.assign(p + kHeaderSize, size);
  start_ += kHeaderSize + size;
  return Status::Frame;
}

std::string StopRecord(std::string_view file, int32_t line) {
  // The zero fill ends the name, which is cut to leave room for at least one NUL.
  std::string out(kStopRecordSize, '\0');
  size_t n = file.size() < kStopNameSize - 1 ? file.size() : kStopNameSize - 1;
  // A name is cut at its first NUL as the receiving side reads it.
  size_t nul = file.find('\0');
  if (nul != std::string_view::npos && nul < n) n = nul;
  std::memcpy(out.data(), file.data(), n);
  std::string word;
  PutU32(word, uint32_t(line));
  std::memcpy(out.data() + 68, word.data(), 4);
  return out;
}

bool ParseStopRecord(std::string_view bytes, std::string* file, int32_t* line) {
  if (bytes.size() != kStopRecordSize) return false;
  size_t n = 0;
  while (n < kStopNameSize && bytes[n] != '\0') ++n;
  if (n == kStopNameSize) return false;  // no NUL inside the name field
  file->assign(bytes.data(), n);
  *line = int32_t(GetU32(bytes.data() + 68));
  return true;
}

std::string VariableRecord(const VariableWords& v) {
  std::string out;
  PutU32(out, v.hash);
  PutU32(out, v.type);
  PutU32(out, v.scope);
  PutU32(out, v.data);
  return out;
}

bool ParseVariableRecord(std::string_view bytes, VariableWords* out) {
  if (bytes.size() != kVariableRecordSize) return false;
  out->hash = GetU32(bytes.data());
  out->type = GetU32(bytes.data() + 4);
  out->scope = GetU32(bytes.data() + 8);
  out->data = GetU32(bytes.data() + 12);
  return true;
}

// Keeps the text before the first NUL and drops the rest.
bool ParseStringRecord(std::string_view bytes, std::string* text) {
  size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return false;  // a string object always ends in NUL
  text->assign(bytes.data(), nul);
  return true;
}

namespace {
bool ParseDecimal(std::string_view t, int32_t* out) {
  bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  // Ten digits at most keep the sum far inside 64 bits, so the range check below can be exact:
  // -2147483648 passes and 2147483648 fails. Leading zeros count towards the ten, and a plus sign
  // is refused.
  if (t.empty() || t.size() > 10) return false;
  int64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = int32_t(v);
  return true;
}
}  // namespace

// On success a local such as _-2 sets only index and local, and other names set only full and
// hash. On failure error holds a message for the user.
bool ParseVariableName(std::string_view utf8, VariableName* out, std::string* error) {
  *out = VariableName();
  if (utf8.empty()) {
    *error = "no variable named";
    return false;
  }
  if (utf8[0] == '_') {
    if (!ParseDecimal(utf8.substr(1), &out->index)) {
      *error = "a local is written _N with the index N from the frame's base (for example _0, _-2)";
      return false;
    }
    out->local = true;
    return true;
  }
  if (utf8[0] != '#' && utf8[0] != '@' && utf8[0] != '%') {
    *error = "a variable starts with #, @, % or _";
    return false;
  }
  bool ok = true;
  // The hash is taken over the Shift-JIS bytes, so the conversion must come first.
  std::string cp = Utf8ToCp932(utf8, &ok);
  if (!ok) {
    *error = "the name has characters that Shift-JIS cannot hold";
    return false;
  }
  if (cp.size() < 2 || cp[1] == '@') {
    *error = "the variable has no name after its scope mark";
    return false;
  }
  // A name without a group belongs to GLOBAL: #hp becomes #hp@GLOBAL before hashing, while #hp@ui
  // stays as typed.
  if (cp.find('@', 1) == std::string::npos) cp += "@GLOBAL";
  else if (cp.back() == '@') {
    *error = "the group after @ is empty";
    return false;
  }
  out->full = cp;
  out->hash = NameHash(cp);
  return true;
}

bool ParseBreakpoint(std::string_view utf8, std::string* module, int32_t* line, std::string* error) {
  // The last colon splits the text, so a file part may itself contain one, as in C:a.vks:12.
  size_t colon = utf8.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !ParseDecimal(utf8.substr(colon + 1), line)) {
    *error = "a breakpoint is written FILE:LINE (for example start.vks:12)";
    return false;
  }
  bool ok = true;
  std::string cp = Utf8ToCp932(utf8.substr(0, colon), &ok);
  if (!ok) {
    *error = "the file name has characters that Shift-JIS cannot hold";
    return false;
  }
  *module = ModuleName(cp.c_str());
  // The limit applies to the name ModuleName returns, not to the typed text. The outputs may
  // already be written when this fails, so use them only after true.
  if (module->size() > 63 || *module == ".VKO") {
    *error = "the file name is empty or longer than the engine keeps";
    return false;
  }
  return true;
}

}  // namespace vk::wire
