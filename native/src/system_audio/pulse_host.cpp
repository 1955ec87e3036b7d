/*
 * Finds PulseAudio sinks and records what they play through their monitor sources. The host asks
 * the server for its sinks and wraps a snapshot of each in a device; building a stream from a
 * device opens a separate connection and a corked record stream, which stays silent until play()
 * uncorks it. From then on audio passes from on_read through deliver and emit to the caller's data
 * callback, on the connection's loop thread. Libpulse runs those callbacks with the loop's lock
 * held, so calls from other threads take the same lock before they touch the stream or its flags.
 */
#include "system_audio/pulse_host.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "system_audio/pulse_connection.h"

namespace system_audio {

namespace {

using std::chrono::steady_clock;

// For a 48 kHz stereo float stream this gives 48000 * 8 * 0.02 = 7680 bytes per fragment.
constexpr pa_usec_t kFragmentUsec = 20'000;

// What capture needs of one sink, read once from the server.
struct SinkInfo {
  std::string name;
  std::string description;
  // Empty when the server named no monitor; default_output_config() then refuses the sink.
  std::string monitor;
  pa_sample_spec spec{};
  pa_channel_map map{};
};

// Copies the strings because libpulse's structure lasts only for the callback. A null becomes "",
// since std::string must not be built from null and later code tests for empty.
SinkInfo sink_info(const pa_sink_info& i) {
  return SinkInfo{i.name ? i.name : "", i.description ? i.description : "",
                  i.monitor_source_name ? i.monitor_source_name : "", i.sample_spec, i.channel_map};
}

// The format capture reports for a sink, and the one it asks the server for. Sinks in a format
// capture cannot read directly (24-bit, A-law, mu-law) are read as 32-bit floats: the server
// converts without loss, as a shared-mode mix format would.
SampleFormat reported_format(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8:
      return SampleFormat::U8;
    // Both byte orders map to one format: server_format() asks for native order, so the server
    // swaps bytes where the sink differs.
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
      return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
      return SampleFormat::I32;
    default:
      return SampleFormat::F32;
  }
}

base::Expected<pa_sample_format_t> server_format(SampleFormat f) {
  switch (f) {
    case SampleFormat::U8:
      return PA_SAMPLE_U8;
    case SampleFormat::I16:
      return PA_SAMPLE_S16NE;
    case SampleFormat::I32:
      return PA_SAMPLE_S32NE;
    case SampleFormat::F32:
      return PA_SAMPLE_FLOAT32NE;
    // F64 and U16, for example, end here, which makes build() fail before it opens a connection.
    default:
      return base::Error{"PulseAudio cannot record in the sample format " + std::string(format_name(f))};
  }
}

std::size_t sample_bytes(SampleFormat f) {
  switch (f) {
    case SampleFormat::U8:
      return 1;
    case SampleFormat::I16:
      return 2;
    // Only I32 and F32 get here, because build() has already passed the format through
    // server_format().
    default:
      return 4;
  }
}

class PulseStream final : public Stream {
 public:
  static base::Expected<std::unique_ptr<Stream>> build(const SinkInfo& sink, const StreamConfig& config,
                                                        DataCallback data, ErrorCallback error) {
    if (auto refused = refuse_stream_config(config)) return base::Error{*refused};
    auto format = server_format(config.format);
    if (!format) return base::Error{format.error()};
    pa_sample_spec spec{*format, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    // The channel count is tested before narrowing as well: 258 channels would become 2 in the
    // 8-bit field and pass as a valid spec.
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
      return base::Error{"PulseAudio cannot record " + std::to_string(config.channels) + " channels at " +
                          std::to_string(config.sample_rate) + " Hz"};
    }
    auto conn = PulseConnection::open("sa-stream");
    if (!conn) return base::Error{conn.error()};
    // The object is on the heap before connect() hands its address to libpulse as callback data.
    // If connect() fails, the destructor releases whatever had been set up by then.
    std::unique_ptr<PulseStream> self(new PulseStream(std::move(*conn), config.format, std::move(data), std::move(error)));
    auto built = self->connect(sink, spec);
    if (!built) return base::Error{built.error()};
    return std::unique_ptr<Stream>(std::move(self));
  }

  ~PulseStream() override {
    {
      // The lock sits in its own block because stopping a threaded main loop joins its thread,
      // which would deadlock if this thread still held the lock.
      PulseConnection::Lock lock(*conn_);
      conn_->on_lost = nullptr;
      if (stream_) {
        // Callbacks go first: disconnecting moves the stream to a terminated state, which on_state
        // would otherwise report to the caller as a failure.
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
      }
    }
    conn_.reset();  // stops the stream's thread; no callback runs after this
  }

  // Uncorks the stream and waits for the server's answer. The callback runs on the loop's thread,
  // stores the outcome in `result` and signals; success starts out false, so only a positive
  // answer counts.
  base::Expected<void> play() override {
    PulseConnection::Lock lock(*conn_);
    struct Result {
      PulseConnection* conn;
      bool success = false;
    } result{conn_.get()};
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* ud) {
          auto* r = static_cast<Result*>(ud);
          r->success = success != 0;
          r->conn->signal();
        },
        &result);
    if (!conn_->finish(op)) return base::Error{"timed out starting the PulseAudio stream"};
    if (!result.success) return base::Error{"could not start the PulseAudio stream: " + pulse_error(conn_->context())};
    return {};
  }

 private:
  PulseStream(std::unique_ptr<PulseConnection> conn, SampleFormat format, DataCallback data, ErrorCallback error)
      : conn_(std::move(conn)), format_(format), sample_size_(sample_bytes(format)), data_(std::move(data)),
        error_(std::move(error)) {}

  // Creates the record stream and waits until it is ready or has failed. Errors up to that point
  // are returned from here and not sent to the error callback.
  base::Expected<void> connect(const SinkInfo& sink, const pa_sample_spec& spec) {
    PulseConnection::Lock lock(*conn_);
    pa_channel_map map = sink.map;
    // The caller may ask for a channel count other than the sink's, and a map must match the spec:
    // a stereo map cannot serve a 6-channel stream, so a default 6-channel map replaces it.
    if (map.channels != spec.channels || !pa_channel_map_valid(&map)) {
      pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    }
    stream_ = pa_stream_new(conn_->context(), "system audio", &spec, &map);
    if (!stream_) return base::Error{"could not create a PulseAudio stream: " + pulse_error(conn_->context())};
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // every field "server default"...
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));  // ...but small fragments
    // Corked at the start, so that no audio flows before play(); the latency flag lets the
    // source's own latency follow the fragment size asked for above.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY |
                                                      PA_STREAM_START_CORKED);
    if (pa_stream_connect_record(stream_, sink.monitor.c_str(), &attr, flags) < 0) {
      return base::Error{"could not record the monitor of " + sink.name + ": " + pulse_error(conn_->context())};
    }
    const bool settled = conn_->wait_until(steady_clock::now() + kPulseConnectTimeout, [this] {
      auto s = pa_stream_get_state(stream_);
      // A stream still being created counts as good, so the wait goes on; a failed or terminated
      // one ends it early, without using up the timeout.
      return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
    });
    if (!settled) return base::Error{"timed out opening the monitor of " + sink.name};
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      return base::Error{"could not record the monitor of " + sink.name + ": " + pulse_error(conn_->context())};
    }
    // Set under the lock and only after success, so the loop's thread cannot see a half-opened
    // stream as one that reports.
    conn_->on_lost = [this](const std::string& text) { report_broken(text); };
    reporting_ = true;
    return {};
  }

  // On the loop's thread. A lost connection fails the stream as well; it is one failure.
  void report_broken(const std::string& text) {
    // A lost connection can arrive both through on_lost and through on_state; `broken_` lets only
    // the first one reach the caller. Glitches bypass this method and may be reported repeatedly.
    if (!reporting_ || broken_) return;
    broken_ = true;
    error_(StreamError{StreamErrorKind::Other, text});
  }

  static void on_state(pa_stream* s, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
      self->report_broken(pulse_error(self->conn_->context()));
    }
    // Signals on good states too, since connect() waits for the change to ready.
    self->conn_->signal();
  }

  // Drains everything queued, because one callback may stand for several fragments.
  static void on_read(pa_stream* s, std::size_t, void* ud) {
    auto* self = static_cast<PulseStream*>(ud);
    for (;;) {
      const void* data = nullptr;
      std::size_t nbytes = 0;
      if (pa_stream_peek(s, &data, &nbytes) < 0) {
        self->report_broken(pulse_error(self->conn_->context()));
        return;
      }
      // An empty queue also gives a null pointer, so this test must come before the one for a
      // hole; there is nothing to drop here.
      if (nbytes == 0) return;
      if (!data) {
        // A hole: the server dropped audio that this stream did not read in time.
        if (self->reporting_) self->error_(StreamError{StreamErrorKind::Glitch, "gap in the recorded audio"});
      } else if (self->reporting_) {
        self->deliver(static_cast<const std::byte*>(data), nbytes);
      }
      // Holes and unreported audio must be dropped as well, or the next peek would return the same
      // fragment and the loop would never end.
      pa_stream_drop(s);
    }
  }

  void deliver(const std::byte* bytes, std::size_t nbytes) {
    const bool aligned = reinterpret_cast<std::uintptr_t>(bytes) % sample_size_ == 0;
    // Leftover bytes must go out before new ones, so the direct path needs an empty carry_ as well
    // as whole, aligned samples.
    if (carry_.empty() && aligned && nbytes % sample_size_ == 0) {
      emit(bytes, nbytes / sample_size_);
      return;
    }
    // A fragment that splits a sample or is not aligned for it: go through our own buffer.
    carry_.insert(carry_.end(), bytes, bytes + nbytes);
    // With 16-bit samples, a 5-byte fragment emits 2 samples and keeps 1 byte; 3 more bytes then
    // make 4, which emits 2 samples and leaves carry_ empty.
    const std::size_t whole = carry_.size() / sample_size_;
    if (whole == 0) return;
    emit(carry_.data(), whole);
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(whole * sample_size_));
  }

  // `count` is in samples, not frames. The casts rely on deliver() passing memory aligned for the
  // sample type, and the span is valid only during the call, since the bytes are dropped or erased
  // afterwards.
  void emit(const std::byte* bytes, std::size_t count) {
    switch (format_) {
      case SampleFormat::U8:
        data_(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes), count));
        break;
      case SampleFormat::I16:
        data_(std::span<const std::int16_t>(reinterpret_cast<const std::int16_t*>(bytes), count));
        break;
      case SampleFormat::I32:
        data_(std::span<const std::int32_t>(reinterpret_cast<const std::int32_t*>(bytes), count));
        break;
      default:
        data_(std::span<const float>(reinterpret_cast<const float*>(bytes), count));
        break;
    }
  }

  std::unique_ptr<PulseConnection> conn_;
  pa_stream* stream_ = nullptr;
  SampleFormat format_;
  std::size_t sample_size_;
  DataCallback data_;
  ErrorCallback error_;
  // Between calls this holds less than one sample, the tail of the last fragment.
  std::vector<std::byte> carry_;
  bool reporting_ = false;  // the callbacks are the caller's from a successful build on
  bool broken_ = false;
};

// Works from a snapshot of the sink, so changes made on the server after the lookup do not show
// here.
class PulseDevice final : public Device {
 public:
  explicit PulseDevice(SinkInfo sink) : sink_(std::move(sink)) {}

  base::Expected<std::string> name() const override {
    if (!sink_.description.empty()) return sink_.description;
    if (!sink_.name.empty()) return sink_.name;
    return base::Error{"the sink has no name"};
  }

  std::optional<std::string> id() const override {
    // Without a name the id would be a bare "pulse:", the same for each such sink.
    if (sink_.name.empty()) return std::nullopt;
    return "pulse:" + sink_.name;
  }

  base::Expected<StreamConfig> default_output_config() const override {
    if (sink_.monitor.empty()) return base::Error{"the sink has no monitor source"};
    return StreamConfig{sink_.spec.channels, sink_.spec.rate, reported_format(sink_.spec.format)};
  }

  base::Expected<std::unique_ptr<Stream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                              ErrorCallback error) override {
    return PulseStream::build(sink_, config, std::move(data), std::move(error));
  }

 private:
  SinkInfo sink_;
};

class PulseHost final : public Host {
 public:
  // The server calls back once per sink with eol 0, then once more with eol above 0 at the end or
  // below 0 on failure. Only that last call signals, so the wait covers the whole list.
  base::Expected<std::vector<std::shared_ptr<Device>>> output_devices() override {
    auto conn = connection();
    if (!conn) return base::Error{conn.error()};
    PulseConnection& c = **conn;
    PulseConnection::Lock lock(c);
    struct Listing {
      PulseConnection* conn;
      std::vector<std::shared_ptr<Device>> devices;
      bool failed = false;
    } listing{&c};
    pa_operation* op = pa_context_get_sink_info_list(
        c.context(),
        [](pa_context*, const pa_sink_info* info, int eol, void* ud) {
          auto* l = static_cast<Listing*>(ud);
          if (eol < 0) l->failed = true;
          if (eol != 0 || !info) {
            l->conn->signal();
            return;
          }
          l->devices.push_back(std::make_shared<PulseDevice>(sink_info(*info)));
        },
        &listing);
    if (!c.finish(op) || listing.failed) return base::Error{"could not list the PulseAudio sinks"};
    return std::move(listing.devices);
  }

  // Needs two round trips: the server info gives only the default sink's name, which is then
  // looked up for its details. Any failure, or no default sink, gives null.
  std::shared_ptr<Device> default_output_device() override {
    auto conn = connection();
    if (!conn) return nullptr;
    PulseConnection& c = **conn;
    PulseConnection::Lock lock(c);
    struct Lookup {
      PulseConnection* conn;
      std::string default_sink;
      std::optional<SinkInfo> sink;
    } lookup{&c};
    pa_operation* op = pa_context_get_server_info(
        c.context(),
        [](pa_context*, const pa_server_info* info, void* ud) {
          auto* l = static_cast<Lookup*>(ud);
          // Copied, as the name must outlive this callback to serve the second request.
          if (info && info->default_sink_name) l->default_sink = info->default_sink_name;
          l->conn->signal();
        },
        &lookup);
    if (!c.finish(op) || lookup.default_sink.empty()) return nullptr;
    op = pa_context_get_sink_info_by_name(
        c.context(), lookup.default_sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* ud) {
          auto* l = static_cast<Lookup*>(ud);
          if (eol == 0 && info) l->sink = sink_info(*info);
          if (eol != 0) l->conn->signal();
        },
        &lookup);
    if (!c.finish(op) || !lookup.sink) return nullptr;
    return std::make_shared<PulseDevice>(std::move(*lookup.sink));
  }

 private:
  // The listing connection, made again when the server went away.
  base::Expected<PulseConnection*> connection() {
    if (conn_) {
      // Scoped to this block so that the lock is released before the reset below destroys the loop
      // it belongs to.
      PulseConnection::Lock lock(*conn_);
      if (conn_->ready()) return conn_.get();
    }
    // Cleared before reopening: if open() fails, conn_ stays null and the next call tries again.
    conn_.reset();
    auto fresh = PulseConnection::open("sa-devices");
    if (!fresh) return base::Error{fresh.error()};
    conn_ = std::move(*fresh);
    return conn_.get();
  }

  std::unique_ptr<PulseConnection> conn_;
};

}  // namespace

// Does not contact the server; the first device query opens the connection.
std::unique_ptr<Host> make_pulse_host() { return std::make_unique<PulseHost>(); }

}  // namespace system_audio
