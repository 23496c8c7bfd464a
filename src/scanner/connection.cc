// The connection to the engine: open, close, module switches, token, URL,
// upload and the machine-learning model.
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "common/log.h"
#include "common/result_codes.h"
#include "drovix.h"
#include "platform/path.h"
#include "scanner/active_scans.h"
#include "scanner/scanner.h"

namespace halvern {

// Zero or below means not open. ActiveScans::BeginStart reads it too and refuses a start unless it
// is positive, so a failed AV_Init leaves starts refused and a later Init possible.
std::atomic<int32_t> ScannerHandle{0};
std::atomic<uint8_t> TokenErrorLatch{0};

namespace {

constexpr const char* kHashModule = "hash";
constexpr const char* kExtensionModule = "extensionscan";
constexpr const char* kModelModule = "quickscan";
constexpr int32_t kTrustLevel = 2;

extern "C" void EngineLogCallback(int32_t level, const char* message) {
  Scanner::OnEngineLog(level, message);
}

int32_t Handle() { return ScannerHandle.load(); }

}  // namespace

int32_t Scanner::Init(const EngineSettings& settings, std::shared_ptr<ScanOutcomeHandler> handler) {
  if (Handle() > 0) return kScannerAlreadyOpen;
  // The handler has to be in place before a positive handle is stored, since from then on
  // BeginStart accepts starts and their outcomes go to it.
  ActiveScans::Instance().Open(std::move(handler));
  // Set before AV_Init, so that messages logged while the engine opens are not lost.
  AV_SetLogger(&EngineLogCallback);
  ScannerHandle.store(AV_Init());
  const int32_t handle = Handle();
  if (handle < 1) {
    ActiveScans::Instance().DropHandler();
    return kEngineNotOpened;
  }
  AV_EnableScanner(handle, kHashModule);
  AV_EnableScanner(handle, kExtensionModule);
  AV_SetToken(handle, settings.api_token.c_str());
  AV_SetAPIBaseURL(handle, settings.api_url.c_str());
  AV_DisableScanner(handle, kModelModule);
  AV_EnableScannerUpload(handle, 0);
  return kOk;
}

int32_t Scanner::Shutdown() {
  const int32_t handle = Handle();
  if (handle < 1) return kScannerClosed;
  std::shared_ptr<ScanOutcomeHandler> handler;
  // Needs the engine still open, because it calls AV_Cancel_ScanEx for each registered scan. New
  // starts stay refused afterwards until the next Open.
  std::vector<Delivery> strays = ActiveScans::Instance().CancelAll(handle, &handler);
  // Strays carry no promise; they are read only for their token errors, and outside the
  // ActiveScans mutex.
  for (Delivery& stray : strays) HandOn(handler.get(), stray);
  AV_DisableScanner(handle, kHashModule);
  AV_DisableScanner(handle, kExtensionModule);
  AV_DisableScanner(handle, kModelModule);
  AV_Close(handle);  // no engine callback of this connection runs after it
  // Until this store Init answers kScannerAlreadyOpen, so a new connection cannot open while the
  // old one is closing.
  ScannerHandle.store(0);
  TokenErrorLatch.exchange(0);
  handler.reset();
  // ActiveScans keeps its own reference; with the local one reset above, neither keeps the handler
  // alive.
  ActiveScans::Instance().DropHandler();
  return kOk;
}

bool Scanner::IsInitialized() { return Handle() > 0; }

void Scanner::AllowUpload(bool allow) { AV_EnableScannerUpload(Handle(), allow ? 1 : 0); }

bool Scanner::EnableMlModel(const boost::filesystem::path& model_dir) {
  boost::system::error_code error;
  // With an error code the call reports failure instead of throwing, and a directory that already
  // exists is no error. On failure the engine's settings stay untouched.
  boost::filesystem::create_directories(model_dir, error);
  if (error) {
    LogError("Failed to create model directory: " + error.message());
    return false;
  }
  const int32_t handle = Handle();
  AV_EnableScanner(handle, kModelModule);
  // The temporary string lives until the end of this statement, so the pointer is valid during the
  // call.
  AV_SetMlConfiguration(handle, platform::PathToUtf8(model_dir).c_str());
  AV_TrustMlPrediction(handle, kTrustLevel);
  return true;
}

void Scanner::DisableMlModel() { AV_DisableScanner(Handle(), kModelModule); }

bool Scanner::IsMlModelLoaded() { return AV_IsMLLoaded() != 0; }

void Scanner::SetToken(const std::string& token) {
  AV_SetToken(Handle(), token.c_str());
  TokenErrorLatch.exchange(0);
}

void Scanner::SetApiUrl(const std::string& url) { AV_SetAPIBaseURL(Handle(), url.c_str()); }

}  // namespace halvern
