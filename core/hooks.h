// Seams of the script machine: plain function pointers through which later subsystems plug in.
// Every pointer may be null; the script machine then does the documented fallback.
#pragma once
#include <cstdint>
#include <cstdio>

namespace vk {

struct ReadMarkRecord;  // owned by the save data
namespace platform {
struct Event;
}

struct EngineHooks {
  // Resource access used by the loader and the text files (fallback: plain files
  // relative to the current folder, stamp = modification time).
  bool (*resource_exists)(const char* name);
  uint64_t (*resource_time)(const char* name);
  FILE* (*resource_open)(const char* name, const char* mode);  // null when missing
  uint32_t (*resource_size)(const char* name);
  void (*mount_resource)(const char* name, int sound);         // rescans a directory family

  // Read marks (fallback: no records).
  ReadMarkRecord* (*readmark_record_for)(const char* name, int line_count);
  // Returns the old state of the line's bit (0 or 1) and sets it; -1 when out of range.
  int (*readmark_test_and_set)(ReadMarkRecord* record, int line);

  // Message output handed off by the text instructions (fallback: ignored).
  void (*text_append)(const char* bytes, int length);  // 0x0840
  void (*text_flush)();                                // 0x0841
  void (*text_control)(const char* bytes, int length); // 0x0842 (pops what its kind needs)

  // Presentation (fallback: a frame is due every 16 ms of system time and nothing is drawn).
  bool (*frame_due)(bool force);
  void (*frame_update)();
  bool (*presentation_off)();  // frame presentation switched off

  // Input (fallback: nothing pressed, no skip).
  void (*input_snapshot)();
  int32_t (*take_press)(int code);  // press time within the window, else 0
  bool (*press_waiting)(int code);  // whether take_press would give a press now (nothing is taken)
  bool (*skip_in_progress)();
  bool (*no_display_skip)();
  int (*skip_suppression)();   // the skip-suppression counter
  void (*input_frame_end)();   // a script frame ends (return)
  void (*click_guard)(int mask);
  // The input hook of the window messages: sees every event first; true when it handled
  // the event so that it goes no further.
  bool (*input_event)(const platform::Event& e);
  void (*joystick_poll)();  // at the start of each message pump

  // Host window (fallback: nothing).
  void (*pump_messages)();         // joystick poll and pending window messages
  int (*check_requests)();         // 2 when a load is to be done, 5 to return to the title, else 0
  void (*update_watch)();

  // Thread ownership hand-offs.
  void (*free_thread_text)(void* text_list);
  void (*free_thread_choices)(void* choice_list);

  // The registry user store used by reg_read_* / reg_write_* (fallback: in memory).
  bool (*registry_read)(const char* name, char* out, int out_size);
  void (*registry_write)(const char* name, const char* value);

  // Message boxes of the scripts: kind text like "okcancel"; icon 0 none, 1 warning,
  // 2 question, 3 error. Returns 1 for OK / Yes / Retry. (Fallback: the report boxes.)
  int (*message_box)(const char* text, const char* buttons, int icon);
  // Another text-entry dialog in place of the engine's own; false lets the engine's own ask.
  bool (*enter_string)(const char* title, const char* default_text, char* out, int out_size);
  // Opens a URL with the desktop's handler (fallback: xdg-open without a shell).
  void (*open_url)(const char* url);

  // Settings (fallback: defaults).
  int (*setting_int)(const char* key, int fallback);
  // Sound channels keep playing over the next reset.
  void (*keep_sounds_next_reset)();
  // Full-screen size searches of the display modes.
  int (*fullscreen_width_get)(int w, int h);
  int (*fullscreen_height_get)(int w, int h);
  int (*user_setting)(const char* name);  // ReprotNoVoice, ...; fallback 0
  void (*set_user_setting)(const char* name, int value);

  // Steps of the runtime reset, in this order (each may be null).
  void (*reset_view)();
  void (*reset_requests)();
  void (*load_readmarks)();      // first reset only
  void (*reset_input)();
  void (*clear_play_modes)();
  void (*reset_sound)();
  void (*reset_sprite_timing)();
  void (*reset_message_output)();
  void (*load_system_data)();    // first reset only, after the eternal table exists
  void (*reset_save_state)();
  void (*update_menu_marks)();
  // A load was requested: restores the save file into the reset runtime and
  // the sounds; returns the backlog flag for the run-start event.
  int (*load_save_file)();

  // Steps of start-up that later subsystems own (each may be null).
  void (*startup_window)();      // window class, main window, menus, display modes
  void (*startup_glyph_caches)(); // builds the glyph cache files the settings file names
  void (*startup_services)();    // audio, user settings, picture budget, screen page
  void (*mark_permanent)();      // sprite animations and pages made by the initialisation run
  void (*close_movie)();         // closes a movie window (the end of a run, a return to the title)
  void (*movie_step)();          // brings a playing movie to the clock, once per scheduler pass

  // Steps of the shutdown.
  void (*store_data)();          // read marks, system data
  void (*store_glyph_cache)();   // writes the selected glyph cache back when it changed
  void (*free_thumbnail)();
  void (*free_save_snapshot)();
  void (*release_sprites)();
  void (*remove_fonts)();
  void (*save_window_settings)();  // WinStat, NANIDO, ... (AbnormalTerminateFlg is written by the core)
  void (*leave_fullscreen)();
};

extern EngineHooks g_engine_hooks;
inline EngineHooks& Hooks() { return g_engine_hooks; }

}  // namespace vk
