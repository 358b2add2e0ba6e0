// The thread list, the scheduler pass, the script clock, input triggers and script events.
#include "core/scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/hooks.h"
#include "core/random.h"
#include "core/report.h"

namespace vk {

// Drives script threads in passes: a pass reads the clock once, gives the threads in a snapshot
// their turns, unwinds the ended ones, handles frames and messages, hands out input and then
// sleeps. Threads and event records live in two linked lists. Raising an event runs no handler on
// the spot; it pushes a handler frame that runs when its thread gets a turn. Threads can be freed
// in the middle of a pass, so a stored thread pointer is checked against the list before it is
// followed.
extern int g_run_result;

namespace {
ScriptThread* g_head = nullptr;
ScriptThread* g_tail = nullptr;
int g_count = 0;
// A copy of the list for one round of a pass, so that turns can create and free threads without
// upsetting the loop. Its pointers may outlive their threads; InList has to confirm each before
// use.
std::vector<ScriptThread*> g_snapshot;

uint32_t g_id_counter = 0;
bool g_id_started = false;
bool g_id_wrapped = false;

ClockSource g_clock_source = nullptr;
void (*g_sleep)(int) = nullptr;
int32_t g_now = 0;
// 0 means normal speed: the clock is then the system time plus the offset, and the factor is not
// used.
uint32_t g_clock_base = 0;
int32_t g_clock_offset = 0;
double g_clock_factor = 1.0;
// While set, g_now stands still, and the pass leaves out frames, messages, requests and the sleep.
bool g_fast = false;
uint32_t g_frame_counter = 0;
bool g_force_frame = false;
uint32_t g_last_frame_time = 0;
std::vector<PassDeadline> g_deadlines;
// Frames whose waits end only through input, noted in this pass's turns.
struct InputWait {
  const ScriptThread* thread;
  int32_t id;
  int frame_index;
  int32_t wake_time;
};
std::vector<InputWait> g_input_waits;
int g_longest_sleep = 1;
int g_last_sleep = 0;

// Names its thread by id, not by pointer, so a permanent record can outlive the thread and match a
// later one with the same id.
struct EventRecord {
  int32_t thread_id;
  bool permanent;
  uint32_t hash;
  CodeAddress handler;
  EventRecord *prev, *next;
};
EventRecord* g_ev_head = nullptr;
EventRecord* g_ev_tail = nullptr;
bool g_permanent_marking = false;

std::string g_next_start;

uint32_t MonotonicMs() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Link(ScriptThread* t) {
  t->prev = nullptr;
  t->next = g_head;
  if (g_head) g_head->prev = t;
  else g_tail = t;
  g_head = t;
  ++g_count;
}

void Unlink(ScriptThread* t) {
  if (t->prev) t->prev->next = t->next;
  else g_head = t->next;
  if (t->next) t->next->prev = t->prev;
  else g_tail = t->prev;
  t->prev = t->next = nullptr;
  --g_count;
}

// Compares addresses only and never reads through t, so it can be asked about a thread that has
// been freed.
bool InList(ScriptThread* t) {
  for (ScriptThread* p = g_head; p; p = p->next)
    if (p == t) return true;
  return false;
}

int32_t NextAutomaticId() {
  if (!g_id_started) {
    int r = EngineRand();
    if (r == 0) r = 1;
    // Starts the ids at a random multiple of 65536: a random value of 3 gives 196608, then 196609
    // and so on.
    g_id_counter = uint32_t(r % 16386) * 65536u;
    g_id_started = true;
  }
  for (;;) {
    uint32_t id = g_id_counter++;
    // Turns back to 1 before -2 and -1 would be given out, since CreateThread takes a negative id
    // as a request for an automatic one. After the first turn, ids may still be in use, so each is
    // looked up from then on.
    if (g_id_counter >= 0xFFFFFFFEu) {
      g_id_counter = 1;
      g_id_wrapped = true;
    }
    // Id 0 is kept for the main thread, whose end stops the run.
    if (id == 0) continue;
    if (!g_id_wrapped || !FindThread(int32_t(id))) return int32_t(id);
  }
}

void Unlink(EventRecord* e) {
  if (e->prev) e->prev->next = e->next;
  else g_ev_head = e->next;
  if (e->next) e->next->prev = e->prev;
  else g_ev_tail = e->prev;
  delete e;
}

// Puts a handler call on top of whatever the thread is doing.
void PushHandlerCall(ScriptThread* t, CodeAddress handler, const std::vector<ScriptValue>& args) {
  if (t->frame_index + 1 >= kMaxFrames) {
    if (!SandboxMode()) {
      VmErrorBox("スタックオーバーフロー : ネストが深すぎます");
      std::exit(-1);
    }
    VmError("スタックオーバーフロー : ネストが深すぎます");
    return;
  }
  // PushFrame and Push work on the current thread, so the target takes that place for a moment,
  // and the caller's thread is put back at the end.
  ScriptThread* saved = CurrentThread();
  SetCurrentThread(t);
  t->frames[t->frame_index].call_kind = 1;
  CallFrame& f = PushFrame();
  for (const ScriptValue& a : args) {
    ScriptValue c = a;
    c.scope = kScopeLocal;
    // Several handlers can receive the same arguments, so each copy is retained; the caller
    // destroys its own set afterwards.
    RetainSlot(c);
    Push(c);
  }
  PushInt(int32_t(args.size()));
  // The arguments and their count lie just below the new frame's base: for two arguments, the
  // order is first, second, 2, then the base.
  f.base = f.sp;
  f.code = handler;
  SetCurrentThread(saved);
}

// Takes the top n values off the current frame, with n held between 0 and the frame's sp. They are
// not destroyed here, so the caller must finish with DestroyAll. With keep at 0, an integer 0 is
// left in their place. Needs a current thread.
std::vector<ScriptValue> SetAside(int n, int keep) {
  ScriptThread* t = CurrentThread();
  CallFrame& f = t->frames[t->frame_index];
  if (n < 0) n = 0;
  if (n > f.sp) n = f.sp;
  std::vector<ScriptValue> args(t->stack + f.sp - n, t->stack + f.sp);
  f.sp -= n;
  if (keep == 0) PushInt(0);
  return args;
}

void DestroyAll(std::vector<ScriptValue>& args) {
  for (ScriptValue& a : args) DestroySlot(a);
}

bool FrameDueFallback() {
  uint32_t t = SystemTime();
  // The unsigned difference stays right when the millisecond counter wraps.
  if (t - g_last_frame_time >= 16) {
    g_last_frame_time = t;
    return true;
  }
  return false;
}

bool Skip() { return Hooks().skip_in_progress && Hooks().skip_in_progress(); }

// Gives n for "draw one frame in n" during a skip: settings 1, 2 and 3 give 2, 3 and 4, larger
// ones also 4, and 0 or less turns the thinning off.
int AggSkip() {
  int v = Hooks().setting_int ? Hooks().setting_int("AGGSKIP", 0) : 0;
  if (v <= 0) return 0;
  if (v <= 3) return v + 1;
  return 4;
}
}  // namespace

// ---- threads ----
ScriptThread* ThreadListHead() { return g_head; }
int ThreadCount() { return g_count; }

ScriptThread* FindThread(int32_t id) {
  for (ScriptThread* t = g_head; t; t = t->next)
    if (t->id == id) return t;
  return nullptr;
}

ScriptThread* CreateThread(int32_t id) {
  ScriptThread* t = NewThreadRecord(id < 0 ? NextAutomaticId() : id);
  Link(t);
  return t;
}

// Empties the thread but leaves it in the list with state 0. Its temporary events go too, unless
// permanent marking is on.
void ResetThread(ScriptThread* t) {
  ClearThreadStack(t);
  if (t->text_list && Hooks().free_thread_text) Hooks().free_thread_text(t->text_list);
  t->text_list = nullptr;
  if (t->choice_list && Hooks().free_thread_choices) Hooks().free_thread_choices(t->choice_list);
  t->choice_list = nullptr;
  if (!g_permanent_marking)
    for (EventRecord* e = g_ev_head; e;) {
      EventRecord* next = e->next;
      if (e->thread_id == t->id && !e->permanent) Unlink(e);
      e = next;
    }
  t->state = 0;
}

void FreeThread(ScriptThread* t) {
  // Must come before the record is deleted, because it finds the thread's events by its id.
  ResetThread(t);
  if (InList(t)) Unlink(t);
  DeleteThreadRecord(t);
}

void FreeAllThreads() {
  while (g_head) FreeThread(g_head);
  g_snapshot.clear();
}

// Only marks the threads; the unwinding step of a pass ends them. Threads in another state are
// left alone, so one already running its resume code is not started on it again.
void EndAllThreads() {
  for (ScriptThread* t = g_head; t; t = t->next)
    if (t->state == 0) t->state = 1;
  g_run_result = kRunEnded;
}

// ---- clock ----
void SetClockSource(ClockSource source) { g_clock_source = source; }
uint32_t SystemTime() { return g_clock_source ? g_clock_source() : MonotonicMs(); }
void SetSleepFunction(void (*sleep_ms)(int)) { g_sleep = sleep_ms; }

void AddPassDeadline(PassDeadline source) {
  if (source && std::find(g_deadlines.begin(), g_deadlines.end(), source) == g_deadlines.end())
    g_deadlines.push_back(source);
}
void ClearPassDeadlines() { g_deadlines.clear(); }
void SetLongestSleep(int ms) { g_longest_sleep = ms < 1 ? 1 : ms; }
int LongestSleep() { return g_longest_sleep; }
int LastSleep() { return g_last_sleep; }

void WaitingForInputOnly() {
  const ScriptThread* t = CurrentThread();
  if (!t) return;
  // The id, frame and wake time are noted along with the pointer, so the note stops matching once
  // the frame sets another wait. This is why the wake time must be set before the call.
  g_input_waits.push_back(InputWait{t, t->id, t->frame_index, t->frames[t->frame_index].wake_time});
}

static int32_t ComputeClock() {
  uint32_t sys = SystemTime();
  if (g_clock_base == 0) return int32_t(sys + uint32_t(g_clock_offset));
  // Only the time since the base is scaled: with base 1000, factor 2 and system time 1500, the
  // clock reads 1000 + 1000 plus the offset.
  int64_t scaled = int64_t(double(int32_t(sys - g_clock_base)) * g_clock_factor);
  return int32_t(g_clock_base + uint32_t(scaled) + uint32_t(g_clock_offset));
}

int32_t ClockNow() { return g_now; }

int32_t ClockAtThisMoment() {
  // While the fast flag holds the clock, it stands where the pass left it.
  return g_fast ? g_now : ComputeClock();
}

void UpdateClock() {
  if (!g_fast) {
    g_now = ComputeClock();
    return;
  }
  // While the fast flag holds the clock, a clock that fell far behind lets go.
  int32_t real = ComputeClock();
  // Taken in 64 bits so that the difference cannot overflow. A gap of 501 ms clears the flag, but
  // g_now is left as it is until the next update.
  int64_t d = int64_t(real) - g_now;
  if (d > 500 || d < -500) g_fast = false;
}

void ResetClock() {
  g_clock_base = 0;
  g_clock_offset = 0;
  g_clock_factor = 1.0;
  g_fast = false;
  g_now = ComputeClock();
}

// Keeps the clock continuous. With system time 5000 and clock 7000, factor 2 sets base 5000 and
// offset 2000: the clock still reads 7000, and 100 ms later 7200. The old reading must be taken
// before any of the three values change. A system time of 0 is stored as base 1, since base 0
// means normal speed.
void SetClockSpeed(double factor) {
  uint32_t sys = SystemTime();
  int32_t now = ComputeClock();
  if (factor != 1.0) {
    // The running clock is folded into the offset first, so that changing
    // from one factor to another does not make the clock jump.
    g_clock_base = sys == 0 ? 1 : sys;
    g_clock_offset = int32_t(uint32_t(now) - g_clock_base);
  } else {
    g_clock_offset = int32_t(uint32_t(now) - sys);
    g_clock_base = 0;
  }
  g_clock_factor = factor;
  if (!g_fast) g_now = ComputeClock();
}

bool FastFlag() { return g_fast; }
void SetFastFlag(bool on) { g_fast = on; }

// The wrapped difference also orders times across the counter's overflow. A time 1000 ms ahead is
// not reached, but one more than 43200000 ms (12 hours) ahead is, so a clock set far back does not
// leave a thread waiting for it.
bool ClockReached(int32_t now, int32_t when) {
  int32_t d = int32_t(uint32_t(now) - uint32_t(when));
  return d >= 0 || d < -43200000;
}

uint32_t FrameCounter() { return g_frame_counter; }
void SetForceFrame(bool on) { g_force_frame = on; }

// ---- the pass ----
namespace {
bool PressWaiting(int code) { return Hooks().press_waiting && Hooks().press_waiting(code); }

// Whether the thread's current frame is in a wait that only input ends, and no such input waits.
bool WaitsForInputThatIsNotThere(const ScriptThread* t, const CallFrame& f) {
  bool noted = false;
  for (const InputWait& w : g_input_waits)
    if (w.thread == t && w.id == t->id && w.frame_index == t->frame_index && w.wake_time == f.wake_time) noted = true;
  // A trigger already stored on the thread counts as waiting input, so the wake time applies
  // again.
  if (!noted || t->trigger_a || t->trigger_b || t->trigger_c) return false;
  return !PressWaiting(33) && !PressWaiting(34) && !PressWaiting(147);
}

// Milliseconds of real time until the next pass: 0 while a skip runs, at most 1 while a frame
// is to be forced, else the earliest wake time of the threads' current frames (a frame at 0
// runs again at once; -1, or a wait that only input ends while none waits, has no deadline)
// and of the deadline sources, at most the longest sleep.
int SleepBeforeNextPass() {
  if (Skip()) return 0;
  int sleep = g_longest_sleep;
  for (ScriptThread* t = g_head; t && sleep > 0; t = t->next) {
    const CallFrame& f = t->frames[t->frame_index];
    if (f.wake_time == 0) return 0;
    if (f.wake_time == -1) continue;
    if (g_longest_sleep > 1 && WaitsForInputThatIsNotThere(t, f)) continue;
    int32_t d = int32_t(uint32_t(f.wake_time) - uint32_t(g_now));
    // A wake time more than 12 hours ahead counts as passed (ClockReached).
    if (d > 43200000) d = 0;
    // With the clock at 1000 and a longest sleep of 20, a wake time of 1005 gives 5, 1500 gives
    // 20, and 990 gives 0.
    if (d < sleep) sleep = d < 0 ? 0 : d;
  }
  // The deadline sources are not asked at this point, so with a longest sleep of 1 they play no
  // part.
  if (sleep <= 1) return sleep;
  if (g_force_frame) return 1;
  // Wake times are in script time; a clock that runs faster than real time reaches them sooner.
  if (g_clock_base != 0 && g_clock_factor > 1.0) sleep = std::max(1, int(sleep / g_clock_factor));
  // The deadline sources count in real time.
  for (PassDeadline source : g_deadlines) {
    int d = source();
    if (d >= 0 && d < sleep) sleep = d;
  }
  return sleep;
}
}  // namespace

int SchedulerPass() {
  // 1. Clock.
  UpdateClock();
  // 2. Snapshot.
  if (!g_head) return kRunQuit;
  g_snapshot.clear();
  for (ScriptThread* t = g_head; t; t = t->next) g_snapshot.push_back(t);
  // 3. Turns.
  g_input_waits.clear();
  for (ScriptThread* t : g_snapshot) {
    // An earlier turn in this round may have freed this thread.
    if (!InList(t)) continue;
    int r = RunThread(t);
    // Read before FreeThread, after which t must not be touched.
    bool main = t->id == 0;
    if (t->state < 0) {
      FreeThread(t);
      if (main) r = kRunQuit;
    }
    if (r == kRunLoad || r == kRunQuit) return r;
  }
  // 4. Unwind finished threads.
  bool any = false;
  // A parent that is gone (freed after its turn) has ended as surely as one that is ending.
  for (ScriptThread* t = g_head; t; t = t->next)
    if (t->state != 0 || (t->parent && (!InList(t->parent) || t->parent->state != 0))) any = true;
  if (any) {
    // A thread that stands before its parent in the list is checked before the parent is marked,
    // so a chain of children can take several passes to end.
    for (ScriptThread* t = g_head; t; t = t->next)
      if (t->state == 0 && t->parent && (!InList(t->parent) || t->parent->state != 0)) {
        t->state = 1;
        t->parent = nullptr;
      }
    g_snapshot.clear();
    for (ScriptThread* t = g_head; t; t = t->next) g_snapshot.push_back(t);
    bool main_ended = false;
    for (ScriptThread* t : g_snapshot) {
      if (!InList(t)) continue;
      bool main = t->id == 0;
      if (t->state == -1) {
        if (main) main_ended = true;
        FreeThread(t);
        continue;
      }
      if (t->state == 1) {
        if (main) main_ended = true;
        bool resumed = false;
        // State 1 asks the thread to end. Frames with a resume address are sent there and the
        // thread goes on in state 2; with none, it falls through to state 3 and is freed or
        // restarted below.
        for (int k = 0; k <= t->frame_index; ++k) {
          CallFrame& f = t->frames[k];
          if (f.resume) {
            f.code = f.resume;
            f.resume = nullptr;
            // A wake time left over from the old wait would delay the resume code.
            f.wake_time = f.wake_frame = 0;
            resumed = true;
          } else {
            f.code = nullptr;
          }
        }
        if (resumed) {
          t->state = 2;
          continue;
        }
        t->state = 3;
      }
      if (t->state == 3) {
        if (!t->restart) {
          // The main thread's end ends every other thread, also those its resume code made.
          if (main) main_ended = true;
          FreeThread(t);
          continue;
        }
        ScriptThread* saved = CurrentThread();
        SetCurrentThread(t);
        // The restart keeps the old stack contents and builds frame 0 above them. With sp at 5,
        // the pushed 0 takes slot 5 as the argument count and the new base is 6.
        int sp = t->frames[t->frame_index].sp;
        PushInt(0);
        CallFrame& f0 = t->frames[0];
        std::memset(&f0, 0, sizeof f0);
        f0.base = f0.sp = sp + 1;
        t->frame_index = 0;
        f0.code = t->restart;
        t->restart = nullptr;
        t->state = 4;
        // The thread that was current may have been freed in this loop; it is put back only if it
        // is still listed.
        SetCurrentThread(saved == t || InList(saved) ? saved : nullptr);
      }
    }
    if (main_ended)
      for (ScriptThread* t = g_head; t; t = t->next)
        if (t->state == 0) t->state = 1;
  }
  // 5. Frames, messages, requests.
  if (!g_fast) {
    bool due = Hooks().frame_due ? Hooks().frame_due(g_force_frame) : FrameDueFallback();
    if (due) {
      // With n at 2, frames with an even counter are shown. The counter also rises for frames not
      // shown; otherwise the thinning would stick on one value.
      bool present = true;
      if (Hooks().no_display_skip && Hooks().no_display_skip()) present = false;
      else if (int n = AggSkip(); n > 0 && Skip()) present = g_frame_counter % uint32_t(n) == 0;
      if (present && Hooks().frame_update) Hooks().frame_update();
      ++g_frame_counter;
      g_force_frame = false;
    }
    if (Hooks().movie_step) Hooks().movie_step();
    if (Hooks().pump_messages) Hooks().pump_messages();
    if (!(Hooks().presentation_off && Hooks().presentation_off()) && Hooks().check_requests) {
      int r = Hooks().check_requests();
      if (r == kRunLoad || r == kRunQuit) return r;
    }
  }
  // 6. Input triggers.
  if (Hooks().input_snapshot) Hooks().input_snapshot();
  // Read once before the loop, so that all threads see the same press.
  int32_t a = Hooks().take_press ? Hooks().take_press(130) : 0;
  int32_t b = Hooks().take_press ? Hooks().take_press(131) : 0;
  int32_t c = Hooks().take_press ? Hooks().take_press(136) : 0;
  for (ScriptThread* t = g_head; t; t = t->next) {
    if (a) t->trigger_a = a;
    if (b) t->trigger_b = b;
    if (c) t->trigger_c = c;
    bool skip = Skip();
    if (!a && !b && !c && !skip) continue;
    // Outer frames are redirected too, and go on at their handler when control returns to them.
    for (int k = 0; k <= t->frame_index; ++k) {
      CallFrame& f = t->frames[k];
      // A handler is taken only if it lies after the frame's current code, so input can only jump
      // forward. A running skip acts like the first press here, but stores no trigger.
      CodeAddress to = nullptr;
      if ((a || skip) && f.handler_a && uintptr_t(f.handler_a) > uintptr_t(f.code)) to = f.handler_a;
      else if (b && f.handler_b && uintptr_t(f.handler_b) > uintptr_t(f.code)) to = f.handler_b;
      else if (c && f.handler_c && uintptr_t(f.handler_c) > uintptr_t(f.code)) to = f.handler_c;
      if (!to) continue;
      f.code = to;
      f.handler_a = f.handler_b = f.handler_c = nullptr;
      f.wake_time = 0;
      // Only a jump in the current frame uses up the triggers; after one in an outer frame they
      // stay for the running code.
      if (k == t->frame_index) t->trigger_a = t->trigger_b = t->trigger_c = 0;
    }
  }
  // 7. Sleep.
  g_last_sleep = 0;
  if (g_fast) return 0;
  if (Hooks().update_watch) Hooks().update_watch();
  int sleep = SleepBeforeNextPass();
  g_last_sleep = sleep;
  if (sleep > 0) {
    if (g_sleep) g_sleep(sleep);
    else std::this_thread::sleep_for(std::chrono::milliseconds(sleep));
  }
  return 0;
}

int RunScheduler() {
  for (;;) {
    int r = SchedulerPass();
    if (r == kRunLoad || r == kRunQuit) return r;
  }
}

// ---- events ----
void RaiseEvent(uint32_t hash, int argc, int keep) {
  // The arguments leave the stack before any handler is pushed, because the raising thread may
  // itself be a target. Handlers for one thread pile up in list order, so the one nearest the tail
  // ends on top.
  std::vector<ScriptValue> args = SetAside(argc, keep);
  for (EventRecord* e = g_ev_head; e;) {
    EventRecord* next = e->next;
    if (e->hash == hash) {
      ScriptThread* t = FindThread(e->thread_id);
      if (t) PushHandlerCall(t, e->handler, args);
      else if (!e->permanent && !g_permanent_marking) Unlink(e);
    }
    e = next;
  }
  DestroyAll(args);
}

// Matches the hash only and ignores which thread registered the handler. Walking from the tail
// leaves the handler nearest the head on top, the reverse of RaiseEvent.
void RaiseEventTo(uint32_t hash, int32_t thread_id, int argc, int keep) {
  std::vector<ScriptValue> args = SetAside(argc, keep);
  if (ScriptThread* t = FindThread(thread_id))
    for (EventRecord* e = g_ev_tail; e; e = e->prev)
      if (e->hash == hash) PushHandlerCall(t, e->handler, args);
  DestroyAll(args);
}

void AddEvent(uint32_t hash, CodeAddress handler, bool at_head) {
  // An event added while no thread is current belongs to the main thread, id 0.
  auto* e = new EventRecord{CurrentThread() ? CurrentThread()->id : 0, false, hash, handler, nullptr, nullptr};
  if (at_head) {
    e->next = g_ev_head;
    if (g_ev_head) g_ev_head->prev = e;
    else g_ev_tail = e;
    g_ev_head = e;
  } else {
    e->prev = g_ev_tail;
    if (g_ev_tail) g_ev_tail->next = e;
    else g_ev_head = e;
    g_ev_tail = e;
  }
}

void RemoveEvent(uint32_t hash, CodeAddress handler) {
  if (g_permanent_marking) return;
  int32_t id = CurrentThread() ? CurrentThread()->id : 0;
  for (EventRecord* e = g_ev_head; e;) {
    EventRecord* next = e->next;
    if (e->thread_id == id && e->hash == hash && e->handler == handler && !e->permanent) Unlink(e);
    e = next;
  }
}

void DropTemporaryEvents() {
  for (EventRecord* e = g_ev_head; e;) {
    EventRecord* next = e->next;
    if (!e->permanent) Unlink(e);
    e = next;
  }
}

void SetPermanentMarking(bool on) { g_permanent_marking = on; }
void MarkEventsPermanent() {
  for (EventRecord* e = g_ev_head; e; e = e->next) e->permanent = true;
}
void FreeAllEvents() {
  while (g_ev_head) Unlink(g_ev_head);
}
int EventCount() {
  int n = 0;
  for (EventRecord* e = g_ev_head; e; e = e->next) ++n;
  return n;
}

void SetNextStartFile(const char* name) { g_next_start = name ? name : ""; }
// The pointer holds only until the next SetNextStartFile.
const char* NextStartFile() { return g_next_start.c_str(); }

}  // namespace vk
