// The movie's decoding thread: passes on one time line, pictures queued for the main thread, the
// sound written into the mixer's feed at the frames where the clock will be when it is due.
#include "sound/movie_worker.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

#include "core/report.h"
#include "resources/internal.h"
#include "resources/resource.h"
#include "sound/audio.h"

namespace vk {
namespace {

constexpr int64_t kLeadMs = 300;  // sound and pictures decoded ahead of the moment
constexpr size_t kQueue = 24;     // pictures queued at most

}  // namespace

std::unique_ptr<MovieDecoder> OpenMovieDecoder(const MovieFile& f, int rate, std::string* why) {
  FILE* file = nullptr;
  uint64_t offset = 0, size = 0;
  if (!f.host_path.empty()) {
    file = res::OpenNoCase(f.host_path, "rb");
    struct stat st;
    if (file && fstat(fileno(file), &st) == 0) size = uint64_t(st.st_size);
  } else {
    file = TryFfopen(f.resource_name.c_str(), "rb");
    if (file) {
      off_t at = ftello(file);
      offset = at > 0 ? uint64_t(at) : 0;
      size = ResourceSize(f.resource_name.c_str());
    }
  }
  if (!file) {
    *why = "cannot be opened";
    return nullptr;
  }
  return MovieDecoder::Open(OwnedFileReader(file, offset, size), size, rate, why);
}

int64_t PassAt(int64_t period_us, int64_t from, int64_t media) {
  if (period_us <= 0) return 0;
  int64_t k = std::max<int64_t>((media - from) * 1000 / period_us, 0);
  while (k > 0 && PassOffsetMs(period_us, k) > media - from) --k;
  while (PassOffsetMs(period_us, k + 1) <= media - from) ++k;
  return k;
}

MovieWorker::MovieWorker(const MovieFile& file, std::unique_ptr<MovieDecoder> dec, int rate, int32_t feed,
                         uint32_t feed_opened)
    : file_(file), rate_(rate), feed_(feed), feed_opened_(feed_opened), dec_(std::move(dec)) {
  has_video_ = dec_->HasVideo();
  has_audio_ = dec_->HasAudio() && rate_ > 0;
  thread_ = std::thread([this] { Run(); });
}

MovieWorker::~MovieWorker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

// ---- The main thread's side ----

void MovieWorker::Hold(std::unique_lock<std::mutex>& lock) {
  hold_ = true;
  wake_.notify_all();
  progress_.wait(lock, [&] { return held_; });
}

void MovieWorker::Release(std::unique_lock<std::mutex>& lock) {
  hold_ = false;
  lock.unlock();
  wake_.notify_all();
}

bool MovieWorker::Start(const MoviePass& pass, bool fresh) {
  std::unique_lock lock(mutex_);
  Hold(lock);
  pass_ = pass;
  period_frames_ = 0;
  ahead_failed_ = false;
  moment_ = idle_at_ = INT64_MIN;
  progress_state_ = MovieProgress{};
  pictures_.clear();
  bool ok = (fresh && pass.from == 0) || Rewind(pass.from, 0, false);
  progress_state_.playing = ok;
  progress_state_.failed = !ok;
  // What the file's first picture brought along is taken over at once.
  if (ok) {
    FeedSound();
    AfterStep();
  }
  Release(lock);
  return ok;
}

bool MovieWorker::SkipToPass(int64_t k) {
  std::unique_lock lock(mutex_);
  Hold(lock);
  ahead_failed_ = false;
  idle_at_ = INT64_MIN;
  pictures_.clear();
  progress_state_.pictures_to = -1;
  bool ok = Rewind(pass_.from, k, false);
  if (ok) {
    AfterStep();
  } else {
    progress_state_.playing = false;
    progress_state_.failed = true;
  }
  Release(lock);
  return ok;
}

void MovieWorker::Halt() {
  std::lock_guard lock(mutex_);
  progress_state_.playing = false;
}

MovieProgress MovieWorker::CatchUp(int64_t media, int64_t shown, int limit_ms, bool whole_lead) {
  std::unique_lock lock(mutex_);
  moment_ = media;
  wake_.notify_all();
  progress_.wait_for(lock, std::chrono::milliseconds(std::max(limit_ms, 0)),
                     [&] { return Ready(media, shown, whole_lead); });
  return progress_state_;
}

MovieProgress MovieWorker::Progress() {
  std::lock_guard lock(mutex_);
  return progress_state_;
}

std::unique_ptr<MoviePicture> MovieWorker::TakeDue(int64_t shown) {
  std::unique_ptr<MoviePicture> due;
  {
    std::lock_guard lock(mutex_);
    size_t queued = pictures_.size();
    while (pictures_.size() >= 2 && pictures_[1]->Ms() <= shown) pictures_.pop_front();
    if (!pictures_.empty() && pictures_.front()->Ms() <= shown) {
      due = std::move(pictures_.front());
      pictures_.pop_front();
    }
    if (pictures_.size() < queued) idle_at_ = INT64_MIN;
  }
  if (due) wake_.notify_all();  // room in the queue
  return due;
}

// ---- Shared by both sides (the caller owns the decoder and holds the lock) ----

// The decoder to `from` of pass k: a seek, or (not while keeping what is queued) the file opened
// again when the data cannot seek.
bool MovieWorker::Rewind(int64_t from, int64_t k, bool keep_queued) {
  int64_t off_ms = PassOffsetMs(progress_state_.period_us, k), off_frames = k * period_frames_;
  if (dec_->Restart(from, off_ms, off_frames, keep_queued)) {
    progress_state_.pass = k;
    return true;
  }
  if (keep_queued) return false;
  std::string why;
  auto again = OpenMovieDecoder(file_, rate_, &why);
  if (!again) {
    DebugLog(("movie: " + why).c_str());
    return false;
  }
  if (from > 0)
    again->Restart(from, off_ms, off_frames, false);
  else
    again->SetTimeOffset(off_ms, off_frames);
  dec_ = std::move(again);
  progress_state_.pass = k;
  return true;
}

bool MovieWorker::WillGoOn() const {
  return pass_.repeat && pass_.from == 0 && pass_.to < 0 && !ahead_failed_ && progress_state_.period_us > 0;
}

// A loop's pass length, learnt when the decoder first reaches the end of the data: in frames of
// sound when the movie has sound (so that the passes' sound joins without a gap), else in ms.
void MovieWorker::LearnPeriod() {
  if (!pass_.repeat || progress_state_.period_us > 0 || progress_state_.pass != 0) return;
  int64_t picture_end = dec_->PictureEndMs() - pass_.from;
  if (has_audio_) {
    int64_t sound = dec_->AudioDecodedTo() - pass_.from * rate_ / 1000;
    int64_t pictures = (picture_end * rate_ + 999) / 1000;
    period_frames_ = std::max<int64_t>(std::max(sound, pictures), 0);
    progress_state_.period_us = period_frames_ * 1000000 / rate_;
  } else {
    period_frames_ = 0;
    progress_state_.period_us = std::max<int64_t>(picture_end, 0) * 1000;
  }
  if (progress_state_.period_us <= 0) period_frames_ = progress_state_.period_us = 0;
}

// Takes over what the last step decoded: pictures into the queue, the progress.
void MovieWorker::AfterStep() {
  MovieProgress& p = progress_state_;
  while (auto picture = dec_->TakePicture()) {
    p.pictures_to = std::max(p.pictures_to, picture->Ms());
    pictures_.push_back(std::move(picture));
  }
  p.sound_to = dec_->AudioDecodedTo();
  if (dec_->AtEnd()) {
    LearnPeriod();
    p.at_end = !WillGoOn();
    p.end_ms = std::max(dec_->EndMs(), pass_.from + PassOffsetMs(p.period_us, p.pass));
  } else {
    p.at_end = false;
    p.end_ms = -1;
  }
  progress_.notify_all();
}

// The sound of the decoded chunks that lies inside the pass goes to the feed at the frames where
// the clock will be when it is due.
void MovieWorker::FeedSound() {
  auto& chunks = dec_->Audio();
  if (feed_ && has_audio_) {
    int64_t from_f = pass_.from * rate_ / 1000;
    int64_t to_f = pass_.to >= 0 ? pass_.to * rate_ / 1000 : INT64_MAX;
    int64_t base = int64_t(int32_t(pass_.start - feed_opened_)) * rate_ / 1000;
    for (const MovieAudioChunk& c : chunks) {
      int64_t n = int64_t(c.samples.size() / 2);
      int64_t lo = std::max(c.first, from_f), hi = std::min(c.first + n, to_f);
      if (hi <= lo) continue;
      FeedWrite(feed_, base + lo - from_f, c.samples.data() + size_t(lo - c.first) * 2, int(hi - lo));
    }
  }
  chunks.clear();
}

// The time line's moment that the mixer has reached with the feed (earliest: nothing heard).
int64_t MovieWorker::HeardMs() const {
  if (!feed_ || !has_audio_) return INT64_MIN;
  int64_t heard = FeedPosition(feed_);
  if (heard < 0) return INT64_MIN;
  int64_t base = int64_t(int32_t(pass_.start - feed_opened_)) * rate_ / 1000;
  return pass_.from + (heard - base) * 1000 / rate_;
}

// ---- The thread ----

bool MovieWorker::Ready(int64_t media, int64_t shown, bool whole_lead) const {
  const MovieProgress& p = progress_state_;
  if (!p.playing || p.failed || p.at_end) return true;
  if (whole_lead) return idle_at_ != INT64_MIN && idle_at_ >= std::max(media, HeardMs());
  // The thread has found nothing more to do for this moment (a full queue of pictures still to
  // come, damaged time stamps): the step goes on with what there is.
  if (idle_at_ != INT64_MIN && idle_at_ >= media) return true;
  bool pictures = !has_video_ || p.pictures_to > shown || pictures_.size() >= kQueue ||
                  (pass_.to >= 0 && p.pictures_to >= pass_.to);
  int64_t want = (pass_.to >= 0 ? std::min(media, pass_.to) : media) * rate_ / 1000;
  bool sound = !has_audio_ || p.sound_to >= want;
  return pictures && sound;
}

MovieWorker::Work MovieWorker::NextWork(int64_t now) {
  const MovieProgress& p = progress_state_;
  if (!p.playing) return Work::None;
  if (now == INT64_MIN) now = pass_.from;
  if (dec_->AtEnd()) {
    if (WillGoOn() && pass_.from + PassOffsetMs(p.period_us, p.pass + 1) <= now + kLeadMs) return Work::NextPass;
    return Work::None;
  }
  int64_t to_f = pass_.to >= 0 ? pass_.to * rate_ / 1000 : INT64_MAX;
  bool need_picture = has_video_ && p.pictures_to <= now + kLeadMs && (pass_.to < 0 || p.pictures_to < pass_.to);
  bool need_sound = has_audio_ && p.sound_to < (now + kLeadMs) * rate_ / 1000 && p.sound_to < to_f;
  if (!need_picture && !need_sound) return Work::None;
  if (pictures_.size() >= kQueue) {
    // The pictures a later one has replaced by the moment heard go; a full queue of pictures still
    // to come waits for the main thread.
    while (pictures_.size() >= 2 && pictures_[1]->Ms() <= now) pictures_.pop_front();
    if (pictures_.size() >= kQueue) return Work::None;
  }
  return Work::Step;
}

void MovieWorker::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (hold_) {
      held_ = true;
      progress_.notify_all();
      wake_.wait(lock, [&] { return !hold_ || stop_; });
      held_ = false;
      continue;
    }
    int64_t now = std::max(moment_, HeardMs());
    Work work = NextWork(now);
    if (work == Work::None) {
      if (idle_at_ != now) {
        idle_at_ = now;
        progress_.notify_all();
      }
      // While a pass plays the mixer moves on by itself: its position is looked at again now and
      // then. Without one the thread sleeps until the main thread wakes it.
      if (progress_state_.playing)
        wake_.wait_for(lock, std::chrono::milliseconds(10));
      else
        wake_.wait(lock);
      continue;
    }
    idle_at_ = INT64_MIN;
    int64_t next = progress_state_.pass + 1;
    int64_t off_ms = PassOffsetMs(progress_state_.period_us, next), off_frames = next * period_frames_;
    int64_t from = pass_.from;
    lock.unlock();
    bool went_on = true;
    if (work == Work::NextPass)
      went_on = dec_->Restart(from, off_ms, off_frames, true);
    else
      dec_->Step();
    FeedSound();
    lock.lock();
    if (work == Work::NextPass) {
      if (went_on)
        progress_state_.pass = next;
      else
        ahead_failed_ = true;
    }
    AfterStep();
  }
}

}  // namespace vk
