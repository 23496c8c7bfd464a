#include "web_protection/skelder_library.h"

#include <optional>

#include "platform/never_destroyed.h"

namespace halvern {
namespace {

// The loaded table, released only by ReleaseSkelderLibrary, so that the
// release follows the unload steps rather than the order of static
// destruction.
constinit NeverDestroyed<std::optional<SkelderLibrary>> loaded;

}  // namespace

const std::array<const char*, 6> kSkelderFiles = {
    "TolmDivert10.dll", "pellix.dll", "sqlite3.dll", "quendlewebprotectionapp.dll",
    "adquell.dll",      "libskelder.dll"};

void LoadModule(platform::ModuleHandle& handle, const boost::filesystem::path& library_dir,
                const char* file_name) {
  handle = nullptr;
  uint32_t error = 0;
  platform::ModuleHandle module = platform::OpenModule(library_dir / file_name, error);
  if (module == nullptr) {
    throw std::runtime_error(fmt::format("Failed to load library {} error: {}", file_name, error));
  }
  handle = module;
}

SkelderLibrary::SkelderLibrary(const boost::filesystem::path& library_dir) {
  for (std::size_t i = 0; i < kSkelderFiles.size(); ++i) {
    LoadModule(modules[i], library_dir, kSkelderFiles[i]);
  }
  platform::ModuleHandle engine = modules.back();
  ResolveSymbol(engine, init, "LibSkelder_Init");
  ResolveSymbol(engine, free, "LibSkelder_Free");
  ResolveSymbol(engine, set_reporter_callback_level, "LibSkelder_SetReporterCallbackLevel");
  ResolveSymbol(engine, set_endpoint, "LibSkelder_SetEndpoint");
  ResolveSymbol(engine, set_token, "LibSkelder_SetToken");
  ResolveSymbol(engine, set_vornet_driver, "LibSkelder_SetVornetDriver");
  ResolveSymbol(engine, start, "LibSkelder_Start");
  ResolveSymbol(engine, stop, "LibSkelder_Stop");
  ResolveSymbol(engine, exit, "LibSkelder_Exit");
}

void SkelderLibrary::Ensure(const boost::filesystem::path& library_dir) {
  if (!loaded.get()) loaded.get().emplace(library_dir);
}

const SkelderLibrary* LoadedSkelderLibrary() noexcept {
  return loaded.get() ? &*loaded.get() : nullptr;
}

void ReleaseSkelderLibrary() noexcept { loaded.get().reset(); }

}  // namespace halvern
