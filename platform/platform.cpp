// The backend choice and the services every backend shares: clock, injected events, unattended boxes,
// processes, the single-instance lock and screenshots.
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "platform/backend_base.h"
#include "platform/png_writer.h"
#include "platform/replay.h"

// Holds the state behind the platform interface for the whole process: the backend in use, the
// queue of injected events, the answers for unattended boxes and the steps run under modal loops.
// Events come from a signal, a timer, a put-back queue or a loaded replay; TakeInjectedEvent hands
// them out in that order, and NextInjectedDue tells a waiting loop how long it may sleep. Box
// answers come off one list, where waits must be consumed before the answer they precede. The
// event state and the answer list each have a mutex. The BackendBase methods at the end keep the
// in-memory window picture.
extern char** environ;

namespace vk::platform {
namespace {

// Zero point of TicksLong(); the steady clock keeps due times right when the system time is
// changed.
const auto g_start = std::chrono::steady_clock::now();

// A termination signal (logout, `kill`, Ctrl-C in the terminal) becomes the same orderly
// Terminate event as --quit-after, so user data is stored and the run counts as a clean end.
volatile std::sig_atomic_t g_signalled = 0;
bool g_signal_taken = false;  // under g_inject_mutex

// Takes no lock and builds no event, because the interrupted thread may hold g_inject_mutex or be
// inside the allocator. It just leaves the signal number for TakeTerminateLocked to turn into an
// event.
extern "C" void OnTerminationSignal(int sig) {
  if (g_signalled) {
    // A second signal: the user means it. End at once, as the default action would.
    std::signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so this one stays pending and takes
    // effect, with the default action, once the handler returns.
    raise(sig);
    return;
  }
  g_signalled = sig;
  // A run that no longer takes its events (a script in an endless loop, a hung device)
  // must still end: the alarm's default action ends the process.
  alarm(10);
}

std::mutex g_inject_mutex;
std::deque<TimedEvent> g_replay;
std::deque<Event> g_put_back;  // events a box handed back, due at once
// TicksLong() that the replay's times count from; -1 while a replay that counts from
// the run start waits for the run to start.
int64_t g_replay_base = 0;
// Changes together with g_replay_base: while this is true the base is -1 and no replay event is
// due.
bool g_replay_waits_for_run = false;
// An absolute time, not a delay; 0 therefore means due at once.
int64_t g_terminate_at = -1;  // TicksLong() of the Terminate event; -1 none

std::mutex g_box_mutex;
std::deque<std::string> g_answers;
std::string g_last_box_text;
int g_box_repeats = 0;

// Returns a reference to the pointer so that SelectBackend can replace it. The headless backend is
// built on first use, so Current() has something to return before any selection.
Backend*& CurrentSlot() {
  static Backend* backend = MakeHeadlessBackend();
  return backend;
}

// Creates each missing parent in turn: "/a/b" tries "/a", then "/a/b"; the empty piece before the
// leading slash is skipped. Folders that exist are accepted, and an empty path fails at the final
// stat.
bool MakeFolders(const std::string& path) {
  std::string cur;
  size_t i = 0;
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    cur = path.substr(0, slash);
    if (!cur.empty() && mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST) return false;
    i = slash + 1;
  }
  // EEXIST is also reported for a plain file of that name, so the end result must be checked to be
  // a folder.
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Keeps a logged text on one line and its quotes unambiguous. Control bytes without a short form
// become hex, for example byte 0x1B becomes \x1B.
void AppendEscaped(std::string* out, const std::string& utf8) {
  // Read as unsigned so that UTF-8 bytes from 0x80 up do not compare as below 0x20; they pass
  // through unchanged.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"':
        *out += "\\\"";
        break;
      case '\\':
        *out += "\\\\";
        break;
      case '\n':
        *out += "\\n";
        break;
      case '\r':
        *out += "\\r";
        break;
      case '\t':
        *out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          *out += buf;
        } else {
          *out += char(c);
        }
    }
  }
}

namespace {

bool AnswerFits(BoxButtons b, BoxAnswer a) {
  switch (b) {
    case BoxButtons::Ok:
      return a == BoxAnswer::Ok;
    case BoxButtons::OkCancel:
      return a == BoxAnswer::Ok || a == BoxAnswer::Cancel;
    case BoxButtons::YesNo:
      return a == BoxAnswer::Yes || a == BoxAnswer::No;
    case BoxButtons::RetryCancel:
      return a == BoxAnswer::Retry || a == BoxAnswer::Cancel;
  }
  return false;
}

// A "no" for a retry box means Cancel, an "ok" for a yes/no box means Yes, and so on.
BoxAnswer FitAnswer(BoxButtons b, BoxAnswer a) {
  if (AnswerFits(b, a)) return a;
  // An answer the box has no button for is reduced to yes or no in spirit, then mapped to the
  // button of that side. "retry" on a yes/no box gives Yes; "cancel" there gives No. A box with
  // just OK gives Ok either way.
  bool positive = a == BoxAnswer::Ok || a == BoxAnswer::Yes || a == BoxAnswer::Retry;
  switch (b) {
    case BoxButtons::Ok:
      return BoxAnswer::Ok;
    case BoxButtons::OkCancel:
      return positive ? BoxAnswer::Ok : BoxAnswer::Cancel;
    case BoxButtons::YesNo:
      return positive ? BoxAnswer::Yes : BoxAnswer::No;
    case BoxButtons::RetryCancel:
      return positive ? BoxAnswer::Retry : BoxAnswer::Cancel;
  }
  return a;
}

// The match is exact and case-sensitive; on false *a is left unset, so the caller must not read
// it.
bool AnswerByName(const std::string& s, BoxAnswer* a) {
  static const std::pair<const char*, BoxAnswer> names[] = {{"ok", BoxAnswer::Ok},
                                                            {"cancel", BoxAnswer::Cancel},
                                                            {"yes", BoxAnswer::Yes},
                                                            {"no", BoxAnswer::No},
                                                            {"retry", BoxAnswer::Retry}};
  for (auto& [n, v] : names)
    if (s == n) {
      *a = v;
      return true;
    }
  return false;
}

}  // namespace

const char* BoxAnswerName(BoxAnswer a) {
  switch (a) {
    case BoxAnswer::Ok:
      return "ok";
    case BoxAnswer::Cancel:
      return "cancel";
    case BoxAnswer::Yes:
      return "yes";
    case BoxAnswer::No:
      return "no";
    case BoxAnswer::Retry:
      return "retry";
  }
  return "?";
}

BoxAnswer DefaultAnswer(BoxButtons b) {
  switch (b) {
    case BoxButtons::YesNo:
      return BoxAnswer::Yes;
    case BoxButtons::RetryCancel:
      return BoxAnswer::Retry;
    default:
      return BoxAnswer::Ok;
  }
}

// Replaces what is left of an earlier list and restarts the repeat count, so a new script of
// answers does not inherit it.
void SetBoxAnswers(const std::vector<std::string>& answers) {
  std::lock_guard lock(g_box_mutex);
  g_answers.assign(answers.begin(), answers.end());
  g_last_box_text.clear();
  g_box_repeats = 0;
}

BoxAnswer ChooseUnattendedAnswer(BoxButtons buttons, const std::string& caption, const std::string& text) {
  std::lock_guard lock(g_box_mutex);
  // Counts boxes with the same text in a row, including those answered from the list; a different
  // text starts again at 1.
  if (text == g_last_box_text) {
    ++g_box_repeats;
  } else {
    g_last_box_text = text;
    g_box_repeats = 1;
  }
  BoxAnswer a;
  if (!g_answers.empty()) {
    std::string name = g_answers.front();
    // The entry is used up even when it is no known answer name; the box then falls through to the
    // repeat rule or the default.
    g_answers.pop_front();
    if (AnswerByName(name, &a)) return FitAnswer(buttons, a);
  }
  // Breaks loops that reopen the same box for ever. With no listed answer, a retry box gets Retry
  // three times and Cancel the fourth time; a yes/no box changes from Yes to No.
  if (g_box_repeats > 3) return FitAnswer(buttons, BoxAnswer::Cancel);
  return DefaultAnswer(buttons);
}

namespace {
// The step belongs to the thread that set it (the one that draws); a box another thread opens
// (the audio stream's report) does not run it.
std::atomic<bool (*)()> g_modal_step{nullptr};
std::atomic<std::thread::id> g_modal_thread{};
bool g_modal_step_running = false;  // only touched by that thread

// The milliseconds of a "wait:MS" entry (at most a minute); false for anything else.
bool WaitEntry(const std::string& entry, int* ms) {
  // Allows one to five digits after "wait:", so v is at most 99999 and cannot overflow before it
  // is capped.
  if (!entry.starts_with("wait:") || entry.size() == 5 || entry.size() > 10) return false;
  int v = 0;
  for (size_t i = 5; i < entry.size(); ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
    v = v * 10 + (entry[i] - '0');
  }
  *ms = std::min(v, 60000);
  return true;
}
}  // namespace

void SetModalStep(bool (*step)()) {
  // The thread is stored before the step, so a caller that sees the new step also sees the thread
  // it belongs to.
  g_modal_thread = std::this_thread::get_id();
  g_modal_step = step;
}
bool (*ModalStep())() { return g_modal_step; }

bool RunModalStep() {
  // Read once into a local, so a step cleared meanwhile by another thread cannot turn into a null
  // call below.
  bool (*step)() = g_modal_step;
  // The thread test comes before the running flag on purpose: the flag is a plain bool, and other
  // threads leave before reading it.
  if (!step || std::this_thread::get_id() != g_modal_thread.load() || g_modal_step_running) return false;
  g_modal_step_running = true;
  bool busy = step();
  g_modal_step_running = false;
  return busy;
}

namespace {
std::atomic<bool (*)()> g_link_step{nullptr};
std::atomic<std::thread::id> g_link_thread{};
bool g_link_step_running = false;  // only touched by that thread
}  // namespace

// Same order as SetModalStep: owner first, then the step. The link step has its own flag, so it
// can run while the modal step is running, and the other way round.
void SetLinkStep(bool (*step)()) {
  g_link_thread = std::this_thread::get_id();
  g_link_step = step;
}

bool RunLinkStep() {
  bool (*step)() = g_link_step;
  if (!step || std::this_thread::get_id() != g_link_thread.load() || g_link_step_running) return false;
  g_link_step_running = true;
  bool linked = step();
  g_link_step_running = false;
  return linked;
}

// The step runs before the time is checked, so it is tried once even for 0 or a negative ms. For
// 25 ms the sleeps are about 10, 10 and 5.
void HoldUnattended(int ms) {
  uint64_t until = TicksLong() + uint64_t(std::max(ms, 0));
  for (;;) {
    RunModalStep();
    uint64_t now = TicksLong();
    if (now >= until) break;
    SleepMs(int(std::min<uint64_t>(until - now, kModalStepMs)));
  }
}

// Must run before ChooseUnattendedAnswer, which would use up a "wait:MS" entry as an unknown name
// and give the default answer.
void HoldUnattendedBox() {
  for (;;) {
    int ms = 0;
    {
      // The lock ends with this block, before the hold: the step run there may open a box that
      // needs the same mutex, which is not recursive.
      std::lock_guard lock(g_box_mutex);
      if (g_answers.empty() || !WaitEntry(g_answers.front(), &ms)) return;
      g_answers.pop_front();
    }
    HoldUnattended(ms);
  }
}

bool WaitStep(const std::string& step, int* ms) { return WaitEntry(step, ms); }

// Hands over the raw entry without checking it; the caller interprets it. False means the list is
// empty, and *answer is unchanged.
bool TakeDialogAnswer(std::string* answer) {
  std::lock_guard lock(g_box_mutex);
  if (g_answers.empty()) return false;
  *answer = std::move(g_answers.front());
  g_answers.pop_front();
  return true;
}

std::string BoxLine(BoxButtons buttons, BoxIcon icon, const std::string& caption, const std::string& text,
                    BoxAnswer answer) {
  // Both tables are indexed by the enum value, so their order must follow BoxButtons and BoxIcon.
  // A result looks like: box: yesno/question "Title" "Save?" -> yes
  static const char* const kButtons[] = {"ok", "okcancel", "yesno", "retrycancel"};
  static const char* const kIcons[] = {"", "/info", "/warning", "/error", "/question"};
  std::string line = "box: ";
  line += kButtons[int(buttons)];
  line += kIcons[int(icon)];
  line += " \"";
  AppendEscaped(&line, Cp932ToUtf8(caption));
  line += "\" \"";
  AppendEscaped(&line, Cp932ToUtf8(text));
  line += "\" -> ";
  line += BoxAnswerName(answer);
  return line;
}

std::string NoticeLine(const std::string& caption, const std::string& text) {
  std::string line = "notice: \"";
  AppendEscaped(&line, Cp932ToUtf8(caption));
  line += "\" \"";
  AppendEscaped(&line, Cp932ToUtf8(text));
  line += "\"";
  return line;
}

std::string NoticeClosedLine(const std::string& caption) {
  std::string line = "notice closed: \"";
  AppendEscaped(&line, Cp932ToUtf8(caption));
  line += "\"";
  return line;
}

Backend& Current() { return *CurrentSlot(); }

bool SelectBackend(const std::string& name) {
  Backend* next = nullptr;
  if (name == "headless") {
    next = MakeHeadlessBackend();
  } else if (name == "sdl") {
    std::string error;
    next = MakeSdlBackend(&error);
    // Returns before the slot is touched, so the backend in use stays in place.
    if (!next) return false;
  } else {
    return false;
  }
  // The old backend stays alive: pointers to it may still be on the stack of a caller.
  static auto* retired = new std::vector<Backend*>;  // never freed: lives as long as the process
  retired->push_back(CurrentSlot());
  CurrentSlot() = next;
  return true;
}

uint64_t TicksLong() {
  return uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start).count());
}
// Wraps to 0 after about 49.7 days; due times are therefore computed with TicksLong().
uint32_t Ticks() { return uint32_t(TicksLong()); }
void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void InstallTerminationSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  // Lets the system restart interrupted calls such as a file read, instead of failing them with
  // EINTR.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    struct sigaction old {};
    // A signal the starter chose to ignore (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void SetTerminateAfter(int64_t ms) {
  std::lock_guard lock(g_inject_mutex);
  // A negative ms cancels a pending Terminate.
  g_terminate_at = ms < 0 ? -1 : int64_t(TicksLong()) + ms;
}

bool LoadInputReplay(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<TimedEvent> events;
  std::string why;
  ReplayClock clock;
  if (!ParseInputReplay(ss.str(), &events, &why, &clock)) {
    *error = path + ": " + why;
    return false;
  }
  // Reached just after a successful parse, so a bad file leaves the earlier replay in place. The
  // lock is not held while reading and parsing.
  std::lock_guard lock(g_inject_mutex);
  g_replay.assign(events.begin(), events.end());
  g_replay_waits_for_run = clock == ReplayClock::RunStart;
  g_replay_base = g_replay_waits_for_run ? -1 : 0;
  return true;
}

void StartReplayRunClock() {
  std::lock_guard lock(g_inject_mutex);
  if (!g_replay_waits_for_run) return;
  g_replay_waits_for_run = false;
  g_replay_base = int64_t(TicksLong());
}

namespace {
// The Terminate event when one is due (the caller holds g_inject_mutex).
bool TakeTerminateLocked(Event* event, uint64_t now) {
  // The signal also clears the timer, so the two together give one Terminate event.
  if (g_signalled && !g_signal_taken) {
    g_signal_taken = true;
    g_terminate_at = -1;
    *event = Event();
    event->type = EventType::Terminate;
    event->time_ms = uint32_t(now);
    return true;
  }
  if (g_terminate_at >= 0 && now >= uint64_t(g_terminate_at)) {
    g_terminate_at = -1;
    *event = Event();
    event->type = EventType::Terminate;
    event->time_ms = uint32_t(now);
    return true;
  }
  return false;
}
}  // namespace

// For loops that must notice the end of the run but leave the other injected events queued;
// NextTerminateDue is its matching wait time.
bool TakeInjectedTerminate(Event* event) {
  std::lock_guard lock(g_inject_mutex);
  return TakeTerminateLocked(event, TicksLong());
}

int NextTerminateDue() {
  std::lock_guard lock(g_inject_mutex);
  if (g_signalled && !g_signal_taken) return 0;
  if (g_terminate_at < 0) return -1;
  int64_t left = g_terminate_at - int64_t(TicksLong());
  return int(std::max<int64_t>(0, std::min<int64_t>(left, 1 << 30)));
}

bool TakeInjectedEvent(Event* event) {
  std::lock_guard lock(g_inject_mutex);
  uint64_t now = TicksLong();
  if (TakeTerminateLocked(event, now)) return true;
  if (!g_put_back.empty()) {
    *event = std::move(g_put_back.front());
    g_put_back.pop_front();
    return true;
  }
  // Just the front event is looked at, so one with an earlier time behind it waits its turn. With
  // base 500 and at_ms 200 it is due at tick 700.
  if (!g_replay.empty() && g_replay_base >= 0 && g_replay_base + int64_t(g_replay.front().at_ms) <= int64_t(now)) {
    *event = std::move(g_replay.front().event);
    event->time_ms = uint32_t(now);
    g_replay.pop_front();
    return true;
  }
  return false;
}

void PushBackInjectedEvent(const Event& event) {
  std::lock_guard lock(g_inject_mutex);
  if (event.type == EventType::Terminate) {
    // Rearmed through the timer, since g_signal_taken stays set and the signal would not be
    // reported again.
    g_terminate_at = 0;
    return;
  }
  // Goes to the front, so several events must be handed back last one first to come out in their
  // old order.
  g_put_back.push_front(event);
}

int NextInjectedDue() {
  std::lock_guard lock(g_inject_mutex);
  int64_t now = int64_t(TicksLong());
  int64_t due = -1;
  if (!g_put_back.empty() || (g_signalled && !g_signal_taken)) return 0;
  if (g_terminate_at >= 0) due = g_terminate_at;
  if (!g_replay.empty() && g_replay_base >= 0) {
    int64_t at = g_replay_base + int64_t(g_replay.front().at_ms);
    if (due < 0 || at < due) due = at;
  }
  if (due < 0) return -1;
  // An overdue event gives 0, not a negative wait, and the upper cap keeps the value within int.
  // Terminate at 1000 and a replay event at 700 give 50 when now is 650.
  return int(std::max<int64_t>(0, std::min<int64_t>(due - now, 1 << 30)));
}

int StartProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // Returns an error number rather than setting errno. A program name without a slash is looked up
  // in PATH, and the child gets this process's environment.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  // Nobody waits for these programs; a thread reaps each one so no zombie stays behind.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return int(pid);
}

InstanceLock AcquireInstanceLock(const std::string& title, const std::string& folder) {
  if (!MakeFolders(folder)) return InstanceLock::Failed;
  // The title becomes a file name: anything but letters, digits and a few marks is written as %XX.
  std::string name;
  for (unsigned char c : Cp932ToUtf8(title)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c >= 0x80) {
      name += char(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      name += buf;
    }
  }
  // Keeps the file name within common length limits; the hash of the whole title keeps long titles
  // with the same beginning apart.
  if (name.size() > 200) name = name.substr(0, 200) + "_" + std::to_string(NameHash(title));
  std::string path = folder + "/" + name + ".lock";
  // Close-on-exec matters: a started program that inherited the descriptor would keep the lock
  // after this process ended.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return InstanceLock::Failed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may change errno, which separates a lock held elsewhere from a
    // real failure.
    int e = errno;
    close(fd);
    return e == EWOULDBLOCK ? InstanceLock::AlreadyRunning : InstanceLock::Failed;
  }
  // The descriptor stays open: the lock lasts as long as the process.
  return InstanceLock::Acquired;
}

bool WriteScreenshot(const std::string& path, std::string* error) {
  std::vector<uint8_t> bgr;
  int w = 0, h = 0;
  if (!Current().WindowPicture(&bgr, &w, &h) || w <= 0 || h <= 0) {
    *error = "there is no window picture";
    return false;
  }
  return WritePngBgr(path, w, h, bgr.data(), size_t(w) * 3, error);
}

bool BackendBase::WindowPicture(std::vector<uint8_t>* bgr, int* width, int* height) const {
  if (pic_w_ <= 0 || pic_h_ <= 0) return false;
  *bgr = picture_;
  *width = pic_w_;
  *height = pic_h_;
  return true;
}

void BackendBase::SizePicture(int width, int height) {
  if (width == pic_w_ && height == pic_h_) return;
  // A size outside 1..16384 empties the picture, after which WindowPicture returns false and
  // CopyRects clips every rectangle away.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
    picture_.clear();
    pic_w_ = pic_h_ = 0;
    return;
  }
  std::vector<uint8_t> next(size_t(width) * height * 3, 0);
  // The part common to both sizes is kept and the rest is black. Going from 4x3 to 6x2 copies two
  // rows of four pixels; rows are copied singly because their length differs.
  int cw = std::min(width, pic_w_), ch = std::min(height, pic_h_);
  for (int y = 0; y < ch; ++y)
    std::memcpy(&next[size_t(y) * width * 3], &picture_[size_t(y) * pic_w_ * 3], size_t(cw) * 3);
  picture_.swap(next);
  pic_w_ = width;
  pic_h_ = height;
}

void BackendBase::CopyRects(const uint8_t* pixels, int width, int height, int stride, const Rect* rects, int count) {
  if (!pixels || stride < width * 3) return;
  for (int i = 0; i < count; ++i) {
    Rect r = rects[i];
    int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
    // Clipped to the source and to the window picture, both using the same coordinates. A
    // rectangle with x -5 and w 20 copies columns 0 to 14.
    int x1 = std::min({r.x + r.w, width, pic_w_}), y1 = std::min({r.y + r.h, height, pic_h_});
    if (x0 >= x1 || y0 >= y1) continue;
    for (int y = y0; y < y1; ++y)
      std::memcpy(&picture_[(size_t(y) * pic_w_ + x0) * 3], pixels + size_t(y) * stride + size_t(x0) * 3,
                  size_t(x1 - x0) * 3);
  }
}

}  // namespace vk::platform
