// Script threads, the scheduler pass, the script clock and script events.
#pragma once
#include <cstdint>

#include "core/machine.h"

namespace vk {

// The thread list (newest at the head).
ScriptThread* ThreadListHead();
int ThreadCount();
ScriptThread* FindThread(int32_t id);
// A new thread (id -1 = automatic) with an empty frame 0, put at the head of the list.
ScriptThread* CreateThread(int32_t id = -1);
void ResetThread(ScriptThread* t);
void FreeThread(ScriptThread* t);
void FreeAllThreads();
void EndAllThreads();

// One scheduler run: passes until the result is 2 (load requested) or 5.
int RunScheduler();
// One pass; returns 0 to go on, or 2 / 5. (Tests drive passes one by one.)
int SchedulerPass();

// Script clock. The system clock is injectable for tests.
using ClockSource = uint32_t (*)();
void SetClockSource(ClockSource source);  // null: the monotonic millisecond clock
uint32_t SystemTime();
int32_t ClockNow();
// The script clock as the system time gives it at this moment. ClockNow is the pass's own
// reading, taken when the pass began; the two differ while a pass is busy.
int32_t ClockAtThisMoment();
void UpdateClock();
void ResetClock();
void SetClockSpeed(double factor);
bool FastFlag();
void SetFastFlag(bool on);
// Wake-time comparison with the 12-hour rule: true when `now` has reached `when`.
bool ClockReached(int32_t now, int32_t when);
uint32_t FrameCounter();
void SetForceFrame(bool on);
// Sleep function used between passes (tests replace it; null: real sleep).
void SetSleepFunction(void (*sleep_ms)(int ms));

// The sleep between passes lasts until the earliest wake time of the threads' current
// frames, and never longer than the longest sleep. It is 1 ms until the engine's parts that
// have work of their own between passes (a frame to compose, a movie picture, the window
// timer) have each registered a deadline source; with them in place the engine allows long
// sleeps, and the window's events end a sleep early.
using PassDeadline = int (*)();  // ms until that part wants a pass; -1 when it wants none
void AddPassDeadline(PassDeadline source);
void ClearPassDeadlines();
void SetLongestSleep(int ms);
int LongestSleep();
// The sleep the pass that just ended chose, in ms of real time (0 for none).
int LastSleep();
// Called by a waiting call whose wait can end only through input (decide, cancel or the
// third button on the thread, or a press of Page Up, Page Down or code 147), after it set its
// wake time: until such input waits, that wake time does not shorten the sleep. Holds for
// the current thread's current frame in this pass.
void WaitingForInputOnly();

// Events.
void RaiseEvent(uint32_t hash, int argc, int keep);
void RaiseEventTo(uint32_t hash, int32_t thread_id, int argc, int keep);
void AddEvent(uint32_t hash, CodeAddress handler, bool at_head);
void RemoveEvent(uint32_t hash, CodeAddress handler);
void DropTemporaryEvents();            // every non-permanent registration
void SetPermanentMarking(bool on);     // while on, nothing is removed
void MarkEventsPermanent();
void FreeAllEvents();
int EventCount();

// The next start file (restart_with_file).
void SetNextStartFile(const char* name);
const char* NextStartFile();

// Registers the system calls of threads, waits and timing.
void RegisterThreadCalls();

}  // namespace vk
