/*
 * Builds folder paths from environment variables and GLib's user directories, then appends the
 * app's own parts. The environment is read again on each call, and nothing here creates a folder
 * or checks that it exists. When a base cannot be resolved, its Error passes up unchanged through
 * the methods built on it.
 */
#include "shell/core/paths.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace shell {
namespace fs = std::filesystem;

namespace {

Expected<fs::path> env_dir(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  // A relative or empty value is treated as unset: with HOME=/home/a, XDG_DATA_HOME=data still
  // gives /home/a/.local/share.
  if (v && *v == '/') return fs::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return Error{std::string("the home folder is unknown (HOME is not set), so ") + var + " cannot be resolved"};
  return fs::path(home) / fallback_under_home;
}

// XDG user directories ("Downloads" and the like). GLib reads user-dirs.dirs; it answers the
// home folder itself when no such folder is configured, and then the usual name is used.
Expected<fs::path> user_dir(GUserDirectory which, const char* fallback) {
  auto home = env_dir("HOME", "");
  if (!home) return home;
  // GLib owns this string, so it is copied into a path and not freed.
  const char* dir = g_get_user_special_dir(which);
  if (dir && *dir == '/' && fs::path(dir) != *home) return fs::path(dir);
  return *home / fallback;
}

}  // namespace

Expected<fs::path> PathResolver::home_dir() const {
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return Error{"the home folder is unknown (HOME is not set)"};
  return fs::path(home);
}

Expected<fs::path> PathResolver::app_data_dir() const {
  auto base = env_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / identifier_;
}

Expected<fs::path> PathResolver::app_local_data_dir() const {
  auto base = app_data_dir();
  if (!base) return base;
  return *base / "local";
}

Expected<fs::path> PathResolver::app_log_dir() const {
  auto base = env_dir("XDG_STATE_HOME", ".local/state");
  if (!base) return base;
  return *base / identifier_ / "logs";
}

Expected<fs::path> PathResolver::resource_dir() const {
  // Unlike the XDG variables, this one may be relative.
  if (const char* v = std::getenv("VEVURIVIRU_RESOURCE_DIR"); v && *v) return fs::path(v);
  std::error_code ec;
  // /proc/self/exe links to the running binary, so the result depends on neither the working
  // directory nor PATH; the error_code form reports a failure without throwing.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{"cannot find the executable: " + ec.message()};
  return exe.parent_path();
}

Expected<fs::path> PathResolver::download_dir() const { return user_dir(G_USER_DIRECTORY_DOWNLOAD, "Downloads"); }
Expected<fs::path> PathResolver::desktop_dir() const { return user_dir(G_USER_DIRECTORY_DESKTOP, "Desktop"); }
Expected<fs::path> PathResolver::document_dir() const { return user_dir(G_USER_DIRECTORY_DOCUMENTS, "Documents"); }
Expected<fs::path> PathResolver::audio_dir() const { return user_dir(G_USER_DIRECTORY_MUSIC, "Music"); }

}  // namespace shell
