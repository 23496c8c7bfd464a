// Start and stop of file protection as a whole: the stores, the scanner, the
// driver's service and the driver client, up and down in their fixed order.
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "driver/driver_client.h"
#include "driver/driver_service.h"
#include "file_protection/file_protection.h"
#include "platform/resolved_path.h"
#include "scanner/scanner.h"

namespace halvern {
namespace {

// The driver reports every file; the library decides what to look at.
constexpr char kEveryFile[] = "*";

// Stop answers the first failure of its steps.
void KeepFirstFailure(int32_t& candidate, int32_t code) {
  if (candidate == kOk) candidate = code;
}

}  // namespace

int32_t FileProtection::Start() noexcept {
  const int32_t code = NoThrow<int32_t>(kFailed, [&] { return BringUp(); });
  if (code != kOk) Stop();
  return code;
}

int32_t FileProtection::BringUp() {
  if (const int32_t code = OpenStores(); code != kOk) return code;
  if (const int32_t code = OpenScanner(); code != kOk) return code;
  // After the scanner opened, so never while started (a second Start fails
  // there): nothing of this object quarantines or restores meanwhile. The
  // setting is the host's, so links it made on the way are its own; from
  // the resolved directory down, no link is followed.
  quarantine_dir_.Store(std::make_shared<const boost::filesystem::path>(
      platform::ResolveExistingLevels(config_.quarantine_dir)));
  if (const std::shared_ptr<indexer::Indexer> index = index_.Load()) RecoverQuarantine(*index);
  const std::string& service = config_.driver_service_name;
  // Any other answer of the queries, 205 included, leaves it to the
  // connection.
  if (DriverService::IsInstalled(service) == kServiceMissing) return kServiceMissing;
  if (DriverService::IsRunning(service) == kServiceNotRunning) {
    if (const int32_t code = DriverService::Start(service); code != kOk) return code;
  }
  // The resolved directory: the one whose paths the rows hold and the file
  // events inside it carry.
  const int32_t code =
      DriverClient::Connect(service, QuarantineDirectory(), kEveryFile, NewDriverEvents());
  if (code == kOk) connected_ = true;
  return code;
}

int32_t FileProtection::Stop() noexcept {
  const int32_t code = NoThrow<int32_t>(kFailed, [&] { return TakeDown(); });
  // Last: a file event that got its results just before the shutdown may
  // still be recording, and it finished before TakeDown returned.
  CloseStores();
  return code;
}

// The disconnect is tied to the service's state as the query sees it, and
// also to this object's own connection, so that a query that fails after
// Start connected (205, 206) never leaves the client calling into an object
// about to be released.
int32_t FileProtection::TakeDown() {
  const std::string& service = config_.driver_service_name;
  const int32_t running = DriverService::IsRunning(service);
  int32_t candidate = running;
  const bool disconnects = running == kOk || connected_;
  if (disconnects) {
    KeepFirstFailure(candidate, DriverClient::Disconnect());
    connected_ = false;
  }
  if (running == kOk) KeepFirstFailure(candidate, DriverService::Stop(service));
  // The scanner is still open while the client disconnects, so completions
  // keep reaching the waiting file events; what still waits is cancelled
  // here, and those events pass.
  if (Scanner::IsInitialized()) KeepFirstFailure(candidate, Scanner::Shutdown());
  // The disconnect admits no new callback but did not wait for those in
  // progress. With their scans ended they finish promptly; none may still
  // run once Stop has returned.
  if (disconnects) DriverClient::WaitUntilNoCallbackRuns();
  return candidate;
}

}  // namespace halvern
