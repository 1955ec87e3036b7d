// updater: asks the update server whether a newer version exists and downloads it, both
// verified against the minisign key built into the program. Without a key every update is
// refused: an update nobody can verify is never offered. Installing is not built on Linux, where
// the system's package manager installs programs.
#include <libsoup/soup.h>

#include <cstdio>
#include <map>
#include <memory>

#include "shell/desktop/minisign.h"
#include "shell/desktop/update.h"
#include "shell/plugins/desktop.h"

namespace shell::plugins {
namespace {

// Limits how long a single socket operation may stall, not the whole transfer, so a large download
// may take longer as long as data keeps coming.
constexpr guint kTimeoutSeconds = 30;
constexpr std::size_t kMaxManifest = 1 << 20;
// 1 GiB, tested against the announced length and again against the bytes that really arrive. The
// data is collected in memory, so this also bounds the memory of one download.
constexpr std::size_t kMaxDownload = std::size_t{1} << 30;
constexpr const char* kNoInstall =
    "installing updates is not supported on Linux: install the new version with the system's package manager";

// Shared between the table of offers and a running download, so the job can go on using it without
// looking it up again.
struct PendingUpdate {
  desktop::UpdateInfo info;
  desktop::MinisignSignature signature;
  // Whether the last download's signature checked out. The data is not kept: nothing on Linux
  // installs it (the package manager does), so holding it would only cost memory.
  bool verified = false;
  // Set while a job runs, to refuse a second one for the same update. Each way a job can end has
  // to clear it, or the update could not be tried again.
  bool downloading = false;
};

// Called by both check and download before any request is made, so without a usable key nothing is
// fetched. A missing key and a malformed one get different messages.
Expected<desktop::MinisignKey> configured_key(const ShellHost& host) {
  const std::string& text = host.config().updater.pubkey;
  if (text.empty()) return Error{"updates are refused: this build has no key to verify them with"};
  auto key = desktop::parse_minisign_key(text);
  if (!key) return Error{"updates are refused: the built-in update key is not usable: " + key.error()};
  return key;
}

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  ~UpdaterPlugin() override {
    if (session_) g_object_unref(session_);
  }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    if (cmd == "check") {
      check(call, host);
    } else if (cmd == "download") {
      download(call, host);
    } else if (cmd == "install" || cmd == "download_and_install") {
      call.responder.reject(kNoInstall);
    } else {
      return false;
    }
    return true;
  }

 private:
  // Made on first use and then shared by checks and downloads. The property list is variadic, so
  // it needs the closing nullptr.
  SoupSession* session(const ShellHost& host) {
    if (!session_) {
      const std::string agent = host.config().identity.product_name + "/" + host.config().identity.version;
      session_ = soup_session_new_with_options("timeout", kTimeoutSeconds, "idle-timeout", kTimeoutSeconds,
                                               "user-agent", agent.c_str(), nullptr);
    }
    return session_;
  }

  // Has a single owner at any time. A unique_ptr holds it between steps; during a GLib operation
  // it is released into the callback's data pointer, and the callback takes it back first thing.
  struct CheckJob {
    // Borrowed, like the host below: both must outlive the check.
    UpdaterPlugin* plugin;
    const ShellHost* host;
    desktop::MinisignKey key;
    std::vector<std::string> urls;
    std::size_t next = 0;
    // Holds the latest failure only, so when all endpoints fail the page learns about the last one
    // tried.
    std::string last_error;
    Responder responder;
    SoupMessage* msg = nullptr;
    GInputStream* stream = nullptr;
    // One byte more than a manifest may have: a full buffer means the answer is too large.
    std::string body;
    // next_endpoint sets both pointers to null when it drops them, so nothing is released twice
    // here.
    ~CheckJob() {
      if (stream) g_object_unref(stream);
      if (msg) g_object_unref(msg);
    }
  };

  void check(Invoke& call, ShellHost& host) {
    auto key = configured_key(host);
    if (!key) return call.responder.reject(key.error());
    auto job = std::make_unique<CheckJob>();
    job->plugin = this;
    job->host = &host;
    job->key = *key;
    job->responder = call.responder;
    for (const auto& e : host.config().updater.endpoints) {
      job->urls.push_back(desktop::fill_endpoint(e, desktop::update_target(), desktop::update_arch(), host.config().identity.version));
    }
    // Without this test try_next would end at once and report a failure with no reason.
    if (job->urls.empty()) return call.responder.reject("could not check for updates: no update server is configured");
    try_next(std::move(job));
  }

  // Tries the endpoints in order until one answers.
  static void try_next(std::unique_ptr<CheckJob> job) {
    if (job->next >= job->urls.size()) {
      job->responder.reject("could not check for updates: " + job->last_error);
      return;
    }
    const std::string& url = job->urls[job->next++];
    SoupMessage* msg = soup_message_new("GET", url.c_str());
    if (!msg) {
      job->last_error = "the update address is not a URL: " + url;
      // Calls itself only for addresses that cannot be parsed, so the depth is limited by the
      // number of endpoints.
      return try_next(std::move(job));
    }
    soup_message_headers_append(soup_message_get_request_headers(msg), "Accept", "application/json");
    job->msg = msg;
    // From here the pending request owns the job. The raw pointer is needed because the job's
    // fields are still read for the call after the unique_ptr has let go.
    CheckJob* raw = job.release();
    soup_session_send_async(raw->plugin->session(*raw->host), msg, G_PRIORITY_DEFAULT, nullptr, &UpdaterPlugin::on_answered,
                            raw);
  }

  // Drops this endpoint's answer (its connection closes unread) and tries the next endpoint.
  static void next_endpoint(std::unique_ptr<CheckJob> job, std::string why) {
    job->last_error = std::move(why);
    // Both must be empty before the next attempt, which stores its own message and stream in the
    // same fields.
    g_clear_object(&job->stream);
    g_clear_object(&job->msg);
    try_next(std::move(job));
  }

  static void on_answered(GObject* source, GAsyncResult* res, gpointer data) {
    // Taking ownership first means that every return below frees the job, or hands it on by moving
    // it.
    std::unique_ptr<CheckJob> job(static_cast<CheckJob*>(data));
    GError* err = nullptr;
    job->stream = soup_session_send_finish(SOUP_SESSION(source), res, &err);
    if (!job->stream) {
      std::string why = err ? err->message : "no answer";
      if (err) g_error_free(err);
      return next_endpoint(std::move(job), why);
    }
    const guint status = soup_message_get_status(job->msg);
    // This ends the search: the remaining endpoints are not asked. Any status other than this and
    // 200, such as 404 or 500, moves on to the next one.
    if (status == SOUP_STATUS_NO_CONTENT) return job->responder.resolve(nullptr);  // nothing newer
    if (status != SOUP_STATUS_OK) return next_endpoint(std::move(job), "the update server answered " + std::to_string(status));
    // The answer is read into a buffer of fixed size: a server that sends more than a manifest
    // may hold is cut off there, never read to its end.
    job->body.resize(kMaxManifest + 1);
    CheckJob* raw = job.release();
    // Reads until the buffer is full or the answer ends. GLib writes straight into `body`, so the
    // string must not be resized or freed until the callback.
    g_input_stream_read_all_async(raw->stream, raw->body.data(), raw->body.size(), G_PRIORITY_DEFAULT, nullptr,
                                  &UpdaterPlugin::on_manifest_read, raw);
  }

  static void on_manifest_read(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<CheckJob> job(static_cast<CheckJob*>(data));
    GError* err = nullptr;
    gsize read = 0;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), res, &read, &err)) {
      std::string why = err ? err->message : "the answer could not be read";
      if (err) g_error_free(err);
      return next_endpoint(std::move(job), why);
    }
    g_clear_object(&job->stream);
    g_clear_object(&job->msg);
    // The buffer has 1,048,577 bytes: a count of 1,048,576 is still accepted, and one more is
    // refused. Too large an answer ends the check, it does not go to the next endpoint.
    if (read > kMaxManifest) return job->responder.reject("could not check for updates: the answer is too large");
    // Cuts off the zero bytes that the resize filled in, which the parser would otherwise see
    // after the JSON.
    job->body.resize(read);
    job->plugin->accept_manifest(*job, job->body);
  }

  // The steps run from cheap to binding, and an offer is stored only after all of them. A refusal
  // here is final for this check, even if other endpoints are left.
  void accept_manifest(CheckJob& job, const std::string& payload) {
    const auto& id = job.host->config().identity;
    auto parsed = desktop::parse_update_manifest(payload, desktop::update_target(), desktop::update_arch(), id.version);
    if (!parsed) return job.responder.reject("could not check for updates: " + parsed.error());
    // The result has two layers: an error above, or a manifest that offers nothing for this
    // program, which is answered with null as for 204.
    if (!*parsed) return job.responder.resolve(nullptr);
    desktop::UpdateInfo& info = **parsed;
    // Only an update signed with our key is offered; the data itself is checked on download.
    auto sig = desktop::parse_minisign_signature(info.signature);
    if (!sig) return job.responder.reject("the update is refused: its signature is unusable: " + sig.error());
    // Tested before the cryptographic check, so a download signed with another key gets a message
    // that names that key and not a general failure.
    if (sig->key_id != job.key.key_id) {
      return job.responder.reject("the update is refused: it was signed with key " + desktop::key_id_hex(sig->key_id) +
                                  ", not with this program's update key");
    }
    // The signed comment ties the signature to one version: an old, validly signed download
    // offered as a newer version is refused before anything is fetched.
    if (auto comment = desktop::minisign_verify_comment(job.key, *sig); !comment) {
      return job.responder.reject("the update is refused: " + comment.error());
    }
    if (!desktop::comment_names_version(sig->trusted_comment, info.version)) {
      return job.responder.reject("the update is refused: its signature is for \"" + sig->trusted_comment +
                                  "\", not for version " + info.version);
    }
    if (auto url = desktop::check_download_url(info.url, job.host->config().updater.allow_loopback_http); !url) {
      return job.responder.reject("the update is refused: " + url.error());
    }
    auto pending = std::make_shared<PendingUpdate>();
    // The signature and the info are moved out, so the answer below reads the stored copy; `info`
    // refers to a value that is empty by then.
    pending->signature = std::move(*sig);
    pending->info = std::move(info);
    const std::uint32_t rid = next_rid_++;
    // The entry stays after a download, so the page can repeat one that failed with the same id.
    updates_[rid] = pending;
    const auto& i = pending->info;
    // An empty date or empty notes are sent as null, so the page can tell that the manifest gave
    // none.
    job.responder.resolve(Json{{"rid", rid},
                               {"currentVersion", id.version},
                               {"version", i.version},
                               {"date", i.pub_date.empty() ? Json() : Json(i.pub_date)},
                               {"body", i.notes.empty() ? Json() : Json(i.notes)},
                               {"rawJson", i.raw}});
  }

  // Passed along like CheckJob while the network is busy. For the signature check it becomes
  // shared, because the worker and the closing step on the GTK thread both need it.
  struct DownloadJob {
    std::shared_ptr<PendingUpdate> update;
    desktop::MinisignKey key;
    Channel events;
    Responder responder;
    AppHandle app;
    ShellHost* host = nullptr;  // lives as long as the program
    SoupMessage* msg = nullptr;
    GInputStream* stream = nullptr;
    Bytes data;
    ~DownloadJob() {
      if (stream) g_object_unref(stream);
      if (msg) g_object_unref(msg);
    }
  };

  void download(Invoke& call, ShellHost& host) {
    auto key = configured_key(host);
    if (!key) return call.responder.reject(key.error());
    const Json* a = call.json();
    // Arguments that are no object, or have no "rid", give null, which falls through to the same
    // refusal as an unknown id.
    const Json rid = a && a->is_object() && a->contains("rid") ? (*a)["rid"] : Json();
    auto it = rid.is_number_unsigned() ? updates_.find(rid.get<std::uint32_t>()) : updates_.end();
    if (it == updates_.end()) return call.responder.reject("no such update: check for updates first");
    if (it->second->downloading) return call.responder.reject("this update is being downloaded already");
    auto job = std::make_unique<DownloadJob>();
    job->update = it->second;
    job->key = *key;
    job->responder = call.responder;
    job->app = host.app();
    job->host = &host;
    // `a` cannot be null here: an id was found in it above. Progress events are optional, and a
    // channel that cannot be read refuses the call.
    if (a->contains("onEvent")) {
      auto ch = call.channel_arg("onEvent");
      if (!ch) return call.responder.reject(ch.error());
      job->events = *ch;
    }
    job->msg = soup_message_new("GET", job->update->info.url.c_str());
    if (!job->msg) return call.responder.reject("could not download the update: the download address is not a URL");
    // Set only after the last refusal in this method; set earlier, an early return would leave the
    // update marked busy for good.
    job->update->downloading = true;
    // A new attempt takes back the result of an earlier one until its own signature has been
    // checked.
    job->update->verified = false;
    DownloadJob* raw = job.release();
    soup_session_send_async(session(host), raw->msg, G_PRIORITY_DEFAULT, nullptr, &UpdaterPlugin::on_download_started, raw);
  }

  // Used for network and size failures. Clearing the mark allows another attempt, and the job's
  // end lets go of the connection and of the data received so far.
  static void fail(std::unique_ptr<DownloadJob> job, const std::string& text) {
    job->update->downloading = false;
    job->responder.reject("could not download the update: " + text);
  }

  static void on_download_started(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(data));
    GError* err = nullptr;
    job->stream = soup_session_send_finish(SOUP_SESSION(source), res, &err);
    if (!job->stream) {
      std::string text = err ? err->message : "no answer";
      if (err) g_error_free(err);
      return fail(std::move(job), text);
    }
    const guint status = soup_message_get_status(job->msg);
    if (status != SOUP_STATUS_OK) return fail(std::move(job), "the server answered " + std::to_string(status));
    const goffset length = soup_message_headers_get_content_length(soup_message_get_response_headers(job->msg));
    // Saves a transfer that is announced as too large. The length may be missing, so the count in
    // on_read is what really holds the limit.
    if (length > 0 && static_cast<std::uint64_t>(length) > kMaxDownload) return fail(std::move(job), "the update is too large");
    // Sent once, ahead of the first Progress event. An unknown length goes out as null, not 0, so
    // the page does not work out a share of nothing.
    job->events.send(Json{{"event", "Started"}, {"data", {{"contentLength", length > 0 ? Json(length) : Json()}}}});
    read_more(std::move(job));
  }

  static void read_more(std::unique_ptr<DownloadJob> job) {
    DownloadJob* raw = job.release();
    // Asks for at most 256 KiB, and only one read is open at a time, so chunks are added in order.
    g_input_stream_read_bytes_async(raw->stream, 256 * 1024, G_PRIORITY_DEFAULT, nullptr, &UpdaterPlugin::on_read, raw);
  }

  static void on_read(GObject* source, GAsyncResult* res, gpointer data) {
    std::unique_ptr<DownloadJob> job(static_cast<DownloadJob*>(data));
    GError* err = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
    // No object means an error, while an empty one means the end of the data. They must be told
    // apart, or a broken connection would pass for a complete file.
    if (!chunk) {
      std::string text = err ? err->message : "read failed";
      if (err) g_error_free(err);
      return fail(std::move(job), text);
    }
    gsize size = 0;
    const auto* bytes = static_cast<const std::uint8_t*>(g_bytes_get_data(chunk, &size));
    if (size > 0) {
      // Tested before the bytes are added, so `data` stays within the limit.
      if (job->data.size() + size > kMaxDownload) {
        g_bytes_unref(chunk);
        return fail(std::move(job), "the update is too large");
      }
      // Copies the bytes, so the chunk can be released right after. `size` is kept because it is
      // still needed then.
      job->data.insert(job->data.end(), bytes, bytes + size);
    }
    g_bytes_unref(chunk);
    if (size > 0) {
      job->events.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", size}}}});
      return read_more(std::move(job));
    }
    // Whole: check the signature away from the GTK thread (hashing a large file takes a while).
    // The network objects belong to this thread and are let go here.
    g_clear_object(&job->stream);
    g_clear_object(&job->msg);
    // Copied out first because the next statement moves the job away.
    AppHandle app = job->app;
    app.runtime().spawn(verify(std::shared_ptr<DownloadJob>(std::move(job))));
  }

  // The pointer is taken by value so that the coroutine's frame keeps the job alive while it waits
  // for the worker.
  static Task verify(std::shared_ptr<DownloadJob> job) {
    auto work = job->app.runtime().blocking(
        [job] { return desktop::minisign_verify(job->key, job->update->signature, job->data); });
    auto result = co_await work;
    std::string error;
    // Two layers again: the work itself may fail to run, or it may run and find a bad signature.
    // Both leave a text in `error`, so both end in a refusal.
    if (!result) {
      error = result.error();
    } else if (!result->ok()) {
      error = result->error();
    }
    // The pending update is the GTK thread's; hand the outcome back there.
    auto done = [job, error]() {
      // Cleared for both outcomes, so a refused file can be fetched again.
      job->update->downloading = false;
      if (!error.empty()) {
        job->responder.reject("the downloaded update is refused: its signature does not verify: " + error);
        return;
      }
      job->update->verified = true;
      // Frees up to 1 GiB now instead of waiting for the last holder of the job to let go.
      job->data = {};
      // Sent only after the signature has held, and before the command resolves, so the page sees
      // the events complete first.
      job->events.send(Json{{"event", "Finished"}});
      job->responder.resolve(nullptr);
    };
    job->host->run_on_main(std::move(done));
  }

  SoupSession* session_ = nullptr;
  std::uint32_t next_rid_ = 1;
  // Touched only on the GTK thread: the worker reaches its update through the job, not through
  // this table.
  std::map<std::uint32_t, std::shared_ptr<PendingUpdate>> updates_;
};

}  // namespace

std::unique_ptr<Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace shell::plugins
