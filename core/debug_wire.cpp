// Encoding and decoding of the debugger link's frames and records.
#include "core/debug_wire.h"

#include <cstring>

namespace vk::wire {
namespace {

void PutU32(std::string& out, uint32_t v) {
  char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(b, 4);
}

uint32_t GetU32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

}  // namespace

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
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(static_cast<const char*>(bytes), size);
}

FrameReader::Status FrameReader::Next(Frame* out) {
  if (fault_) return Status::Fault;
  size_t have = buffer_.size() - start_;
  if (have < kHeaderSize) return Status::NeedMore;
  const char* p = buffer_.data() + start_;
  uint32_t size = GetU32(p + 12);
  if (size > max_payload_) {
    fault_ = true;
    buffer_.clear();
    start_ = 0;
    return Status::Fault;
  }
  if (have - kHeaderSize < size) return Status::NeedMore;
  out->code = GetU32(p);
  out->wparam = GetU32(p + 4);
  out->lparam = GetU32(p + 8);
  out->payload.assign(p + kHeaderSize, size);
  start_ += kHeaderSize + size;
  return Status::Frame;
}

std::string StopRecord(std::string_view file, int32_t line) {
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

bool ParseStringRecord(std::string_view bytes, std::string* text) {
  size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return false;  // a string object always ends in NUL
  text->assign(bytes.data(), nul);
  return true;
}

}  // namespace vk::wire
