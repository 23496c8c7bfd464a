#include "interface/lifecycle.h"

#include <optional>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "common/data_dir_names.h"
#include "common/log.h"
#include "common/no_throw.h"
#include "file_protection/file_protection.h"
#include "file_protection/pending_scan_entries.h"
#include "interface/host_args.h"
#include "platform/directory_security.h"
#include "platform/path.h"
#include "scanner/active_scans.h"
#include "scanner/pending_scans.h"
#include "web_protection/skelder_library.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;

// A path whose status cannot be read counts as missing.
fs::file_type StatusOf(const fs::path& path) {
  boost::system::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return fs::file_not_found;
  return status.type();
}

}  // namespace

int32_t CreateEngine(const char* data_dir, std::size_t data_dir_length, const char* library_dir,
                     std::size_t library_dir_length) {
  if (EngineInstance) return kInstanceExists;

  std::optional<fs::path> data_arg = DirectoryArgument(data_dir, data_dir_length);
  std::optional<fs::path> library_arg = DirectoryArgument(library_dir, library_dir_length);
  if (!data_arg || !library_arg) return kBadArgument;  // before anything is made
  fs::path data = std::move(*data_arg);
  fs::path library = std::move(*library_arg);

  if (data.empty()) return kBadArgument;
  const fs::file_type data_type = StatusOf(data);
  if (data_type != fs::file_not_found && data_type != fs::directory_file) return kBadArgument;

  boost::system::error_code ignored;
  fs::create_directory(data, ignored);  // one level only; the parent is not made

  if (library.empty() || StatusOf(library) != fs::directory_file) return kBadArgument;

  const fs::path protected_dir = data / kProtectedDirName;
  fs::create_directory(protected_dir, ignored);
  if (!platform::RestrictDirectoryToOwner(protected_dir)) return kFailed;

  EngineInstance = std::make_unique<Engine>(std::move(data), std::move(library));
  return kOk;
}

int32_t DestroyEngine() {
  if (!EngineInstance) return kNoInstance;
  EndFileProtection(*EngineInstance);
  std::unique_ptr<Engine> engine = std::move(EngineInstance);
  engine.reset();
  return kOk;
}

void EndFileProtection(Engine& engine) noexcept {
  FileProtection* object = engine.GetFileProtection();
  if (object == nullptr) return;
  object->Stop();
  engine.DisableFileProtection();
}

void OnLibraryLoad() noexcept { platform::InstallUtf8PathLocale(); }

void OnLibraryUnload() noexcept {
  // 1. The instance, as by HvDestroy's destruction of the engine, while the
  //    web-protection engine's entry points are still available; then the
  //    file-protection object's owner reference, without a stop.
  NoThrow([] {
    std::unique_ptr<Engine> engine;
    {
      MutexLock lock(&ApiMutex);
      engine = std::move(EngineInstance);
    }
    engine.reset();
    FileProtection::DestroyInstance();
  });
  // 2. The web-protection engine's entry-point table (its libraries stay).
  ReleaseSkelderLibrary();
  // 3. The log callback.
  SetLogReceiver(nullptr);
  // 4. The global maps of scans and pending entries. Waiting file events see
  //    their promises broken.
  NoThrow([] {
    ActiveScans::Instance().Destroy();
    PendingScanEntries::Instance().Destroy();
    PendingScans::Instance().Destroy();
  });
  // Last, the path conversion goes back to what it was before the load.
  platform::RestorePathLocale();
}

}  // namespace halvern
