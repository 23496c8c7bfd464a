// The C interface's constants are the core's result codes: each number is
// defined once, in common/result_codes.h, and checked against the header
// here, so that the two can never drift apart.
#include "common/result_codes.h"
#include "halvern.h"

namespace halvern {
namespace {

#define HV_SAME_CODE(c_name, core_name) \
  static_assert(static_cast<int32_t>(c_name) == (core_name), #c_name " differs from " #core_name)

HV_SAME_CODE(HV_OK, kOk);
HV_SAME_CODE(HV_FAILED, kFailed);
HV_SAME_CODE(HV_INSTANCE_EXISTS, kInstanceExists);
HV_SAME_CODE(HV_NO_INSTANCE, kNoInstance);
HV_SAME_CODE(HV_NO_FILE_PROTECTION, kNoFileProtection);
HV_SAME_CODE(HV_SCANNER_NOT_OPEN, kScannerNotOpen);
HV_SAME_CODE(HV_BAD_ARGUMENT, kBadArgument);
HV_SAME_CODE(HV_ORIGINAL_EXISTS, kOriginalExists);
HV_SAME_CODE(HV_QUARANTINED_MISSING, kQuarantinedMissing);
HV_SAME_CODE(HV_DIRECTORY_ERROR, kDirectoryError);
HV_SAME_CODE(HV_HISTORY_NOT_OPENED, kHistoryNotOpened);
HV_SAME_CODE(HV_HISTORY_PREPARE_FAILED, kHistoryPrepareFailed);
HV_SAME_CODE(HV_HISTORY_BIND_FAILED, kHistoryBindFailed);
HV_SAME_CODE(HV_HISTORY_STEP_FAILED, kHistoryStepFailed);
HV_SAME_CODE(HV_NO_HISTORY, kNoHistory);
HV_SAME_CODE(HV_DRIVER_FILE_MISSING, kDriverFileMissing);
HV_SAME_CODE(HV_CLIENT_NOT_CONNECTED, kClientNotConnected);
HV_SAME_CODE(HV_CLIENT_NOT_DISCONNECTED, kClientNotDisconnected);
HV_SAME_CODE(HV_SERVICE_NOT_RUNNING, kServiceNotRunning);
HV_SAME_CODE(HV_SERVICE_MISSING, kServiceMissing);
HV_SAME_CODE(HV_MANAGER_NOT_OPENED, kManagerNotOpened);
HV_SAME_CODE(HV_SERVICE_NOT_OPENED, kServiceNotOpened);
HV_SAME_CODE(HV_SERVICE_NOT_STARTED, kServiceNotStarted);
HV_SAME_CODE(HV_SERVICE_NOT_STOPPED, kServiceNotStopped);
HV_SAME_CODE(HV_SERVICE_NOT_DELETED, kServiceNotDeleted);
HV_SAME_CODE(HV_REGISTRY_NOT_WRITTEN, kRegistryNotWritten);
HV_SAME_CODE(HV_ENGINE_NOT_OPENED, kEngineNotOpened);
HV_SAME_CODE(HV_SCANNER_CLOSED, kScannerClosed);
HV_SAME_CODE(HV_SCANNER_ALREADY_OPEN, kScannerAlreadyOpen);
HV_SAME_CODE(HV_SCAN_REFUSED, kScanRefused);
HV_SAME_CODE(HV_QUARANTINE_LIST_FAILED, kQuarantineListFailed);
HV_SAME_CODE(HV_RESTORE_FAILED, kRestoreFailed);
HV_SAME_CODE(HV_INDEX_NOT_OPENED, kIndexNotOpened);

#undef HV_SAME_CODE

}  // namespace
}  // namespace halvern
