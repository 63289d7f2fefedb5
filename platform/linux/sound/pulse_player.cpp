#include "pulse_player.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sound_cache.h"

namespace platform::linux_desktop {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a request made while the connection is still being set up (just
// after start, or while reconnecting) may wait for it. A request older than
// this is dropped rather than played late.
constexpr milliseconds kConnectGrace{1500};

// Reconnection backoff after the server went away or could not be reached.
// The player tries by itself only this long (a server being restarted is back
// well within it); after that it sleeps, so that a desktop without a sound
// server costs no wake-ups, and the next request connects.
constexpr milliseconds kFirstRetry{100};
constexpr milliseconds kMaxRetry{3200};

// Target buffer of a playback stream. Small, so that a sound starts soon and
// the cut-off leaves little queued; big enough that a busy machine does not
// underrun while the mainloop thread is descheduled.
constexpr pa_usec_t kStreamBufferUsec = 40 * PA_USEC_PER_MSEC;

// Silence sent before a sound when the sink was suspended: some devices need
// this long after resuming before what they are sent is heard.
constexpr pa_usec_t kSuspendedLeadInUsec = 100 * PA_USEC_PER_MSEC;

// Sounds kept decoded: each up to about 5 s of 48 kHz stereo, 16 MiB in all.
constexpr std::size_t kCachedSoundBytes = 2 * 1024 * 1024;
constexpr std::size_t kCacheBytes = 16 * 1024 * 1024;

// Threads that open sound files. One does unless an open is slow (a disk
// spinning up, a network share): a request that finds every opener busy with
// older requests gets a new one, so it never waits for them, up to this many.
constexpr std::size_t kMaxOpeners = 4;

// QUILLET_SOUND_DEBUG set and not empty: a line on standard error for each
// sound started, for tests and for users who wonder what was played.
bool SoundDebug() {
  static const bool on = [] {
    const char* v = std::getenv("QUILLET_SOUND_DEBUG");
    return v != nullptr && *v != '\0';
  }();
  return on;
}

}  // namespace

class PulsePlayer::Impl {
 public:
  explicit Impl(Options options) : options_(std::move(options)), cache_(kCacheBytes, kCachedSoundBytes) {}
  ~Impl();

  bool Start();
  void Play(const std::string& path);
  bool WaitIdle(milliseconds timeout);
  Counters counters() const {
    return {requests_.load(), started_.load(), defaulted_.load(), dropped_no_server_.load()};
  }

 private:
  // Everything below that touches libpulse objects runs on the mainloop
  // thread (inside its callbacks, or with the mainloop lock held).
  void Connect();
  void OnContextState();
  void OnContextGone();
  void ScheduleRetry();
  // A sound file opened for a request, on its way to the mainloop thread.
  struct Opened {
    std::unique_ptr<SoundSource> source;  // null: neither the sound nor the default opens
    bool defaulted = false;
    std::string path;  // what was asked for
    Clock::time_point since;
  };
  struct ToOpen {
    uint64_t number;
    std::string path;
    Clock::time_point since;
  };
  void ServeOpens();
  Opened OpenForPlay(ToOpen request);
  void HandlePending();
  void ArmGraceTimer(Clock::time_point deadline);
  void StartSound(Opened opened);
  bool StreamFits(const pa_sample_spec& spec) const;
  bool NewStream(const pa_sample_spec& spec, const Opened& opened);
  void Silence();
  void DropStream();
  void CancelDrain();
  void OnStreamState(pa_stream* s);
  void OnStreamWrite(pa_stream* s, size_t nbytes);
  void Feed(pa_stream* s, size_t nbytes);
  void OnDrained(pa_stream* s);
  void RefreshSinkState();
  void SetPlaying(bool playing);
  bool ContextReady() const { return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY; }

  static void WakeCb(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self);
  static void RetryCb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void GraceCb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

  Options options_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_mainloop_api* api_ = nullptr;
  int wake_fd_ = -1;
  pa_io_event* wake_event_ = nullptr;

  // Mainloop thread only.
  pa_context* context_ = nullptr;
  pa_time_event* retry_event_ = nullptr;
  pa_time_event* grace_event_ = nullptr;
  milliseconds backoff_ = kFirstRetry;
  Clock::time_point last_connect_;
  bool shutting_down_ = false;
  // The playback stream, kept between sounds (corked while nothing plays) so
  // that the next sound of the same format skips the stream's set-up: a
  // round trip on PulseAudio, 15-20 ms on PipeWire.
  pa_stream* stream_ = nullptr;
  pa_sample_spec stream_spec_{};
  bool corked_ = false;
  pa_operation* drain_ = nullptr;  // the end of the sound being awaited
  std::unique_ptr<SoundSource> source_;
  size_t lead_in_bytes_ = 0;
  bool sink_suspended_ = false;

  // The hand-over from Play to the openers and on to the mainloop thread, and
  // the idle state WaitIdle watches. Held only for a few instructions at a
  // time; no file is opened or read under it.
  mutable std::mutex state_mutex_;
  std::condition_variable idle_cv_;
  std::condition_variable open_cv_;
  uint64_t latest_ = 0;            // number of the newest request; older ones are superseded
  bool requested_ = false;         // the newest request is not yet taken up (or dropped)
  std::optional<ToOpen> to_open_;  // the newest request, until an opener takes it
  std::optional<Opened> opened_;   // the newest request opened, for the mainloop thread
  std::vector<std::thread> openers_;
  std::size_t idle_openers_ = 0;
  bool stopping_ = false;
  bool playing_ = false;

  // Decoded short sounds, shared by the openers.
  SoundCache cache_;

  std::atomic<uint64_t> requests_{0};
  std::atomic<uint64_t> started_{0};
  std::atomic<uint64_t> defaulted_{0};
  bool told_unreachable_ = false;  // on_unreachable has been called (player thread only)
  std::atomic<uint64_t> dropped_no_server_{0};
};

bool PulsePlayer::Impl::Start() {
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) {
    return false;
  }
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) {
    return false;
  }
  pa_threaded_mainloop_set_name(loop_, "quillet-sound");
  api_ = pa_threaded_mainloop_get_api(loop_);
  wake_event_ = api_->io_new(api_, wake_fd_, PA_IO_EVENT_INPUT, &Impl::WakeCb, this);
  if (wake_event_ == nullptr) {
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  Connect();
  pa_threaded_mainloop_unlock(loop_);
  return pa_threaded_mainloop_start(loop_) == 0;
}

PulsePlayer::Impl::~Impl() {
  {
    std::lock_guard lock(state_mutex_);
    stopping_ = true;
  }
  open_cv_.notify_all();
  for (std::thread& opener : openers_) {
    opener.join();
  }
  if (loop_ != nullptr) {
    pa_threaded_mainloop_lock(loop_);
    shutting_down_ = true;
    DropStream();
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    if (retry_event_ != nullptr) {
      api_->time_free(retry_event_);
    }
    if (grace_event_ != nullptr) {
      api_->time_free(grace_event_);
    }
    if (wake_event_ != nullptr) {
      api_->io_free(wake_event_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  if (wake_fd_ >= 0) {
    ::close(wake_fd_);
  }
}

// The caller's side: a copy of the path under a short lock, handed to an
// opener. Nothing here waits for the server, the file or another thread.
void PulsePlayer::Impl::Play(const std::string& path) {
  requests_.fetch_add(1, std::memory_order_relaxed);
  std::optional<Opened> superseded;
  {
    std::lock_guard lock(state_mutex_);
    // A request not yet taken up is superseded, as a playing sound would be.
    to_open_ = ToOpen{++latest_, path, Clock::now()};
    requested_ = true;
    superseded = std::move(opened_);
    opened_.reset();
    if (idle_openers_ == 0 && openers_.size() < kMaxOpeners) {
      ++idle_openers_;
      openers_.emplace_back([this] { ServeOpens(); });
    }
  }
  open_cv_.notify_one();
}

bool PulsePlayer::Impl::WaitIdle(milliseconds timeout) {
  std::unique_lock lock(state_mutex_);
  return idle_cv_.wait_for(lock, timeout, [this] { return !requested_ && !playing_; });
}

void PulsePlayer::Impl::SetPlaying(bool playing) {
  std::lock_guard lock(state_mutex_);
  playing_ = playing;
  if (!playing_ && !requested_) {
    idle_cv_.notify_all();
  }
}

// An opener: takes the newest request, opens its file (or the default sound)
// and hands it to the mainloop thread, unless a newer request came meanwhile.
void PulsePlayer::Impl::ServeOpens() {
  std::unique_lock lock(state_mutex_);
  while (true) {
    open_cv_.wait(lock, [this] { return stopping_ || to_open_.has_value(); });
    if (stopping_) {
      return;
    }
    ToOpen request = std::move(*to_open_);
    to_open_.reset();
    const uint64_t number = request.number;
    --idle_openers_;
    lock.unlock();
    Opened opened = OpenForPlay(std::move(request));
    std::optional<Opened> superseded;
    lock.lock();
    ++idle_openers_;
    if (number == latest_ && requested_ && !stopping_) {
      opened_ = std::move(opened);
      uint64_t one = 1;
      // The counter cannot overflow in practice; a failed write only means
      // the mainloop thread is already due to wake.
      [[maybe_unused]] ssize_t n = ::write(wake_fd_, &one, sizeof one);
    } else {
      superseded = std::move(opened);  // closed outside the lock
    }
    lock.unlock();
    superseded.reset();
    lock.lock();
  }
}

PulsePlayer::Impl::Opened PulsePlayer::Impl::OpenForPlay(ToOpen request) {
  Opened opened;
  opened.path = std::move(request.path);
  opened.since = request.since;
  opened.source = cache_.Open(opened.path);
  if (!opened.source) {
    opened.defaulted = true;
    opened.source = cache_.Open(options_.default_sound);
  }
  return opened;
}

void PulsePlayer::Impl::WakeCb(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
  uint64_t value;
  while (::read(fd, &value, sizeof value) > 0) {
  }
  static_cast<Impl*>(self)->HandlePending();
}

// Connection management ------------------------------------------------------

void PulsePlayer::Impl::Connect() {
  last_connect_ = Clock::now();
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options_.client_name.c_str());
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  context_ = pa_context_new_with_proplist(api_, options_.client_name.c_str(), props);
  pa_proplist_free(props);
  if (context_ == nullptr) {
    ScheduleRetry();
    return;
  }
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<Impl*>(self)->OnContextState(); }, this);
  // No autospawn: the player must never start a server of its own, and a
  // missing server is found out at once rather than after a spawn attempt.
  pa_context* attempt = context_;
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && context_ == attempt) {
    OnContextGone();
  }
}

void PulsePlayer::Impl::OnContextState() {
  if (context_ == nullptr || shutting_down_) {
    return;
  }
  switch (pa_context_get_state(context_)) {
    case PA_CONTEXT_READY:
      backoff_ = kFirstRetry;
      pa_context_set_subscribe_callback(
          context_,
          [](pa_context*, pa_subscription_event_type_t, uint32_t, void* self) {
            static_cast<Impl*>(self)->RefreshSinkState();
          },
          this);
      if (pa_operation* op = pa_context_subscribe(
              context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
              nullptr, nullptr)) {
        pa_operation_unref(op);
      }
      RefreshSinkState();
      HandlePending();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      OnContextGone();
      break;
    default:
      break;
  }
}

// The server went away or could not be reached: drop what was playing or
// waiting, and try again later.
void PulsePlayer::Impl::OnContextGone() {
  if (!told_unreachable_ && options_.on_unreachable) {
    told_unreachable_ = true;
    options_.on_unreachable();
  }
  DropStream();
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  bool dropped = false;
  std::optional<Opened> unplayed;
  {
    std::lock_guard lock(state_mutex_);
    if (requested_) {
      // What an opener still has in hand is dropped as it comes back.
      ++latest_;
      requested_ = false;
      to_open_.reset();
      unplayed = std::move(opened_);
      opened_.reset();
      dropped = true;
    }
    playing_ = false;
    idle_cv_.notify_all();
  }
  if (dropped) {
    dropped_no_server_.fetch_add(1, std::memory_order_relaxed);
  }
  sink_suspended_ = false;
  ScheduleRetry();
}

void PulsePlayer::Impl::ScheduleRetry() {
  if (shutting_down_ || retry_event_ != nullptr) {
    return;
  }
  if (backoff_ > kMaxRetry) {
    // Tried long enough: the next request connects (HandlePending).
    return;
  }
  struct timeval tv;
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(backoff_.count()) * PA_USEC_PER_MSEC);
  retry_event_ = api_->time_new(api_, &tv, &Impl::RetryCb, this);
  backoff_ *= 2;
}

void PulsePlayer::Impl::RetryCb(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
  auto* impl = static_cast<Impl*>(self);
  api->time_free(e);
  impl->retry_event_ = nullptr;
  if (!impl->shutting_down_ && impl->context_ == nullptr) {
    impl->Connect();
  }
}

// Follows the state of the default sink, so that a sound sent to a suspended
// sink gets its lead-in of silence without a round trip at play time.
void PulsePlayer::Impl::RefreshSinkState() {
  if (!ContextReady()) {
    return;
  }
  pa_operation* op = pa_context_get_server_info(
      context_,
      [](pa_context* c, const pa_server_info* info, void* self) {
        if (info == nullptr || info->default_sink_name == nullptr) {
          return;
        }
        pa_operation* sink_op = pa_context_get_sink_info_by_name(
            c, info->default_sink_name,
            [](pa_context*, const pa_sink_info* sink, int eol, void* self) {
              if (eol == 0 && sink != nullptr) {
                static_cast<Impl*>(self)->sink_suspended_ = sink->state == PA_SINK_SUSPENDED;
              }
            },
            self);
        if (sink_op != nullptr) {
          pa_operation_unref(sink_op);
        }
      },
      this);
  if (op != nullptr) {
    pa_operation_unref(op);
  }
}

// Requests ------------------------------------------------------------------

void PulsePlayer::Impl::HandlePending() {
  {
    std::lock_guard lock(state_mutex_);
    if (!opened_) {
      return;
    }
  }
  // A request while waiting out the backoff, or after the player stopped
  // trying, is a good reason to try now, so the first sound after a server
  // restart is not lost; a failed attempt drops the request at once.
  if (context_ == nullptr && !shutting_down_ && Clock::now() - last_connect_ >= kFirstRetry) {
    if (retry_event_ != nullptr) {
      api_->time_free(retry_event_);
      retry_event_ = nullptr;
    }
    Connect();
  }
  std::optional<Opened> opened;
  bool start = false;
  {
    std::lock_guard lock(state_mutex_);
    if (!opened_) {
      return;
    }
    if (!ContextReady()) {
      const bool connecting = context_ != nullptr;
      const auto deadline = opened_->since + kConnectGrace;
      if (connecting && Clock::now() < deadline) {
        ArmGraceTimer(deadline);
        return;
      }
      opened = std::move(opened_);  // dropped: closed outside the lock
      opened_.reset();
      requested_ = false;
      dropped_no_server_.fetch_add(1, std::memory_order_relaxed);
      if (!playing_) {
        idle_cv_.notify_all();
      }
    } else if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_CREATING) {
      // One stream is set up at a time: a request made while the current one
      // is still being set up waits in the slot (superseded by any later one)
      // and is taken up when that stream is ready. A burst of requests
      // therefore costs the server one stream per set-up, not one per
      // request; PipeWire's session manager, which links each new stream,
      // falls behind for minutes when it is handed hundreds a second.
      return;
    } else {
      opened = std::move(opened_);
      opened_.reset();
      requested_ = false;
      // Marked busy before the request leaves the slot, so WaitIdle never sees a gap.
      playing_ = true;
      start = true;
    }
  }
  if (!start) {
    return;
  }
  StartSound(std::move(*opened));
}

void PulsePlayer::Impl::ArmGraceTimer(Clock::time_point deadline) {
  if (grace_event_ != nullptr) {
    return;
  }
  auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
  struct timeval tv;
  pa_gettimeofday(&tv);
  pa_timeval_add(&tv, static_cast<pa_usec_t>(std::max<int64_t>(left.count(), 0)) + 1000);
  grace_event_ = api_->time_new(api_, &tv, &Impl::GraceCb, this);
}

void PulsePlayer::Impl::GraceCb(pa_mainloop_api* api, pa_time_event* e, const struct timeval*, void* self) {
  auto* impl = static_cast<Impl*>(self);
  api->time_free(e);
  impl->grace_event_ = nullptr;
  impl->HandlePending();
}

// Playback -------------------------------------------------------------------

// Starts OPENED in place of whatever plays: on the kept stream when it has the
// sound's format and is ready, else on a new one.
void PulsePlayer::Impl::StartSound(Opened opened) {
  if (!opened.source) {
    // Neither the sound nor the default can be played: nothing is heard.
    Silence();
    SetPlaying(false);
    return;
  }
  pa_sample_spec spec;
  spec.format = PA_SAMPLE_FLOAT32NE;
  spec.rate = static_cast<uint32_t>(opened.source->rate());
  spec.channels = static_cast<uint8_t>(opened.source->channels());

  if (StreamFits(spec)) {
    // The old sound is cut off: the server drops what it still holds of it,
    // and the new sound's first block goes out behind the flush at once, as
    // much as the server has asked for and not been given (an idle stream's
    // whole buffer); the rest when it asks. Writing beyond what it asked
    // for starves the stream later: PipeWire then asks for nothing until the
    // excess has played, and the sound breaks up.
    CancelDrain();
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
    source_ = std::move(opened.source);
    lead_in_bytes_ = sink_suspended_ ? pa_usec_to_bytes(kSuspendedLeadInUsec, &spec) : 0;
    const size_t asked = pa_stream_writable_size(stream_);
    if (asked != static_cast<size_t>(-1) && asked > 0) {
      Feed(stream_, asked);
    }
    if (corked_) {
      corked_ = false;
      if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) {
        pa_operation_unref(op);
      }
    }
  } else {
    DropStream();
    if (!NewStream(spec, opened)) {
      DropStream();
      SetPlaying(false);
      return;
    }
    source_ = std::move(opened.source);
    lead_in_bytes_ = sink_suspended_ ? pa_usec_to_bytes(kSuspendedLeadInUsec, &spec) : 0;
  }
  started_.fetch_add(1, std::memory_order_relaxed);
  if (opened.defaulted) {
    defaulted_.fetch_add(1, std::memory_order_relaxed);
  }
  if (SoundDebug()) {
    // One line for each sound handed to the server: with the stream kept
    // between sounds, the server's own events no longer count them.
    std::fprintf(stderr, "quillet-sound: started %s\n",
                 opened.defaulted ? options_.default_sound.c_str() : opened.path.c_str());
  }
}

bool PulsePlayer::Impl::StreamFits(const pa_sample_spec& spec) const {
  return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY && stream_spec_.rate == spec.rate &&
         stream_spec_.channels == spec.channels && stream_spec_.format == spec.format;
}

bool PulsePlayer::Impl::NewStream(const pa_sample_spec& spec, const Opened& opened) {
  pa_channel_map map;
  if (pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr) {
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  }
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
  pa_proplist_sets(props, PA_PROP_MEDIA_FILENAME,
                   opened.defaulted ? options_.default_sound.c_str() : opened.path.c_str());
  pa_stream* s = pa_stream_new_with_proplist(context_, "event sound", &spec, &map, props);
  pa_proplist_free(props);
  if (s == nullptr) {
    return false;
  }
  stream_ = s;
  stream_spec_ = spec;
  corked_ = false;
  pa_stream_set_state_callback(
      s, [](pa_stream* st, void* self) { static_cast<Impl*>(self)->OnStreamState(st); }, this);
  pa_stream_set_write_callback(
      s, [](pa_stream* st, size_t nbytes, void* self) { static_cast<Impl*>(self)->OnStreamWrite(st, nbytes); }, this);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kStreamBufferUsec, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  return pa_stream_connect_playback(s, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0;
}

// Cuts off the current sound and keeps the stream for the next one.
void PulsePlayer::Impl::Silence() {
  CancelDrain();
  source_.reset();
  lead_in_bytes_ = 0;
  if (stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
    if (!corked_) {
      corked_ = true;
      if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) {
        pa_operation_unref(op);
      }
    }
  }
}

// Ends the stream: disconnecting makes the server drop whatever of it is
// still queued.
void PulsePlayer::Impl::DropStream() {
  CancelDrain();
  if (stream_ != nullptr) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) {
      pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  corked_ = false;
  source_.reset();
  lead_in_bytes_ = 0;
}

// The end of the sound no longer concerns anyone: its callback must not run.
void PulsePlayer::Impl::CancelDrain() {
  if (drain_ != nullptr) {
    pa_operation_cancel(drain_);
    pa_operation_unref(drain_);
    drain_ = nullptr;
  }
}

void PulsePlayer::Impl::OnStreamState(pa_stream* s) {
  if (s != stream_) {
    return;
  }
  pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    DropStream();
    SetPlaying(false);
    HandlePending();  // a request that waited for this stream's set-up
  } else if (state == PA_STREAM_READY) {
    // A request that came during the set-up cuts this sound off before any of
    // it is written.
    HandlePending();
  }
}

void PulsePlayer::Impl::OnStreamWrite(pa_stream* s, size_t nbytes) {
  if (s != stream_ || !source_) {
    return;
  }
  Feed(s, nbytes);
}

// Hands the server up to NBYTES of the sound, decoded (or copied from the
// kept decoding) straight into its buffer, so that a long file is never
// decoded far ahead of what is played.
void PulsePlayer::Impl::Feed(pa_stream* s, size_t nbytes) {
  const size_t frame_size = sizeof(float) * static_cast<size_t>(source_->channels());
  while (nbytes >= frame_size) {
    void* data = nullptr;
    size_t size = nbytes;
    if (pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr) {
      return;
    }
    size = std::min(size, nbytes) / frame_size * frame_size;
    if (size == 0) {
      pa_stream_cancel_write(s);
      return;
    }
    size_t filled = 0;
    if (lead_in_bytes_ > 0) {
      filled = std::min(size, lead_in_bytes_);
      std::memset(data, 0, filled);
      lead_in_bytes_ -= filled;
    }
    bool ended = false;
    if (filled < size) {
      const size_t want = (size - filled) / frame_size;
      const size_t got = source_->Read(reinterpret_cast<float*>(static_cast<char*>(data) + filled), want);
      filled += got * frame_size;
      ended = got < want;
    }
    if (filled > 0) {
      pa_stream_write(s, data, filled, nullptr, 0, PA_SEEK_RELATIVE);
    } else {
      pa_stream_cancel_write(s);
    }
    nbytes -= std::min(nbytes, size);
    if (ended) {
      // All of the sound is with the server: let it play out. A sound
      // shorter than the prebuffer starts on the drain.
      source_.reset();
      drain_ = pa_stream_drain(
          s, [](pa_stream* st, int, void* self) { static_cast<Impl*>(self)->OnDrained(st); }, this);
      return;
    }
  }
}

// The sound has played out: the stream is corked, so that the server may
// suspend the sink, and kept for the next sound.
void PulsePlayer::Impl::OnDrained(pa_stream* s) {
  if (s != stream_) {
    return;
  }
  if (drain_ != nullptr) {
    pa_operation_unref(drain_);
    drain_ = nullptr;
  }
  if (!corked_) {
    corked_ = true;
    if (pa_operation* op = pa_stream_cork(s, 1, nullptr, nullptr)) {
      pa_operation_unref(op);
    }
  }
  SetPlaying(false);
}

// The public face --------------------------------------------------------------

PulsePlayer::PulsePlayer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PulsePlayer::~PulsePlayer() = default;

std::unique_ptr<PulsePlayer> PulsePlayer::Create(Options options) {
  auto impl = std::make_unique<Impl>(std::move(options));
  if (!impl->Start()) {
    // Only the process running out of descriptors or threads gets here.
    return nullptr;
  }
  return std::unique_ptr<PulsePlayer>(new PulsePlayer(std::move(impl)));
}

void PulsePlayer::Play(const std::string& path) { impl_->Play(path); }

bool PulsePlayer::WaitIdle(std::chrono::milliseconds timeout) { return impl_->WaitIdle(timeout); }

PulsePlayer::Counters PulsePlayer::counters() const { return impl_->counters(); }

}  // namespace platform::linux_desktop
