/*
 * Loads a JSON object from disk into memory, answers reads and changes from that copy, and writes
 * it back whole on request. Opening decides between loading the file, starting empty and moving a
 * bad file aside. A change raises a generation count under mu_, and save compares that count with
 * the last one written to tell whether the disk is behind. Nothing changed in memory reaches the
 * disk until save runs.
 */
#include "shell/files/store_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "shell/files/files.h"

namespace shell {
namespace fs = std::filesystem;

namespace {

constexpr mode_t kStoreMode = 0600;

// "<name>.unreadable-<UTC time>", with a counter when that name is taken.
fs::path aside_name(const fs::path& path) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  fs::path out = path;
  out += std::string(".unreadable-") + stamp;
  std::error_code ec;
  // A rename would replace a file already there, so the name must be free: after
  // "x.unreadable-<stamp>" come "-1", "-2" and so on. An error from exists counts as free and ends
  // the loop.
  for (int i = 1; fs::exists(out, ec); ++i) {
    out = path;
    out += std::string(".unreadable-") + stamp + "-" + std::to_string(i);
  }
  return out;
}

}  // namespace

Expected<std::shared_ptr<StoreFile>> StoreFile::open(const fs::path& path) {
  std::shared_ptr<StoreFile> store(new StoreFile(path));
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return Error{"cannot create the folder of " + path.string() + ": " + ec.message()};
  ::chmod(path.parent_path().c_str(), 0700);
  remove_stray_temporaries(path);

  std::string why;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return store;
    why = errno_text(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (std::ifstream in(path, std::ios::binary); !in) {
    why = errno_text(errno);
  } else {
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
      why = "read error";
    } else {
      // With exceptions turned off, bad text gives a discarded value instead of a throw. An empty
      // file ends up here too and counts as not valid JSON; "[1]" parses but is not an object.
      Json parsed = Json::parse(text.str(), nullptr, false);
      if (parsed.is_object()) {
        store->data_ = std::move(parsed);
        return store;
      }
      why = parsed.is_discarded() ? "not valid JSON" : "not a JSON object";
    }
  }
  // Unreadable: keep it for the user to look at, and start empty.
  const fs::path aside = aside_name(path);
  fs::rename(path, aside, ec);
  if (ec) {
    return Error{"cannot read " + path.string() + " (" + why + ") and cannot move it aside: " + ec.message()};
  }
  std::fprintf(stderr, "[store] %s could not be read (%s); moved it to %s and started with an empty store\n",
               path.filename().c_str(), why.c_str(), aside.filename().c_str());
  return store;
}

std::optional<Json> StoreFile::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return *it;
}

bool StoreFile::has(const std::string& key) const {
  std::lock_guard lock(mu_);
  return data_.contains(key);
}

Json StoreFile::keys() const {
  std::lock_guard lock(mu_);
  Json out = Json::array();
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(it.key());
  return out;
}

Json StoreFile::values() const {
  std::lock_guard lock(mu_);
  Json out = Json::array();
  for (const auto& v : data_) out.push_back(v);
  return out;
}

Json StoreFile::entries() const {
  std::lock_guard lock(mu_);
  Json out = Json::array();
  for (auto it = data_.begin(); it != data_.end(); ++it) out.push_back(Json::array({it.key(), it.value()}));
  return out;
}

std::size_t StoreFile::size() const {
  std::lock_guard lock(mu_);
  return data_.size();
}

std::uint64_t StoreFile::set(const std::string& key, Json value) {
  std::lock_guard lock(mu_);
  data_[key] = std::move(value);
  return ++generation_;
}

std::uint64_t StoreFile::erase(const std::string& key, bool* existed) {
  std::lock_guard lock(mu_);
  const bool found = data_.erase(key) > 0;
  if (existed) *existed = found;
  // Erasing a missing key makes no new generation, so it does not by itself make the store dirty.
  return found ? ++generation_ : generation_;
}

std::uint64_t StoreFile::clear() {
  std::lock_guard lock(mu_);
  data_ = Json::object();
  return ++generation_;
}

bool StoreFile::dirty() const {
  std::lock_guard lock(mu_);
  return generation_ != saved_.load();
}

Expected<void> StoreFile::save(std::uint64_t generation) {
  std::lock_guard write(write_mu_);
  std::string text;
  std::uint64_t snapshot;
  {
    // mu_ is held just long enough to turn the content into text, so readers and changes need not
    // wait for the disk.
    std::lock_guard lock(mu_);
    if (generation == 0) generation = generation_;
    // Callers that queued on write_mu_ may find their work done: after changes 1, 2 and 3, a
    // save(1) writes all three, and the waiting save(2) and save(3) return here.
    if (saved_.load() >= generation || generation_ == saved_.load()) return {};
    text = data_.dump(2, ' ', false, Json::error_handler_t::replace);
    snapshot = generation_;
  }
  text += '\n';
  auto r = write_file_atomic(path_, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                             kStoreMode, FileMode::Exact);
  if (!r) return r;
  // Records the generation that was written, not the current one: a change made during the write
  // must still count as dirty. A failed write leaves saved_ alone, so a later save tries again.
  saved_ = snapshot;
  return {};
}

}  // namespace shell
