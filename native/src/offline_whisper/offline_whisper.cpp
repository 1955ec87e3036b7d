#include "offline_whisper/offline_whisper.h"

namespace offline_whisper {

shell::Expected<shell::Json> status(const shell::AppHandle&, OfflineWhisper&) {
  return shell::Json{{"available", false}, {"loaded", false}, {"model_path", ""}};
}

shell::Expected<void> warmup_task(const shell::AppHandle&, std::shared_ptr<OfflineWhisper>) {
  return shell::Error{"could not resolve the bundled model path: the recogniser is not built yet"};
}

shell::Expected<shell::Json> transcribe_task(const shell::AppHandle&, std::shared_ptr<OfflineWhisper>, shell::Bytes,
                                             std::string, std::optional<std::string>) {
  return shell::Error{"could not resolve the bundled model path: the recogniser is not built yet"};
}

}  // namespace offline_whisper
