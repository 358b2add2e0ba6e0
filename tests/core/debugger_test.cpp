// The debugger link: frame and record decoding with damaged input, and the engine's side driven
// over a socket pair: breakpoints, stops and the stepping rules, variable and local queries.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/assembler.h"
#include "core/debug_wire.h"
#include "core/debugger.h"
#include "platform/platform.h"
#include "vm_fixture.h"

namespace vk::test {
namespace {

using wire::Frame;
using wire::FrameReader;

// ---- Frames and records ----

TEST(DebugWire, FramesSurviveAnySplitOfTheStream) {
  // A bare frame is 16 bytes, so chunks of 16 end exactly with the first frame, while chunks of 17
  // also carry the first byte of the second. The payload is built with an explicit length because
  // it contains a NUL.
  std::string stream = wire::EncodeFrame(0xA004, 0x12345678, uint32_t(-7)) +
                       wire::EncodeFrame(wire::kCopyData, 1, 2, std::string("ab\0c", 4)) +
                       wire::EncodeFrame(wire::kResult, 0xA00E, 0xFFFFFFFF);
  for (size_t chunk : {size_t(1), size_t(3), size_t(16), size_t(17), stream.size()}) {
    FrameReader r(wire::kMaxPayload);
    std::vector<Frame> got;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      r.Feed(stream.data() + at, std::min(chunk, stream.size() - at));
      // One chunk can complete several frames, so the reader is emptied after each feed; with the
      // whole stream as one chunk all three come out here.
      Frame f;
      while (r.Next(&f) == FrameReader::Status::Frame) got.push_back(f);
    }
    ASSERT_EQ(got.size(), 3u) << "chunk " << chunk;
    EXPECT_EQ(got[0].code, 0xA004u);
    EXPECT_EQ(got[0].wparam, 0x12345678u);
    EXPECT_EQ(int32_t(got[0].lparam), -7);
    EXPECT_EQ(got[1].payload, std::string("ab\0c", 4));
    EXPECT_EQ(got[2].wparam, 0xA00Eu);
    EXPECT_EQ(r.Buffered(), 0u);
  }
}

TEST(DebugWire, OversizedPayloadFaultsForGood) {
  // A limit of 0 admits bare headers only, so a payload of a single byte is already too large.
  FrameReader r(0);
  std::string bad = wire::EncodeFrame(0xA003, 0, 0, "x");
  r.Feed(bad.data(), bad.size());
  Frame f;
  EXPECT_EQ(r.Next(&f), FrameReader::Status::Fault);
  std::string good = wire::EncodeFrame(0xA003, 0, 0);
  r.Feed(good.data(), good.size());
  EXPECT_EQ(r.Next(&f), FrameReader::Status::Fault) << "nothing after a fault is read";

  FrameReader big(wire::kMaxPayload);
  // The last four of the 16 header bytes hold the payload size. No payload follows, so the reader
  // has to refuse on the header alone.
  std::string header = wire::EncodeFrame(wire::kCopyData, 0, 2).substr(0, 12) + std::string("\xff\xff\xff\xff", 4);
  big.Feed(header.data(), header.size());
  EXPECT_EQ(big.Next(&f), FrameReader::Status::Fault) << "a 4 GiB size is refused, not waited for";
}

TEST(DebugWire, RecordChecks) {
  std::string file;
  int32_t line = 0;
  std::string rec = wire::StopRecord("START.VKO", -120);
  // The name field takes 64 bytes, terminator included, which leaves 8 for the rest of the record.
  ASSERT_EQ(rec.size(), 72u);
  ASSERT_TRUE(wire::ParseStopRecord(rec, &file, &line));
  EXPECT_EQ(file, "START.VKO");
  EXPECT_EQ(line, -120);
  // A long name is cut to 63 bytes and keeps its terminator.
  ASSERT_TRUE(wire::ParseStopRecord(wire::StopRecord(std::string(100, 'A'), 1), &file, &line));
  EXPECT_EQ(file, std::string(63, 'A'));

  struct Bad {
    const char* why;
    std::string bytes;
  } stops[] = {
      {"short", rec.substr(0, 71)},
      {"long", rec + "x"},
      {"no NUL in the name field", std::string(64, 'A') + std::string(8, '\0')},
  };
  for (const Bad& b : stops) EXPECT_FALSE(wire::ParseStopRecord(b.bytes, &file, &line)) << b.why;

  wire::VariableWords v{0xDEADBEEF, 2, 1, 77}, back;
  ASSERT_TRUE(wire::ParseVariableRecord(wire::VariableRecord(v), &back));
  EXPECT_EQ(back.hash, 0xDEADBEEFu);
  EXPECT_EQ(back.type, 2u);
  EXPECT_EQ(back.scope, 1u);
  EXPECT_EQ(back.data, 77u);
  // A variable record is four 32-bit words, 16 bytes; one byte less or more is refused.
  EXPECT_FALSE(wire::ParseVariableRecord(std::string(15, '\0'), &back));
  EXPECT_FALSE(wire::ParseVariableRecord(std::string(17, '\0'), &back));

  std::string text;
  ASSERT_TRUE(wire::ParseStringRecord(std::string("abc\0", 4), &text));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(wire::ParseStringRecord("abc", &text)) << "a string object always ends in NUL";
}

TEST(DebugWire, NamesAsTheUserWritesThem) {
  // A leading underscore makes a local with a signed index. Other names keep their first character
  // and get "@GLOBAL" when no scope is written; an empty name ("@@G") or an empty scope ("@a@") is
  // refused.
  struct Case {
    const char* text;
    bool ok;
    bool local;
    int32_t index;
    const char* full;  // UTF-8
  } cases[] = {
      {"@count", true, false, 0, "@count@GLOBAL"},
      {"#ratio@CONFIG", true, false, 0, "#ratio@CONFIG"},
      {"%speaker", true, false, 0, "%speaker@GLOBAL"},
      {"@M_dora#", true, false, 0, "@M_dora#@GLOBAL"},
      {"@名前", true, false, 0, "@名前@GLOBAL"},
      {"_0", true, true, 0, ""},
      {"_-3", true, true, -3, ""},
      {"_", false}, {"_x", false}, {"_99999999999", false}, {"count", false}, {"@", false},
      {"@@G", false}, {"@a@", false}, {"", false},
  };
  for (const Case& c : cases) {
    wire::VariableName n;
    std::string error;
    ASSERT_EQ(wire::ParseVariableName(c.text, &n, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      // Refused rows leave full as a null pointer, so the comparisons below must not be reached
      // for them.
      continue;
    }
    EXPECT_EQ(n.local, c.local) << c.text;
    EXPECT_EQ(n.index, c.index) << c.text;
    if (!c.local) {
      EXPECT_EQ(n.full, Utf8ToCp932(c.full)) << c.text;
      // The hash is taken over the CP932 bytes. ASCII names are the same in both encodings, so
      // only the Japanese row would reveal a hash made from UTF-8.
      EXPECT_EQ(n.hash, NameHash(Utf8ToCp932(c.full))) << c.text;
    }
  }
  // The table below keeps only a pointer into this string, so it has to outlive the table. Its 70
  // letters exceed the 63 bytes that a stop record can carry.
  static const std::string kLong = std::string(70, 'a') + ":1";
  // The directory and extension are dropped, the name is put in capitals and ".VKO" is added. In
  // "c:\game\Sub.txt:7" the line follows the last colon, not the one after the drive letter.
  struct Place {
    const char* text;
    const char* module;  // empty: refused
    int32_t line;
  } places[] = {
      {"start.vks:12", "START.VKO", 12}, {"scenario/start.vko:3", "START.VKO", 3},
      {"START:0", "START.VKO", 0},       {"c:\\game\\Sub.txt:7", "SUB.VKO", 7},
      {"start.vks", "", 0},              {"start.vks:", "", 0},
      {":5", "", 0},                     {"start:x", "", 0},
      {"start:99999999999", "", 0},      {kLong.c_str(), "", 0},
  };
  for (const Place& p : places) {
    std::string module, error;
    int32_t line = -1;
    bool ok = wire::ParseBreakpoint(p.text, &module, &line, &error);
    EXPECT_EQ(ok, p.module[0] != 0) << p.text << ": " << error;
    if (ok) {
      EXPECT_EQ(module, p.module) << p.text;
      EXPECT_EQ(line, p.line) << p.text;
    }
  }
}

TEST(DebugClaim, OnlyAConnectedLocalStreamSocketIsTheLink) {
  std::string error;
  // Descriptor 0 means that no debugger was asked for, which counts as success and not as a fault.
  EXPECT_TRUE(ClaimDebuggerSocket(0, &error)) << "0: no link";
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int dgram[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, dgram), 0);
  int lone = socket(AF_UNIX, SOCK_STREAM, 0);
  int inet = socket(AF_INET, SOCK_STREAM, 0);
  // Each row fails a different check or range. The value 1 << 40 matters because cutting it to 32
  // bits would give 0, which is accepted as "no link".
  struct Case {
    int64_t fd;
    const char* fault;
  } cases[] = {
      {1, "not a descriptor"}, {2, "not a descriptor"}, {int64_t(1) << 40, "not a descriptor"},
      {999999, "no such open descriptor"}, {pipe_fds[0], "not a socket"}, {dgram[0], "not a stream socket"},
      {lone, "not connected"}, {inet, "not a local"},
  };
  for (const Case& c : cases) {
    // Creating the lone or the inet socket may fail on some systems, for example without IPv4;
    // such a row holds -1 and is skipped.
    if (c.fd < 0) continue;
    // Cleared so that a message from the previous row cannot satisfy the search.
    error.clear();
    EXPECT_FALSE(ClaimDebuggerSocket(c.fd, &error)) << c.fd;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.fd << ": " << error;
  }
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_TRUE(ClaimDebuggerSocket(sv[0], &error)) << error;
  EXPECT_TRUE(fcntl(sv[0], F_GETFD) & FD_CLOEXEC) << "programs the engine starts do not inherit it";
  DetachDebugger();  // closes the claimed end
  // The claimed sv[0] is left out because detaching has closed it; a second close could hit a
  // descriptor that was reused in the meantime.
  for (int fd : {pipe_fds[0], pipe_fds[1], dgram[0], dgram[1], lone, inet, sv[1]})
    if (fd >= 0) close(fd);
}

// ---- The engine's side ----

// The debugger's end of the socket pair, read by the test.
class Peer {
 public:
  // The descriptor is only borrowed: there is no closing destructor, so the test that made the
  // pair closes this end itself.
  explicit Peer(int fd) : fd_(fd) {}
  // A short write counts as a failure. A failed ASSERT here leaves only this function, not the
  // calling test.
  void Send(const std::string& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void Send(uint32_t code, uint32_t w = 0, uint32_t l = 0) { Send(wire::EncodeFrame(code, w, l)); }
  // The next frame, waiting up to timeout_ms; false on timeout or end of stream.
  bool Read(Frame* f, int timeout_ms = 2000) {
    for (;;) {
      // Buffered frames are taken before polling: one read may have brought several, and poll
      // would then wait for bytes that have already been taken from the socket.
      if (reader_.Next(f) == FrameReader::Status::Frame) return true;
      pollfd p{fd_, POLLIN, 0};
      // The timeout applies to each wait, so a frame arriving in pieces may take longer in total.
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char buf[512];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      reader_.Feed(buf, size_t(n));
    }
  }
  // Every frame available now.
  std::vector<Frame> Drain() {
    // A timeout of 0 means that only replies already in the socket are returned; the engine must
    // have handled the message before this is called.
    std::vector<Frame> out;
    Frame f;
    while (Read(&f, 0)) out.push_back(f);
    return out;
  }
  bool Closed() {
    char c;
    pollfd p{fd_, POLLIN, 0};
    // End of stream shows as readable with a read of 0 bytes. If data is still pending, one byte
    // is consumed and lost to the frame reader, so drain first.
    return poll(&p, 1, 0) > 0 && read(fd_, &c, 1) == 0;
  }
  int fd() const { return fd_; }

 private:
  int fd_;
  FrameReader reader_{wire::kMaxPayload};
};

TEST(DebugLinkStart, GreetsWaitsAndStopsAtTheFirstLine) {
  platform::SelectBackend("headless");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string error;
  ASSERT_TRUE(ClaimDebuggerSocket(sv[0], &error)) << error;
  Peer peer(sv[1]);
  peer.Send(wire::kGoOn);  // already waiting when the engine asks
  // Everything runs on one thread, so the go-on message has to be in the socket beforehand; the
  // start would otherwise wait for an answer that nobody can send.
  DebuggerLinkStart();
  EXPECT_TRUE(g_debug_lines);
  Frame f;
  // The order is fixed: a greeting with the process id, then the ready message, and only then the
  // result for the go-on that was sent early.
  ASSERT_TRUE(peer.Read(&f));
  EXPECT_EQ(f.code, uint32_t(wire::kHello));
  EXPECT_EQ(f.wparam, uint32_t(getpid()));
  ASSERT_TRUE(peer.Read(&f));
  EXPECT_EQ(f.code, uint32_t(wire::kReady));
  ASSERT_TRUE(peer.Read(&f));
  EXPECT_EQ(f.code, uint32_t(wire::kResult));
  EXPECT_EQ(f.wparam, uint32_t(wire::kGoOn));
  // The first executed line stops.
  FreeAllThreads();
  FreeModules();
  // This test does not use the VM fixture, so it makes its own main thread and has to free threads
  // and modules at the end.
  ScriptThread* t = CreateThread(0);
  SetCurrentThread(t);
  CodeWriter w;
  w.Line(4);
  w.Op(OP_RET);
  ASSERT_TRUE(w.Finish());
  auto img = Image(w);
  t->frames[0].code = LoadModuleFromMemory("first", img.data(), img.size())->code_block;
  peer.Send(wire::kContinue);
  RunThread(t);
  ASSERT_TRUE(peer.Read(&f));
  EXPECT_EQ(f.lparam, uint32_t(wire::kRecordStop));
  std::string file;
  int32_t line = 0;
  ASSERT_TRUE(wire::ParseStopRecord(f.payload, &file, &line));
  // The module was loaded as "first"; stops report the name in capitals with the extension.
  EXPECT_EQ(file, "FIRST.VKO");
  EXPECT_EQ(line, 4);
  DetachDebugger();
  close(sv[1]);
  FreeAllThreads();
  FreeModules();
}

TEST(DebugLinkStartDeathTest, ASilentDebuggerIsAskedAboutAndNoEndsWithOne) {
  // The threadsafe style starts the test program anew for the child instead of continuing from a
  // bare fork, which matters when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto silent = [] {
    platform::SelectBackend("headless");
    // The first question is answered with yes, which waits once more; the second with no, which
    // ends the process.
    platform::SetBoxAnswers({"yes", "no"});
    SetLinkStartRoundsForTest(20);
    int sv[2];
    // The codes 9, 8 and 7 tell a failed setup or a start that returned apart from the expected
    // exit code 1.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::_Exit(9);
    std::string error;
    if (!ClaimDebuggerSocket(sv[0], &error)) std::_Exit(8);
    DebuggerLinkStart();  // nobody ever answers
    std::_Exit(7);
  };
  EXPECT_EXIT(silent(), testing::ExitedWithCode(1),
              "box: yesno/error .*デバッガが応答していません。もう１０秒待ちますか？.* -> yes(.|\n)*-> no");
}

class DebugLink : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    platform::SelectBackend("headless");
    platform::SetBoxAnswers({});
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    engine_fd_ = sv[0];
    peer_ = std::make_unique<Peer>(sv[1]);
    // From here on the engine owns its end of the pair; the fixture stays responsible for the
    // peer's end only.
    AttachDebuggerForTest(engine_fd_);
  }
  void TearDown() override {
    // Detaching must also work when the link is already gone, since several tests drop it
    // themselves before this runs.
    DetachDebugger();
    close(peer_->fd());
    VmTest::TearDown();
  }
  // Sends one message, lets the engine handle it and returns what came back: the
  // records first, the result last.
  std::vector<Frame> Ask(uint32_t code, uint32_t w = 0, uint32_t l = 0) {
    peer_->Send(code, w, l);
    // Exactly one message may be handled per question. The replies then lie in the socket, so
    // draining needs neither a wait nor a second thread.
    EXPECT_EQ(PollDebuggerLink(), 1);
    return peer_->Drain();
  }
  int32_t Result(uint32_t code, uint32_t w = 0, uint32_t l = 0) {
    std::vector<Frame> got = Ask(code, w, l);
    EXPECT_FALSE(got.empty());
    // Keeps back() from being called on an empty vector when the engine sent nothing; INT32_MIN
    // then fails the caller's comparison as well.
    if (got.empty()) return INT32_MIN;
    EXPECT_EQ(got.back().code, uint32_t(wire::kResult));
    // A result names the command it answers in wparam and carries the value in lparam.
    EXPECT_EQ(got.back().wparam, code);
    return int32_t(got.back().lparam);
  }
  int engine_fd_ = -1;
  std::unique_ptr<Peer> peer_;
};

TEST_F(DebugLink, BreakpointTable) {
  uint32_t h = NameHash("START.VKO");
  EXPECT_EQ(Result(wire::kAddBreak, h, 5), 0);
  EXPECT_EQ(Result(wire::kAddBreak, h, 5), 1) << "the same entry twice";
  EXPECT_EQ(BreakpointCount(), 1);
  EXPECT_EQ(Result(wire::kRemoveBreak, h, 6), 1) << "not there";
  EXPECT_EQ(Result(wire::kRemoveBreak, h, 5), 0);
  EXPECT_EQ(BreakpointCount(), 0);
  // An entry is a pair of module hash and line, so different lines of one module are enough to
  // fill the table.
  for (int k = 0; k < kMaxBreakpoints; ++k) ASSERT_EQ(Result(wire::kAddBreak, h, uint32_t(k)), 0);
  // The 65th gets the notice (answered on stderr by the headless backend) and is not added.
  EXPECT_EQ(Result(wire::kAddBreak, h, 1000), 1);
  EXPECT_EQ(BreakpointCount(), kMaxBreakpoints);
  EXPECT_EQ(Result(wire::kClearBreaks), 0);
  EXPECT_EQ(BreakpointCount(), 0);
}

TEST_F(DebugLink, HostileMessagesNeverReachOutside) {
  // Unknown codes, engine-only codes and the step commands outside a stop answer 0 and change nothing.
  for (uint32_t code : {0u, 0xA000u, 0xA001u, 0xA002u, 0xA006u, 0xA010u, 0xA014u, 0xFFFFFFFFu, 0xA007u, 0xA008u,
                        0xA009u, 0xA00Au}) {
    std::vector<Frame> got = Ask(code, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_EQ(got.size(), 1u) << std::hex << code;
    EXPECT_EQ(got[0].code, uint32_t(wire::kResult));
    EXPECT_EQ(got[0].lparam, 0u);
  }
  // Local indices outside the stack in use: nothing sent, word 0.
  for (uint32_t index : {0x80000000u, 0x7FFFFFFFu, uint32_t(-2), 0u, 1u}) {
    std::vector<Frame> got = Ask(wire::kQueryLocal, index);
    ASSERT_EQ(got.size(), 1u) << int32_t(index);
    EXPECT_EQ(Result(wire::kLocalWord, index), 0) << int32_t(index);
  }
  // A string handle never handed out sends nothing.
  EXPECT_EQ(Ask(wire::kQueryString, 12345).size(), 1u);
  // An unknown variable gives -1 and no record, which differs from a variable whose value is 0.
  EXPECT_EQ(Result(wire::kQueryVariable, NameHash("@nothing@GLOBAL")), -1);
  // Half a header waits; a frame with a payload ends the link, as does a 4 GiB size.
  peer_->Send(wire::EncodeFrame(wire::kGoOn, 0, 0).substr(0, 9));
  // Nine of the 16 header bytes are no message yet: nothing is handled, and the link stays up.
  EXPECT_EQ(PollDebuggerLink(), 0);
  EXPECT_TRUE(g_debug_lines);
  // Completes the waiting header with its last 7 bytes and adds a frame with a payload, so that
  // one poll meets a good frame and a fault in the same input.
  peer_->Send(wire::EncodeFrame(wire::kGoOn, 0, 0).substr(9) + wire::EncodeFrame(wire::kAddBreak, 1, 2, "zz"));
  EXPECT_EQ(PollDebuggerLink(), 1) << "the completed frame is still handled";
  EXPECT_FALSE(g_debug_lines) << "the payload ends the link";
  std::vector<Frame> left = peer_->Drain();
  // Only the go-on was answered; the faulty frame gets no result.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].wparam, uint32_t(wire::kGoOn));
  EXPECT_TRUE(peer_->Closed()) << "the engine closed its end";
}

TEST_F(DebugLink, HugeSizeEndsTheLink) {
  std::string header = wire::EncodeFrame(wire::kGoOn, 0, 0);
  // All four size bytes are set, so the value is the largest possible whatever the byte order.
  header[12] = header[13] = header[14] = header[15] = char(0xFF);
  peer_->Send(header);
  PollDebuggerLink();
  EXPECT_FALSE(g_debug_lines);
}

TEST_F(DebugLink, VariablesStringsAndLocals) {
  Start(R"(
.entry main
main:
  push_i 42
  set_i_pop int @count
  push_s "名前"
  set_s_pop str @name
  locals int str
  push_i 7
  set_i_pop int _0
  push_s "loc"
  set_s_pop str _1
  line 3
  ret
)");
  // Stop at the line and ask while standing there.
  peer_->Send(wire::kBreak);
  // The break has to be taken in before the script starts, so that its first line stops.
  PollDebuggerLink();
  std::atomic<bool> done{false};
  std::vector<std::vector<Frame>> answers;
  // The engine stands inside Run while it is stopped, so the questions have to come from a second
  // thread. That thread alone fills answers, and the test reads them after the join.
  std::thread debugger([&] {
    Frame f;
    while (peer_->Read(&f, 5000)) {
      if (f.code != wire::kCopyData || f.lparam != wire::kRecordStop) continue;
      // Sends one question and collects frames up to and including its result, so the next
      // question cannot pick up a leftover reply.
      auto ask = [&](uint32_t code, uint32_t w) {
        peer_->Send(code, w);
        std::vector<Frame> got;
        while (peer_->Read(&f, 5000)) {
          got.push_back(f);
          if (f.code == wire::kResult) break;
        }
        answers.push_back(got);
        return got;
      };
      // For a string the variable record carries a handle and not the text, so its data word is
      // passed on in a second question.
      std::vector<Frame> name = ask(wire::kQueryVariable, NameHash("@name@GLOBAL"));
      wire::VariableWords v{};
      // Two frames are a record followed by the result. With any other count v stays as it was,
      // and the size checks after the join report the failure.
      if (name.size() == 2) wire::ParseVariableRecord(name[0].payload, &v);
      ask(wire::kQueryString, v.data);
      ask(wire::kQueryVariable, NameHash("@count@GLOBAL"));
      ask(wire::kVariableWord, NameHash("@count@GLOBAL"));
      ask(wire::kQueryLocal, 0);
      ask(wire::kLocalWord, 0);
      std::vector<Frame> loc = ask(wire::kQueryLocal, 1);
      if (loc.size() == 2) wire::ParseVariableRecord(loc[0].payload, &v);
      ask(wire::kQueryString, v.data);
      ask(wire::kQueryLocal, 2);  // the stack in use ends here
      // Releases the stop; Run on the main thread can only finish after this.
      peer_->Send(wire::kContinue);
      break;
    }
    done = true;
  });
  EXPECT_EQ(Run(), kRunEnded);
  debugger.join();
  ASSERT_TRUE(done);
  // The order of the questions: 0 and 1 are @name and its text, 2 and 3 are @count as record and
  // as word, 4 and 5 are local 0 likewise, 6 and 7 are local 1 and its text, 8 is the index past
  // the locals.
  ASSERT_EQ(answers.size(), 9u);
  // An ASSERT returns without a value and cannot be used in a helper that returns one, so the size
  // is expected first and then tested again before indexing.
  auto variable = [&](size_t k) {
    wire::VariableWords v{};
    EXPECT_EQ(answers[k].size(), 2u) << k;
    if (answers[k].size() == 2) {
      EXPECT_TRUE(wire::ParseVariableRecord(answers[k][0].payload, &v));
    }
    return v;
  };
  auto string_of = [&](size_t k) {
    std::string text;
    EXPECT_EQ(answers[k].size(), 2u) << k;
    if (answers[k].size() == 2) {
      EXPECT_EQ(answers[k][0].lparam, uint32_t(wire::kRecordString));
      EXPECT_TRUE(wire::ParseStringRecord(answers[k][0].payload, &text));
    }
    return text;
  };
  wire::VariableWords name = variable(0);
  EXPECT_EQ(name.hash, NameHash("@name@GLOBAL"));
  EXPECT_EQ(name.type, uint32_t(kTypeString));
  EXPECT_EQ(name.scope, uint32_t(kScopeGlobal));
  EXPECT_EQ(string_of(1), Utf8ToCp932("名前"));
  EXPECT_EQ(variable(2).data, 42u);
  EXPECT_EQ(answers[3].back().lparam, 42u);
  EXPECT_EQ(variable(4).data, 7u);
  EXPECT_EQ(answers[5].back().lparam, 7u);
  EXPECT_EQ(variable(6).type, uint32_t(kTypeString));
  EXPECT_EQ(string_of(7), "loc");
  EXPECT_EQ(answers[8].size(), 1u) << "index 2 lies at the frame's sp: nothing is sent";
}

// Lines of a main program calling $f (frame index 1), which calls $g (index 2).
const char kNested[] = R"(
.entry main
.function $f@GLOBAL f
.function $g@GLOBAL g
main:
  line 1
  call_void $f 0
  line 2
  call_void $f 0
  line 3
  ret
f:
  line 10
  call_void $g 0
  line 11
  ret
g:
  line 20
  ret
)";

// Runs kNested with the debugger answering each stop with the next command
// (kContinue when none are left); returns the stopped lines.
std::vector<int32_t> StopsWith(DebugLink* t, Peer* peer, std::vector<uint32_t> commands) {
  // Filled by the debugger thread alone and returned only after the join.
  std::vector<int32_t> lines;
  std::thread debugger([&] {
    Frame f;
    size_t next = 0;
    while (peer->Read(&f, 5000)) {
      if (f.code != wire::kCopyData || f.lparam != wire::kRecordStop) continue;
      std::string file;
      int32_t line = 0;
      // A damaged record or another module is recorded as -1, which makes the comparison with the
      // expected lines fail.
      if (!wire::ParseStopRecord(f.payload, &file, &line) || file != "START.VKO") line = -1;
      lines.push_back(line);
      peer->Send(next < commands.size() ? commands[next++] : uint32_t(wire::kContinue));
    }
  });
  EXPECT_EQ(RunThread(CurrentThread()), kRunEnded);
  // This has to come before the join: closing the engine's end makes the peer's read fail at once,
  // whereas the thread would otherwise sit out its 5-second timeout.
  DetachDebugger();  // the debugger thread sees the end of the stream
  debugger.join();
  (void)t;
  return lines;
}

TEST_F(DebugLink, SteppingRules) {
  struct Case {
    const char* name;
    std::vector<uint32_t> commands;  // answers to the stops, from the first line on
    std::vector<int32_t> stops;
  } cases[] = {
      {"continue runs to the end", {wire::kContinue}, {1}},
      {"step goes into calls", {wire::kStep, wire::kStep, wire::kStep, wire::kStep}, {1, 10, 20, 11, 2}},
      {"step over stays at the depth or above", {wire::kStep, wire::kStepOver, wire::kStepOver}, {1, 10, 11, 2}},
      {"step over from the main program", {wire::kStepOver, wire::kStepOver}, {1, 2, 3}},
      {"step deeper stops only below", {wire::kStepDeeper, wire::kStepDeeper}, {1, 10, 20}},
      {"go on leaves only breakpoints", {wire::kGoOn}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs a fresh main thread and module, because the previous run ended its thread.
    FreeAllThreads();
    FreeModules();
    main_ = CreateThread(0);
    SetCurrentThread(main_);
    Start(kNested);
    // Drops the fixture's link on the first pass; each row then gets its own pair, since StopsWith
    // detaches when it is done.
    DetachDebugger();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    AttachDebuggerForTest(sv[0]);
    Peer peer(sv[1]);
    peer.Send(wire::kBreak);
    PollDebuggerLink();
    EXPECT_EQ(StopsWith(this, &peer, c.commands), c.stops);
    close(sv[1]);
  }
}

TEST_F(DebugLink, BreakpointsStopAnyDepthAndSurviveRemovalOfOthers) {
  uint32_t h = NameHash("START.VKO");
  EXPECT_EQ(Result(wire::kAddBreak, h, 11), 0);
  EXPECT_EQ(Result(wire::kAddBreak, NameHash("OTHER.VKO"), 20), 0);
  EXPECT_EQ(Result(wire::kAddBreak, h, 20), 0);
  EXPECT_EQ(Result(wire::kAddBreak, h, 3), 0);
  EXPECT_EQ(Result(wire::kRemoveBreak, h, 20), 0);  // later entries move up
  Start(kNested);
  // $f runs twice: line 11 stops both times; line 20 (removed) never; line 3 once.
  EXPECT_EQ(StopsWith(this, peer_.get(), {}), (std::vector<int32_t>{11, 11, 3}));
}

TEST_F(DebugLink, ADebuggerThatGoesAwayReleasesTheStop) {
  Start(kNested);
  peer_->Send(wire::kBreak);
  PollDebuggerLink();
  // The engine blocks in Run at the stop, so the disconnect has to come from another thread.
  std::thread debugger([&] {
    Frame f;
    while (peer_->Read(&f, 5000))
      if (f.code == wire::kCopyData && f.lparam == wire::kRecordStop) break;
    // Shutting down ends the stream but keeps the descriptor open, because TearDown closes it
    // later.
    shutdown(peer_->fd(), SHUT_RDWR);  // the debugger ends while the engine stands at line 1
  });
  EXPECT_EQ(Run(), kRunEnded) << "the game goes on without the debugger";
  debugger.join();
  EXPECT_FALSE(g_debug_lines);
  EXPECT_FALSE(DebuggerWaiting());
}

TEST_F(DebugLink, AFloodOfMessagesIsTakenInPortions) {
  std::string flood;
  // The code is an unknown one, which is still answered with a result, so replies pile up in the
  // other direction.
  for (int k = 0; k < 10000; ++k) flood += wire::EncodeFrame(0xA010, 0, 0);  // 160000 bytes
  int fl = fcntl(peer_->fd(), F_GETFL);
  // One thread plays both sides, so a blocking write to a full socket would never return; this way
  // it comes back and the engine gets its turn to read.
  fcntl(peer_->fd(), F_SETFL, fl | O_NONBLOCK);
  size_t sent = 0;
  int handled = 0;
  while (sent < flood.size() || handled < 10000) {
    ssize_t n = sent < flood.size() ? write(peer_->fd(), flood.data() + sent, flood.size() - sent) : 0;
    // A write may take only part of the data and end inside a frame, so the next one goes on from
    // the exact byte.
    if (n > 0) sent += size_t(n);
    int now = PollDebuggerLink();
    // 64 KiB of 16-byte frames are 65536 / 16 = 4096 messages.
    ASSERT_LE(now, 4096) << "one pump takes at most 64 KiB";
    handled += now;
    // Taking the replies out each round keeps the engine's sending direction from filling up.
    peer_->Drain();
    ASSERT_TRUE(g_debug_lines);
  }
  EXPECT_EQ(handled, 10000);
}

TEST_F(DebugLink, StepsApplyToTheStoppedThreadOnly) {
  // The main thread (id 0) is stepped and ends with the step still pending; another
  // thread's lines then do not stop. A break (every thread) stops it at once.
  Start(R"(
.entry main
main:
  line 1
  line 2
  ret
)");
  CodeWriter other;
  other.Line(30);
  other.Line(31);
  other.Op(OP_RET);
  ASSERT_TRUE(other.Finish());
  auto img = Image(other, 0, 0);
  ScriptModule* om = LoadModuleFromMemory("other", img.data(), img.size());
  ASSERT_NE(om, nullptr);
  std::vector<int32_t> lines;
  // Answers each stop with a step and never with continue, so the main thread ends while its last
  // step is still pending.
  std::thread debugger([&] {
    Frame f;
    while (peer_->Read(&f, 5000)) {
      if (f.code != wire::kCopyData || f.lparam != wire::kRecordStop) continue;
      std::string file;
      int32_t line = 0;
      wire::ParseStopRecord(f.payload, &file, &line);
      lines.push_back(line);
      peer_->Send(wire::kStep);
    }
  });
  peer_->Send(wire::kBreak);
  PollDebuggerLink();
  EXPECT_EQ(RunThread(main_), kRunEnded);
  // A second thread with id 5 runs the other module while the step of thread 0 is still pending.
  ScriptThread* t5 = NewThreadRecord(5);
  t5->frames[0].code = om->code_block;
  EXPECT_EQ(RunThread(t5), kRunEnded);
  // The debugger adds a line before it sends the step that frees the engine, so both stops of the
  // main thread are counted by now.
  size_t after_other = lines.size();
  ClearThreadStack(t5);
  // Thread 5 has ended, so its stack is cleared and its code pointer set back to the start for the
  // second run.
  t5->frames[0].code = om->code_block;
  peer_->Send(wire::kBreak);
  PollDebuggerLink();
  EXPECT_EQ(RunThread(t5), kRunEnded);
  // Makes the main thread current again before the record of thread 5 is deleted.
  SetCurrentThread(main_);
  DetachDebugger();
  debugger.join();
  DeleteThreadRecord(t5);
  EXPECT_EQ(after_other, 2u) << "thread 5 ran lines 30 and 31 without a stop";
  EXPECT_EQ(lines, (std::vector<int32_t>{1, 2, 30, 31}));
}

// While a link is up the loop of an open menu (which runs no script) answers the debugger through its
// link step; a dropped link takes the step away.
TEST_F(DebugLink, AnOpenMenuAnswersTheDebuggerThroughTheLinkStep) {
  peer_->Send(wire::kVariableWord, 0x12345678, 0);
  // The link is not polled directly here; the platform's link step has to handle the waiting
  // message, and it reports true while a step is installed.
  EXPECT_TRUE(platform::RunLinkStep());
  std::vector<Frame> got = peer_->Drain();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().code, uint32_t(wire::kResult));
  EXPECT_EQ(got.back().wparam, uint32_t(wire::kVariableWord));
  DetachDebugger();
  EXPECT_FALSE(platform::RunLinkStep());
}

}  // namespace
}  // namespace vk::test
