// Tests of the headless backend and the shared platform services: box answers, replay files, lock, screenshot.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "platform/replay.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;

std::string Box(BoxButtons b, BoxIcon i, const std::string& text) {
  testing::internal::CaptureStderr();
  Current().MessageBox(b, i, "Cap", text);
  return testing::internal::GetCapturedStderr();
}

TEST(HeadlessBox, AnswersFromTheListThenTheDefault) {
  SelectBackend("headless");
  SetBoxAnswers({"cancel", "no", "ok", "yes"});
  EXPECT_EQ(Box(BoxButtons::RetryCancel, BoxIcon::Error, "a"), "box: retrycancel/error \"Cap\" \"a\" -> cancel\n");
  EXPECT_EQ(Box(BoxButtons::YesNo, BoxIcon::Question, "b"), "box: yesno/question \"Cap\" \"b\" -> no\n");
  // An answer the box has no button for is taken as its positive or negative kin.
  EXPECT_EQ(Box(BoxButtons::YesNo, BoxIcon::None, "c"), "box: yesno \"Cap\" \"c\" -> yes\n");
  EXPECT_EQ(Box(BoxButtons::RetryCancel, BoxIcon::Error, "d"), "box: retrycancel/error \"Cap\" \"d\" -> retry\n");
  // The list is used up: default buttons.
  EXPECT_EQ(Box(BoxButtons::Ok, BoxIcon::Info, "e"), "box: ok/info \"Cap\" \"e\" -> ok\n");
  EXPECT_EQ(Box(BoxButtons::OkCancel, BoxIcon::Warning, "f"), "box: okcancel/warning \"Cap\" \"f\" -> ok\n");
  EXPECT_EQ(Box(BoxButtons::YesNo, BoxIcon::Question, "g"), "box: yesno/question \"Cap\" \"g\" -> yes\n");
}

TEST(HeadlessBox, TheFourthRepeatInARowGivesUp) {
  SelectBackend("headless");
  SetBoxAnswers({});
  for (BoxButtons b : {BoxButtons::RetryCancel, BoxButtons::YesNo}) {
    const char* yes = b == BoxButtons::YesNo ? "yes" : "retry";
    const char* no = b == BoxButtons::YesNo ? "no" : "cancel";
    std::string text = std::string("again ") + yes;
    for (int i = 0; i < 3; ++i)
      EXPECT_NE(Box(b, BoxIcon::Error, text).find(std::string("-> ") + yes), std::string::npos);
    EXPECT_NE(Box(b, BoxIcon::Error, text).find(std::string("-> ") + no), std::string::npos);
    EXPECT_NE(Box(b, BoxIcon::Error, text).find(std::string("-> ") + no), std::string::npos);
    // Another text in between starts the count again.
    Box(b, BoxIcon::Error, "other");
    EXPECT_NE(Box(b, BoxIcon::Error, text).find(std::string("-> ") + yes), std::string::npos);
  }
}

TEST(HeadlessBox, TextIsUtf8OnOneLine) {
  SelectBackend("headless");
  SetBoxAnswers({});
  // "あ" in CP932, a line break, a quote and a control byte.
  EXPECT_EQ(Box(BoxButtons::Ok, BoxIcon::None, "\x82\xA0\n\"q\"\x01\\"),
            "box: ok \"Cap\" \"あ\\n\\\"q\\\"\\x01\\\\\" -> ok\n");
}

// "wait:MS" keeps a box up that long with the modal step running each frame, then the next answer
// is taken; a box opened from inside the step answers at once without stepping again.
int g_steps = 0, g_depth = 0, g_deepest = 0;
bool CountingStep() {
  ++g_steps;
  g_deepest = std::max(g_deepest, ++g_depth);
  if (g_steps == 1) Current().MessageBox(BoxButtons::Ok, BoxIcon::None, "Cap", "from the step");
  --g_depth;
  return true;
}

TEST(HeadlessBox, WaitKeepsTheBoxUpWithTheModalStepRunning) {
  SelectBackend("headless");
  struct Case {
    std::vector<std::string> answers;
    const char* line;  // the box's line (the nested box's comes first)
    int min_ms, min_steps;
  };
  const Case cases[] = {
      {{"wait:150", "ok", "no"}, "box: yesno \"Cap\" \"b\" -> no\n", 150, 5},
      {{"wait:60", "ok", "wait:60", "no"}, "box: yesno \"Cap\" \"b\" -> no\n", 120, 4},
      {{"wait:1x", "no"}, "box: yesno \"Cap\" \"b\" -> yes\n", 0, 0},  // not a wait: an answer it cannot use
  };
  for (const Case& c : cases) {
    g_steps = g_depth = g_deepest = 0;
    SetModalStep(CountingStep);
    SetBoxAnswers(c.answers);
    uint64_t t0 = TicksLong();
    std::string out = Box(BoxButtons::YesNo, BoxIcon::None, "b");
    uint64_t took = TicksLong() - t0;
    SetModalStep(nullptr);
    EXPECT_GE(took, uint64_t(c.min_ms)) << c.answers[0];
    EXPECT_GE(g_steps, c.min_steps) << c.answers[0];
    if (c.min_steps) {
      EXPECT_EQ(g_deepest, 1) << c.answers[0];
      EXPECT_EQ(out, "box: ok \"Cap\" \"from the step\" -> ok\n" + std::string(c.line)) << c.answers[0];
    } else {
      EXPECT_EQ(out, c.line);
    }
  }
  // A box of another thread waits without running the step, which belongs to the thread that set it.
  g_steps = 0;
  SetModalStep(CountingStep);
  SetBoxAnswers({"wait:50", "ok"});
  std::thread other([] { Box(BoxButtons::Ok, BoxIcon::None, "elsewhere"); });
  other.join();
  SetModalStep(nullptr);
  EXPECT_EQ(g_steps, 0);
  SetBoxAnswers({});
}

// The next event from the pump, waiting for it at most ten seconds (false when none came).
bool NextEvent(Event* e) {
  for (uint32_t start = Ticks(); !Current().PollEvent(e);) {
    if (Ticks() - start > 10000) return false;
    Current().WaitEvents(1000);
  }
  return true;
}

TEST(Replay, ParsesEveryEventKind) {
  std::vector<TimedEvent> ev;
  std::string error;
  ASSERT_TRUE(
      ParseInputReplay("# a comment\n"
                       "500 key down RETURN\n"
                       "100 mouse move 320 240   # trailing comment\n"
                       "600 key up a\r\n"
                       "\n"
                       "700 mouse down right 1 2\n"
                       "800 wheel -2\n"
                       "900 text \"\\\"あ\\\"\"\n"
                       "1000 pad axis 1 -32768\n"
                       "1000 key down F5\n"
                       "1100 close\n"
                       "1200 quit\n",
                       &ev, &error))
      << error;
  ASSERT_EQ(ev.size(), 10u);
  EXPECT_EQ(ev[0].at_ms, 100u);  // sorted by time
  EXPECT_EQ(ev[0].event.type, EventType::MouseMove);
  EXPECT_EQ(ev[0].event.x, 320);
  EXPECT_EQ(ev[1].event.key, key::Return);
  EXPECT_EQ(ev[2].event.type, EventType::KeyUp);
  EXPECT_EQ(ev[2].event.key, 'A');
  EXPECT_EQ(ev[3].event.button, 1);
  EXPECT_EQ(ev[4].event.wheel, -2);
  EXPECT_EQ(ev[5].event.text, "\"\x82\xA0\"");
  EXPECT_EQ(ev[6].event.value, -32768);
  EXPECT_EQ(ev[7].event.key, key::F1 + 4);  // same time keeps file order
  EXPECT_EQ(ev[8].event.type, EventType::Close);
  EXPECT_EQ(ev[9].event.type, EventType::Terminate);
}

TEST(Replay, BadLinesAreReportedWithTheirNumber) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"10 key down NOSUCHKEY\n", "line 1: unknown key NOSUCHKEY"},
      {"\n\nabc key down A\n", "line 3: the line must start with a time in milliseconds"},
      {"10 mouse down up 1 2\n", "line 1: the button is left, right or middle"},
      {"10 text \"open\n", "line 1: unterminated quoted text"},
      {"10 jump\n", "line 1: unknown event \"10 jump\""},
      {"10 quit now\n", "line 1: unknown event \"10 quit now\""},
      {"10\n", "line 1: an event name must follow the time"},
      {"99999999999 close\n", "line 1: the line must start with a time in milliseconds"},
      {"10 close\nclock run\n", "line 2: the clock line must come before the first event"},
      {"clock run\nclock engine\n", "line 2: the clock is set twice"},
      {"clock later\n", "line 1: the clock is \"clock engine\" or \"clock run\""},
      {"clock\n", "line 1: the clock is \"clock engine\" or \"clock run\""},
  };
  for (const Case& c : cases) {
    std::vector<TimedEvent> ev;
    std::string error;
    EXPECT_FALSE(ParseInputReplay(c.text, &ev, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// docs/input-replay.md: its examples read as they stand, and every key name it lists is known.
TEST(Replay, ThePageOfTheFormatAgreesWithTheReader) {
  std::ifstream f(std::string(VK_SOURCE_DIR) + "/docs/input-replay.md");
  ASSERT_TRUE(f) << "docs/input-replay.md";
  std::vector<std::string> examples;
  std::string key_names;
  bool after_example = false, in_keys = false;
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("Example", 0) == 0) {
      after_example = true;
      examples.emplace_back();
    } else if (after_example && line.rfind("    ", 0) == 0) {
      examples.back() += line.substr(4) + "\n";
    } else if (!line.empty() && !examples.empty() && !examples.back().empty()) {
      after_example = false;
    }
    if (line.rfind("Key names", 0) == 0) in_keys = true;
    if (in_keys && line.empty()) in_keys = false;
    if (in_keys) key_names += line + " ";
  }
  ASSERT_GE(examples.size(), 2u);
  for (const std::string& text : examples) {
    std::vector<TimedEvent> ev;
    std::string error;
    EXPECT_TRUE(ParseInputReplay(text, &ev, &error)) << error << "\n" << text;
    EXPECT_GE(ev.size(), 3u) << text;
  }
  int names = 0;
  for (size_t open = key_names.find('`'); open != std::string::npos; open = key_names.find('`', open)) {
    size_t close = key_names.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string name = key_names.substr(open + 1, close - open - 1);
    open = close + 1;
    EXPECT_GE(KeyCodeByName(name), 0) << name;
    ++names;
  }
  EXPECT_GE(names, 30);
}

TEST(Replay, EventsArriveAtTheirTimeThroughThePump) {
  SelectBackend("headless");
  fs::path file = fs::temp_directory_path() / ("vk_replay_" + std::to_string(getpid()) + ".txt");
  uint32_t base = Ticks();
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f, "%u key down SPACE\n%u close\n", base + 30, base + 60);
    std::fclose(f);
  }
  std::string error;
  ASSERT_TRUE(LoadInputReplay(file, &error)) << error;
  fs::remove(file);
  // Each event comes at or after its time, never before, however the machine is loaded.
  Event e;
  bool already = Current().PollEvent(&e);
  EXPECT_TRUE(!already || Ticks() - base >= 30) << "delivered " << Ticks() - base << " ms after the base";
  if (!already) {
    Current().WaitEvents(5000);  // wakes when the first event is due, not after five seconds
    EXPECT_LT(Ticks() - base, 4000u);
    ASSERT_TRUE(Current().PollEvent(&e));
  }
  EXPECT_GE(Ticks() - base, 30u);
  EXPECT_EQ(e.type, EventType::KeyDown);
  EXPECT_EQ(e.key, key::Space);
  ASSERT_TRUE(NextEvent(&e));
  EXPECT_EQ(e.type, EventType::Close);
  EXPECT_GE(Ticks() - base, 60u);
}

TEST(Replay, ARunClockCountsFromTheStartOfTheRun) {
  SelectBackend("headless");
  fs::path file = fs::temp_directory_path() / ("vk_replay_run_" + std::to_string(getpid()) + ".txt");
  {
    FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f, "# times from the run\nclock run\n0 key down SPACE\n40 close\n");
    std::fclose(f);
  }
  std::string error;
  ASSERT_TRUE(LoadInputReplay(file, &error)) << error;
  fs::remove(file);
  // Before the run starts nothing is due, not even an event at time 0.
  Event e;
  Current().WaitEvents(50);
  EXPECT_FALSE(Current().PollEvent(&e));
  uint32_t start = Ticks();
  StartReplayRunClock();
  ASSERT_TRUE(Current().PollEvent(&e));
  EXPECT_EQ(e.key, key::Space);
  StartReplayRunClock();  // a second start (a restarted run) does not move the clock
  ASSERT_TRUE(NextEvent(&e));
  EXPECT_EQ(e.type, EventType::Close);
  EXPECT_GE(Ticks() - start, 40u);
  EXPECT_FALSE(Current().PollEvent(&e));
}

TEST(Platform, TerminateAfterADeadline) {
  SelectBackend("headless");
  uint32_t start = Ticks();
  SetTerminateAfter(20);
  Event e;
  bool already = Current().PollEvent(&e);
  EXPECT_TRUE(!already || Ticks() - start >= 20) << "terminated " << Ticks() - start << " ms after the request";
  if (!already) ASSERT_TRUE(NextEvent(&e));
  EXPECT_EQ(e.type, EventType::Terminate);
  EXPECT_GE(Ticks() - start, 20u);
  EXPECT_FALSE(Current().PollEvent(&e));  // only once
}

TEST(Platform, InstanceLockIsHeldUntilTheProcessEnds) {
  fs::path dir = fs::temp_directory_path() / ("vk_lock_" + std::to_string(getpid()));
  fs::remove_all(dir);
  EXPECT_EQ(AcquireInstanceLock("My Game/1", (dir / "locks").string()), InstanceLock::Acquired);
  // A second process with the same title finds the lock taken; another title is free.
  EXPECT_EXIT(
      {
        bool taken = AcquireInstanceLock("My Game/1", (dir / "locks").string()) == InstanceLock::AlreadyRunning;
        bool other = AcquireInstanceLock("Other", (dir / "locks").string()) == InstanceLock::Acquired;
        std::_Exit(taken && other ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(AcquireInstanceLock("x", "/proc/no/such/place"), InstanceLock::Failed);
  fs::remove_all(dir);
}

TEST(Platform, ScreenshotHoldsThePaintedRectanglesOnly) {
  SelectBackend("headless");
  Backend& p = Current();
  ASSERT_TRUE(p.CreateWindow("shot", 5, 3));
  // A 5x3 picture with 16-byte rows (15 bytes of pixels, one pad byte), all (10, 20, 30).
  std::vector<uint8_t> pixels(16 * 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      pixels[y * 16 + x * 3 + 0] = 10;
      pixels[y * 16 + x * 3 + 1] = 20;
      pixels[y * 16 + x * 3 + 2] = 30;
    }
  Rect r[] = {{1, 1, 2, 1}, {4, 0, 10, 10}};  // the second is clipped to the picture
  p.Present(pixels.data(), 5, 3, 16, r, 2);
  fs::path file = fs::temp_directory_path() / ("vk_shot_" + std::to_string(getpid()) + ".png");
  std::string error;
  ASSERT_TRUE(WriteScreenshot(file, &error)) << error;

  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, file.c_str()));
  img.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
  fs::remove(file);
  ASSERT_EQ(img.width, 5u);
  ASSERT_EQ(img.height, 3u);
  auto px = [&](int x, int y) {
    return std::vector<int>{rgb[(y * 5 + x) * 3], rgb[(y * 5 + x) * 3 + 1], rgb[(y * 5 + x) * 3 + 2]};
  };
  EXPECT_EQ(px(0, 0), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(px(1, 1), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(px(2, 1), (std::vector<int>{30, 20, 10}));
  EXPECT_EQ(px(3, 1), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(px(4, 2), (std::vector<int>{30, 20, 10}));
  EXPECT_FALSE(WriteScreenshot("/proc/no/such/dir/x.png", &error));
}

TEST(Platform, StartProcessUsesAnArgumentVector) {
  fs::path out = fs::temp_directory_path() / ("vk_spawn_" + std::to_string(getpid()));
  fs::remove(out);
  // The ';' is an argument, not a command separator: no shell is involved.
  int pid = StartProcess({"touch", (out.string() + ";x")});
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 200 && !fs::exists(out.string() + ";x"); ++i) SleepMs(10);
  EXPECT_TRUE(fs::exists(out.string() + ";x"));
  fs::remove(out.string() + ";x");
  EXPECT_EQ(StartProcess({"/no/such/program"}), -1);
  EXPECT_EQ(StartProcess({}), -1);
}

// The signal handlers stay installed for the rest of the process, so these run in a child.
TEST(TerminationSignal, FirstSignalIsOneTerminateEventSecondEndsAtOnce) {
  EXPECT_EXIT(
      {
        InstallTerminationSignals();
        SelectBackend("headless");
        raise(SIGTERM);
        Event e;
        int terminates = 0;
        while (Current().PollEvent(&e))
          if (e.type == EventType::Terminate) ++terminates;
        if (terminates != 1) std::_Exit(10 + terminates);
        raise(SIGTERM);
        std::_Exit(3);  // not reached: the second signal ends the process
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST(TerminationSignal, AnIgnoredSignalStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        InstallTerminationSignals();
        SelectBackend("headless");
        raise(SIGHUP);
        Event e;
        while (Current().PollEvent(&e))
          if (e.type == EventType::Terminate) std::_Exit(1);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vk::platform
