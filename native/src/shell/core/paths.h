// Where the app's folders are on this system: XDG base and user directories plus the app's
// identifier, and the resource folder beside the executable (VEVURIVIRU_RESOURCE_DIR overrides
// it, for tests and development runs).
#pragma once

#include <filesystem>
#include <string>

#include "shell/core/result.h"

namespace shell {

class PathResolver {
 public:
  explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}

  const std::string& identifier() const { return identifier_; }

  Expected<std::filesystem::path> home_dir() const;
  Expected<std::filesystem::path> app_data_dir() const;        // $XDG_DATA_HOME/<identifier>
  Expected<std::filesystem::path> app_local_data_dir() const;  // $XDG_DATA_HOME/<identifier>/local
  Expected<std::filesystem::path> app_log_dir() const;         // $XDG_STATE_HOME/<identifier>/logs
  Expected<std::filesystem::path> resource_dir() const;
  Expected<std::filesystem::path> download_dir() const;
  Expected<std::filesystem::path> desktop_dir() const;
  Expected<std::filesystem::path> document_dir() const;
  Expected<std::filesystem::path> audio_dir() const;

 private:
  std::string identifier_;
};

}  // namespace shell
