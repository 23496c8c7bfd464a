// The exports that reach the scanner of a started file protection: cancel a
// scan, the upload switch and the machine-learning model. Each one checks
// its preconditions (3, 4, 6), then its argument, and calls the core once.
#include <optional>
#include <string>
#include <string_view>

#include "halvern.h"
#include "interface/host_args.h"
#include "interface/preconditions.h"

using namespace halvern;

extern "C" {

HV_EXPORT int32_t HvCancelFileScan(const char* path, size_t path_length) {
  return WithFileProtection(Needs::kScanner, [&](FileProtection& object) -> int32_t {
    const std::optional<std::string_view> text = TextArgument(path, path_length);
    if (!text || text->empty()) return kBadArgument;
    object.CancelFileScan(std::string(*text));
    return kOk;
  });
}

HV_EXPORT int32_t HvAllowFileUpload(bool allow) {
  return WithFileProtection(Needs::kScanner, [&](FileProtection& object) {
    object.AllowFileUpload(allow);
    return kOk;
  });
}

HV_EXPORT int32_t HvEnableMlModel(void) {
  return WithFileProtection(Needs::kScanner,
                            [](FileProtection& object) { return object.EnableMlModel(); });
}

HV_EXPORT int32_t HvDisableMlModel(void) {
  return WithFileProtection(Needs::kScanner, [](FileProtection& object) {
    object.DisableMlModel();
    return kOk;
  });
}

HV_EXPORT int32_t HvIsMlModelLoaded(void) {
  return WithFileProtection(Needs::kScanner, [](FileProtection& object) -> int32_t {
    return object.IsMlModelLoaded() ? kOk : kFailed;
  });
}

}  // extern "C"
