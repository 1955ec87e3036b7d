/*
 * Turns WAV audio into a timed transcript with a speech model kept in memory. Audio is decoded
 * first, then ensure_loaded supplies the model, and transcribe makes a fresh run state, feeds it
 * the samples and gathers the cleaned segments. Two locks split the shared state: model_mu_ covers
 * just the model slot and run_lock_ a whole recognition, so status can answer while either a load
 * or a recognition is under way. Failures come back as error text; an exception that escapes while
 * a lock is held poisons that lock.
 */
#include "offline_whisper/offline_whisper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "offline_whisper/transcript_text.h"
#include "offline_whisper/wav.h"

namespace offline_whisper {
namespace fs = std::filesystem;
using base::Error;
using base::Expected;
using base::Json;

namespace {

// Throws the exception again to get at its text; anything not derived from std::exception gets a
// fixed text.
std::string what_of(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Runs a whisper.cpp step so that a C++ exception from inside it becomes that step's error text
// instead of leaving the recogniser (and, under a lock, poisoning it).
template <class F>
auto guarded(const char* prefix, F&& step) -> Expected<decltype(step())> {
  try {
    return step();
  } catch (...) {
    return Error{prefix + what_of(std::current_exception())};
  }
}

// The error_code overload makes a failed lookup answer false instead of throwing. Symlinks are
// followed, so a link to a regular file counts.
bool names_regular_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

Expected<std::vector<std::uint8_t>> read_whole_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error{std::system_category().message(errno)};
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The reported size is just a hint for reserving: the loop reads until end of file, so a size of
  // 0 still gives the full content.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Error{std::system_category().message(err)};
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

Json to_json(const OfflineWhisperStatus& s) {
  Json j = Json::object();
  j["available"] = s.available;
  j["loaded"] = s.loaded;
  j["model_path"] = s.model_path;
  return j;
}

Json to_json(const OfflineTranscript& t) {
  Json segments = Json::array();
  for (const auto& s : t.segments) {
    Json seg = Json::object();
    seg["start"] = s.start;
    seg["end"] = s.end;
    seg["text"] = s.text;
    segments.push_back(std::move(seg));
  }
  Json j = Json::object();
  j["text"] = t.text;
  j["segments"] = std::move(segments);
  j["duration_seconds"] = t.duration_seconds;
  return j;
}

std::string serialize_transcript(OfflineTranscript transcript) { return to_json(transcript).dump(); }

int thread_count(unsigned logical_processors) {
  // Must come first: 0 - 1 wraps to a huge unsigned number, which the clamp would turn into 8.
  // Otherwise 1 gives 1, 4 gives 3 and 16 gives 8.
  if (logical_processors == 0) return 3;
  return static_cast<int>(std::clamp(logical_processors - 1, 1u, 8u));
}

OfflineWhisper::OfflineWhisper() : OfflineWhisper(whisper_engine()) {}
OfflineWhisper::OfflineWhisper(std::shared_ptr<Engine> engine) : engine_(std::move(engine)) {}

Expected<std::shared_ptr<EngineModel>> OfflineWhisper::ensure_loaded(const ModelPathResolver& model_path) {
  {
    auto guard = model_mu_.lock();
    if (guard.poisoned()) return Error{poisoned_to_string(guard)};
    // A filled slot is answered without asking for the path, so a loaded model keeps working after
    // its file is gone.
    if (model_) return model_;
  }
  auto path = model_path();
  if (!path) return Error{path.error()};
  if (!names_regular_file(*path)) {
    return Error{"The offline transcription model is missing (" + path_text(*path) +
                 "). Reinstall the app \u2014 the model ships inside the installer."};
  }
  Expected<std::shared_ptr<EngineModel>> created = [&]() -> Expected<std::shared_ptr<EngineModel>> {
    auto bytes = read_whole_file(*path);  // released when this returns, whatever the outcome
    if (!bytes) return Error{"could not read the offline transcription model: " + bytes.error()};
    return guarded("could not load the offline transcription model: ", [&] { return engine_->load(*bytes); });
  }();
  if (!created) return Error{created.error()};
  // An engine can refuse the bytes with a null pointer instead of an exception; guarded lets that
  // through, so it becomes an error here.
  if (!*created) return Error{"could not load the offline transcription model: Failed to create a new whisper context."};

  auto guard = model_mu_.lock();
  if (guard.poisoned()) return Error{poisoned_to_string(guard)};
  // Another caller may have filled the slot during this load. That model stays, and this caller
  // goes on with its own, which is freed when its last holder lets go.
  if (!model_) model_ = *created;
  return *created;
}

Expected<OfflineWhisperStatus> OfflineWhisper::status(const ModelPathResolver& model_path) {
  auto path = model_path();
  if (!path) return Error{path.error()};
  OfflineWhisperStatus s;
  {
    auto guard = model_mu_.lock();
    // A poisoned slot counts as not loaded; status doesn't fail because of it.
    s.loaded = !guard.poisoned() && model_ != nullptr;
  }
  s.available = names_regular_file(*path);
  s.model_path = path_text(*path);
  return s;
}

Expected<OfflineTranscript> OfflineWhisper::transcribe(const std::shared_ptr<EngineModel>& model,
                                                       std::span<const float> samples, const std::string& language,
                                                       const std::optional<std::string>& prompt) {
  auto guard = run_lock_.lock();
  if (guard.poisoned()) return Error{poisoned_to_string(guard)};

  const RecognitionParams params{language, prompt, thread_count(std::thread::hardware_concurrency())};
  // Declared after the guard, so the state is freed before the lock is released.
  auto run = guarded("could not create a transcription state: ", [&] { return engine_->new_run(model); });
  if (!run) return Error{run.error()};
  if (!*run) return Error{"could not create a transcription state: Failed to create a new whisper context."};
  EngineRun& r = **run;

  // Checked after the state is made, so a failure to make one is reported ahead of empty input.
  if (samples.empty()) return Error{"offline transcription failed: Input sample buffer was empty."};
  if (samples.size() > kMaxSamples) {
    return Error{"offline transcription failed: the audio is longer than " + std::to_string(kMaxSamples) + " samples"};
  }
  auto rc = guarded("offline transcription failed: ", [&] { return r.full(params, samples); });
  if (!rc) return Error{rc.error()};
  if (*rc != 0) {
    return Error{"offline transcription failed: Generic whisper error. Varies depending on the function. Error code: " +
                 std::to_string(*rc)};
  }

  OfflineTranscript transcript;
  // From here on the engine calls aren't wrapped in guarded: an exception leaves with the run lock
  // held and poisons it, so later recognitions fail too.
  const int count = r.segment_count();
  for (int i = 0; i < count; ++i) {
    auto text = clean_segment_text(r.segment_text(i));
    if (!text) continue;
    if (!transcript.text.empty()) transcript.text += ' ';
    transcript.text += *text;
    // Engine times are hundredths of a second, so 35 becomes 0.35. The text is moved out last,
    // after it was appended above.
    transcript.segments.push_back(OfflineSegment{static_cast<double>(r.segment_t0(i)) / 100.0,
                                                 static_cast<double>(r.segment_t1(i)) / 100.0, std::move(*text)});
  }
  // Taken from the sample count, not from the segments: 48001 samples at 16000 a second give
  // 3.0000625.
  transcript.duration_seconds = static_cast<double>(samples.size()) / static_cast<double>(kTargetRate);
  return transcript;
}

Expected<OfflineTranscript> transcribe_wav(OfflineWhisper& whisper, const ModelPathResolver& model_path, base::Bytes wav,
                                           const std::string& language, const std::optional<std::string>& prompt) {
  auto samples = decode_wav(wav);
  base::Bytes().swap(wav);  // the body is no longer needed; an hour of audio is 100+ MB
  if (!samples) return Error{samples.error()};
  auto model = whisper.ensure_loaded(model_path);
  if (!model) return Error{model.error()};
  return whisper.transcribe(*model, *samples, language, prompt);
}

}  // namespace offline_whisper
