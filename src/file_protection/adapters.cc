// The two small adapters through which the scanner and the driver client
// call up into file protection. Each holds the object in shared ownership
// for as long as its holder keeps it, so no callback reaches a released
// object.
#include <memory>
#include <utility>

#include "file_protection/file_protection.h"

namespace halvern {
namespace {

// Immutable; safe for concurrent use as the object is.
class ScanHandlerAdapter final : public ScanOutcomeHandler {
 public:
  explicit ScanHandlerAdapter(std::shared_ptr<FileProtection> owner) : owner_(std::move(owner)) {}

  void OnScanCancelled(const File& file, const std::string& scan_id) override {
    owner_->OnScanCancelled(file, scan_id);
  }
  void OnTokenError(int32_t code) override { owner_->OnTokenError(code); }

 private:
  const std::shared_ptr<FileProtection> owner_;
};

// Immutable; safe for concurrent use as the object is.
class DriverEventsAdapter final : public DriverEvents {
 public:
  explicit DriverEventsAdapter(std::shared_ptr<FileProtection> owner) : owner_(std::move(owner)) {}

  FileVerdict OnFileEvent(const File& file, const std::string& application) override {
    return owner_->OnFileEvent(file, application);
  }
  void OnFileEventDone(const std::string& path, uint8_t flag) override {
    owner_->OnFileEventCompleted(path, flag);
  }

 private:
  const std::shared_ptr<FileProtection> owner_;
};

}  // namespace

std::shared_ptr<ScanOutcomeHandler> FileProtection::NewScanHandler() {
  return std::make_shared<ScanHandlerAdapter>(shared_from_this());
}

std::shared_ptr<DriverEvents> FileProtection::NewDriverEvents() {
  return std::make_shared<DriverEventsAdapter>(shared_from_this());
}

}  // namespace halvern
