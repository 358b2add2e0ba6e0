// Movies: one movie window over the game picture, played once, in a loop or between two times,
// its pictures drawn into the window and its sound through the engine's mixer.
#pragma once
#include <cstdint>
#include <string>

namespace vk {

// Registers movie_play, movie_play_loop, movie_play_range, movie_playing, movie_stop,
// movie_volume and movie_wait, and plugs the movie's step into the scheduler pass.
void RegisterMovieSystemCalls();

// Where a movie file was found: a plain file (host path) or a resource of the lookup.
struct MovieFile {
  std::string host_path;      // plain file; empty for a resource
  std::string resource_name;  // CP932, for the resource lookup
};
// The file as given, then under movie\, then through the resource lookup.
bool FindMovieFile(const std::string& cp932_name, MovieFile* out);

// The movie window's rectangle in window client pixels.
struct MovieArea {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Opens the file in a new movie window (closing nothing: the caller does). False when the file
// cannot be opened or holds no movie the decoders can play; nothing is reported then.
bool MakeMovieWindow(const MovieFile& file, const MovieArea& rect, int volume);
bool MovieWindowOpen();
// Plays on from the current position to the end.
void MoviePlay();
// Stops and plays the part between the two times (milliseconds).
void MoviePlayRange(int32_t from_ms, int32_t to_ms);
// Plays from the start, over and over.
void MoviePlayRepeat();
// Whether the window's mode is "playing" (a pass that has reached its end is stopped).
bool MoviePlaying();
// Closes the movie window (movie_stop, a new loop, the end of a run, a return to the title, a load).
void CloseMovie();
// The end of a run: the window closes and no screen of the run hides the next movie.
void CloseMovieAtRunEnd();

// The movie-in-progress state of the window: set when a play call starts, cleared by movie_stop.
void SetMovieInProgress(bool on);
bool MovieInProgress();

// Dialogs that must not be covered move the movie window out of view; the calls nest.
void HideMovieWindow();
void ShowMovieWindow();

// The player's level for the movie's sound (out of 1000, 0 silent); the movie's own volume is heard
// scaled by it. Taken from the settings when a window opens and changed with them.
void SetMovieSoundLevel(int level);

// Brings the movie to the clock: shows the picture of the moment and notices the end of a pass.
// The reading, decoding and the sound run on the movie's own thread, ahead of the clock. Run from
// every scheduler pass.
void MovieStep();
// The step under a modal box or dialog (the box's loop runs it every frame): the movie plays on,
// its pictures drawn into the game picture under the box. True while a shown movie plays. Does
// nothing when the box was opened from inside a step.
bool MovieStepUnderBox();
// The longest one step waits for the decoding thread to have the picture and sound of the moment
// (25 ms). The tests, which check every moment's picture and sound on a loaded machine, give it
// longer, and with whole_lead each step waits until the thread has decoded all it aims to have
// ahead, as if it had done the work itself.
void SetMovieCatchUp(int limit_ms, bool whole_lead);

// Inspection for the tests and the watch line.
struct MovieState {
  bool open = false, playing = false, repeat = false, visible = false;
  int64_t position_ms = 0;  // media time now
  int volume = 0;  // the movie volume of the play call
  int heard = 0;   // what the mixer applies: the volume scaled by the player's level
  MovieArea rect;
  int32_t feed = 0;
  int pictures_shown = 0;
  int64_t decoded_to_ms = -1;     // time of the latest picture decoded
  int64_t sound_decoded_ms = 0;  // the end of the sound decoded
};
MovieState InspectMovie();

}  // namespace vk
