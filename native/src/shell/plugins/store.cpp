// store: key-value files in the app's data folder ("quorbel-desktop.json" holds the settings).
// One instance per file serves both windows, so a change made in one window is never lost to a
// stale copy held by the other. With automatic saving (the default), a change answers once it is
// on disk, so a failed write reaches the caller; everything is written again before the app ends.
#include <glib.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "shell/files/store_file.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/support.h"

namespace shell::plugins {
namespace {
namespace fs = std::filesystem;

// A store is named by a plain file name in the app's data folder, never by a path.
Expected<std::string> store_name(const Invoke& call) {
  auto name = string_arg(call, "path");
  if (!name) return name;
  const std::string& n = *name;
  bool ok = !n.empty() && n.size() <= 128 && n.front() != '.' && n.size() > 5 && n.ends_with(".json");
  for (char c : n) ok = ok && (g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_');
  if (!ok) return Error{"invalid store name \"" + n + "\": use a plain file name ending in .json"};
  return name;
}

class StorePlugin final : public Plugin {
 public:
  std::string_view name() const override { return "store"; }

  bool handle(const std::string& cmd, Invoke& call, ShellHost& host) override {
    static const std::set<std::string> known{"load", "get", "has", "keys", "values", "entries", "length",
                                             "set", "delete", "clear", "reset", "save"};
    if (!known.count(cmd)) {
      call.responder.reject("plugin:store|" + cmd + " is not available in this app");
      return true;
    }
    auto name = store_name(call);
    if (!name) {
      call.responder.reject(name.error());
      return true;
    }
    // The settings file is small: it is read on first use, here, so that the changes that
    // follow apply in the order the page sent them.
    auto entry = open(*name, host.app());
    if (!entry) {
      call.responder.reject(entry.error());
      return true;
    }
    StoreFile& store = *(*entry)->file;
    const Responder& r = call.responder;

    if (cmd == "load") {
      if (auto wrong = wrong_type(call, {{"autoSave", ArgType::boolean}})) {
        r.reject(*wrong);
        return true;
      }
      if (const Json* autosave = option(call, "autoSave"); autosave && autosave->is_boolean()) {
        (*entry)->autosave = autosave->get<bool>();
      }
      r.resolve(nullptr);
    } else if (cmd == "get") {
      auto key = string_arg(call, "key");
      if (!key) return reject(r, key.error());
      auto value = store.get(*key);
      r.resolve(value ? Json{{"exists", true}, {"value", *value}} : Json{{"exists", false}, {"value", nullptr}});
    } else if (cmd == "has") {
      auto key = string_arg(call, "key");
      if (!key) return reject(r, key.error());
      r.resolve(store.has(*key));
    } else if (cmd == "keys") {
      r.resolve(store.keys());
    } else if (cmd == "values") {
      r.resolve(store.values());
    } else if (cmd == "entries") {
      r.resolve(store.entries());
    } else if (cmd == "length") {
      r.resolve(store.size());
    } else if (cmd == "save") {
      write(host.app(), *entry, 0, r);
    } else {
      std::uint64_t generation;
      Json result = nullptr;
      if (cmd == "set") {
        auto key = string_arg(call, "key");
        if (!key) return reject(r, key.error());
        auto value = call.arg("value");
        if (!value) return reject(r, value.error());
        generation = store.set(*key, *value);
      } else if (cmd == "delete") {
        auto key = string_arg(call, "key");
        if (!key) return reject(r, key.error());
        bool existed = false;
        generation = store.erase(*key, &existed);
        result = existed;
      } else {
        generation = store.clear();
      }
      if ((*entry)->autosave) {
        write(host.app(), *entry, generation, r, std::move(result));
      } else {
        r.resolve(std::move(result));
      }
    }
    return true;
  }

  void on_exit() override {
    std::lock_guard lock(mu_);
    for (auto& [path, entry] : stores_) {
      if (auto r = entry->file->save(); !r) std::fprintf(stderr, "[store] could not save before exit: %s\n", r.error().c_str());
    }
  }

 private:
  struct Entry {
    std::shared_ptr<StoreFile> file;
    bool autosave = true;
  };

  static bool reject(const Responder& r, const std::string& text) {
    r.reject(text);
    return true;
  }

  Expected<std::shared_ptr<Entry>> open(const std::string& name, const AppHandle& app) {
    auto dir = app.path().app_data_dir();
    if (!dir) return Error{"cannot find the app's data folder: " + dir.error()};
    const fs::path path = *dir / name;
    std::lock_guard lock(mu_);
    if (auto it = stores_.find(path); it != stores_.end()) return it->second;
    auto file = StoreFile::open(path);
    if (!file) return Error{file.error()};
    auto entry = std::make_shared<Entry>();
    entry->file = std::move(*file);
    stores_.emplace(path, entry);
    return entry;
  }

  static void write(const AppHandle& app, std::shared_ptr<Entry> entry, std::uint64_t generation, Responder r,
                    Json result = nullptr) {
    answer_from_blocking(app, std::move(r), [entry, generation, result = std::move(result)]() -> Answer {
      if (auto saved = entry->file->save(generation); !saved) {
        std::fprintf(stderr, "[store] could not save %s: %s\n", entry->file->path().filename().c_str(),
                     saved.error().c_str());
        return Error{saved.error()};
      }
      return Payload(result);
    });
  }

  std::mutex mu_;
  std::map<fs::path, std::shared_ptr<Entry>> stores_;
};

}  // namespace

std::unique_ptr<Plugin> store() { return std::make_unique<StorePlugin>(); }

}  // namespace shell::plugins
