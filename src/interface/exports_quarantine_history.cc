// The exports of quarantined files and of the scan history, all on a started
// file protection. Each one checks its preconditions (3, 4, 6, and 104 for
// the history), then its argument, and calls the core once; the two that
// answer JSON answer every failed precondition with the error form of their
// text.
#include <optional>
#include <string_view>

#include "halvern.h"
#include "interface/host_args.h"
#include "interface/host_text.h"
#include "interface/preconditions.h"
#include "interface/quarantine_text.h"

using namespace halvern;

extern "C" {

HV_EXPORT char* HvListQuarantinedFiles(void) {
  return TextWithFileProtection(Needs::kScanner, QuarantineListErrorJson,
                                [](FileProtection& object) {
                                  return QuarantineListText(object.ListQuarantinedFiles());
                                });
}

HV_EXPORT int32_t HvUnquarantineFile(const char* quarantined_path, size_t quarantined_path_length) {
  return WithFileProtection(Needs::kScanner, [&](FileProtection& object) -> int32_t {
    const std::optional<std::string_view> path =
        TextArgument(quarantined_path, quarantined_path_length);
    if (!path || path->empty()) return kBadArgument;
    return object.UnquarantineFile(*path);
  });
}

HV_EXPORT char* HvFileProtectionDatabaseQuery(const char* filter, size_t filter_length,
                                              int32_t page_size, int32_t page) {
  return TextWithFileProtection(Needs::kHistory, HistoryPageErrorJson,
                                [&](FileProtection& object) -> char* {
                                  const std::optional<std::string_view> text =
                                      TextArgument(filter, filter_length);
                                  if (!text) return HistoryPageErrorJson(kBadArgument);
                                  return HistoryPageText(object.DatabaseQuery(*text, page_size, page));
                                });
}

HV_EXPORT int32_t HvFileProtectionDatabaseDelete(const char* filter, size_t filter_length) {
  return WithFileProtection(Needs::kHistory, [&](FileProtection& object) -> int32_t {
    const std::optional<std::string_view> text = TextArgument(filter, filter_length);
    if (!text) return kBadArgument;
    return object.DatabaseDelete(*text);
  });
}

}  // extern "C"
