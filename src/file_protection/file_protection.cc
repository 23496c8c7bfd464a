// The object, its instance, its host events and the forwards to the scanner.
#include "file_protection/file_protection.h"

#include <utility>

#include "common/data_dir_names.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "platform/never_destroyed.h"
#include "scanner/scanner.h"

namespace halvern {

// Keeps one shared object behind a mutex, puts host callbacks into slots that other threads read,
// and hands host requests to the static Scanner. A token or URL set here is also kept in the
// object's settings, where EnableMlModel checks it. Cancellations and token errors travel the
// other way, to whichever callback is held when they arrive.
Mutex FileProtectionInstanceMutex;

namespace {

// Static destruction never touches it, so that only DestroyInstance ends
// the object, on a host thread. Written under FileProtectionInstanceMutex;
// read by host threads under ApiMutex, which every writer holds too.
constinit NeverDestroyed<std::shared_ptr<FileProtection>> instance_holder;
std::shared_ptr<FileProtection>& TheInstance = instance_holder.get();

}  // namespace

FileProtection::FileProtection(FileProtectionConfig config) : config_(std::move(config)) {}

FileProtection::~FileProtection() = default;

boost::filesystem::path FileProtection::QuarantineDirectory() const {
  // Loaded once, so the null test and the dereference see the same path even if a start replaces
  // the slot in between.
  const std::shared_ptr<const boost::filesystem::path> resolved = quarantine_dir_.Load();
  return resolved ? *resolved : config_.quarantine_dir;
}

FileProtection* FileProtection::CreateInstance(const FileProtectionConfig& config) noexcept {
  return NoThrow<FileProtection*>(nullptr, [&] {
    MutexLock lock(&FileProtectionInstanceMutex);
    if (!TheInstance) TheInstance = std::make_shared<FileProtection>(config);
    return TheInstance.get();
  });
}

// The raw pointer keeps nothing alive: after DestroyInstance it may dangle unless another shared
// owner remains.
FileProtection* FileProtection::Instance() noexcept { return TheInstance.get(); }

void FileProtection::DestroyInstance() noexcept {
  std::shared_ptr<FileProtection> dropped;  // let go after the lock
  MutexLock lock(&FileProtectionInstanceMutex);
  // The swap leaves the instance null, so a later CreateInstance builds a fresh object. Locals die
  // in reverse order, so the mutex is released before `dropped`, and a destructor run by the last
  // reference does not hold it.
  dropped.swap(TheInstance);
}

void FileProtection::SetOnFileDownloadedEvent(FileDownloadedCallback callback) {
  on_file_downloaded_.Set(std::move(callback));
}

void FileProtection::SetOnScanStartEvent(ScanStartCallback callback) {
  on_scan_start_.Set(std::move(callback));
}

void FileProtection::SetOnMalwareDetectedEvent(MalwareDetectedCallback callback) {
  on_malware_detected_.Set(std::move(callback));
}

void FileProtection::SetOnScanEndEvent(ScanEndCallback callback) {
  on_scan_end_.Set(std::move(callback));
}

void FileProtection::SetOnScanCancelEvent(ScanCancelCallback callback) {
  on_scan_cancel_.Set(std::move(callback));
}

void FileProtection::SetOnTokenErrorEvent(TokenErrorCallback callback) {
  on_token_error_.Set(std::move(callback));
}

void FileProtection::SetApiToken(const std::string& token) {
  config_.settings.api_token = token;
  Scanner::SetToken(config_.settings.api_token);
}

void FileProtection::SetApiUrl(const std::string& url) {
  config_.settings.api_url = url;
  Scanner::SetApiUrl(config_.settings.api_url);
}

void FileProtection::AllowFileUpload(bool allow) { Scanner::AllowUpload(allow); }

void FileProtection::CancelFileScan(const std::string& path) { Scanner::CancelScan(path); }

int32_t FileProtection::EnableMlModel() {
  const EngineSettings& settings = config_.settings;
  // Both values must be set before the engine is asked: a token with an empty URL answers 7, and
  // the model directory is not touched.
  if (settings.api_token.empty() || settings.api_url.empty()) return kBadArgument;
  return Scanner::EnableMlModel(settings.data_dir / kModelDirName) ? kOk : kBadArgument;
}

void FileProtection::DisableMlModel() { Scanner::DisableMlModel(); }

bool FileProtection::IsMlModelLoaded() const { return Scanner::IsMlModelLoaded(); }

bool FileProtection::IsScannerInitialized() const { return Scanner::IsInitialized(); }

void FileProtection::OnScanCancelled(const File& file, const std::string& /*scan_id*/) noexcept {
  NoThrow([&] {
    // The callback is host code and may throw; NoThrow stops that here, since an exception leaving
    // a noexcept method would end the process.
    if (const auto callback = on_scan_cancel_.Get()) (*callback)(file);
  });
}

void FileProtection::OnTokenError(int32_t code) noexcept {
  NoThrow([&] {
    if (const auto callback = on_token_error_.Get()) (*callback)(code);
  });
}

}  // namespace halvern
