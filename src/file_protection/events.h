// The six host events of file protection, as callables. An empty one means
// the event is not raised and the default answer stands.
#pragma once

#include <cstdint>
#include <functional>

#include "common/file.h"
#include "common/shared_slot.h"
#include "file_protection/actions.h"
#include "scanner/scan_result.h"

namespace halvern {

// A file was reported; the host may set `action` to Skip. Driver-client thread.
using FileDownloadedCallback = std::function<void(const File& file, DownloadAction& action)>;
// The file's scan has started. Driver-client thread.
using ScanStartCallback = std::function<void(const File& file)>;
// A result is malicious; `results` is the whole list, and `action` (Delete
// unless the host writes another) decides the verdict. Driver-client thread.
using MalwareDetectedCallback =
    std::function<void(const File& file, const ScanResults& results, Action& action)>;
// The scan found nothing malicious; `results` is the whole list.
// Driver-client thread.
using ScanEndCallback = std::function<void(const File& file, const ScanResults& results)>;
// The file's scan was cancelled. Host thread, inside the cancelling export.
using ScanCancelCallback = std::function<void(const File& file)>;
// The engine refused the API token (400, 401 or 403). Engine thread, or the
// driver-client thread that started the scan.
using TokenErrorCallback = std::function<void(int32_t code)>;

// The slot that holds a callback of one of these types.
template <typename Callback>
struct EventSlotFor;
template <typename Signature>
struct EventSlotFor<std::function<Signature>> {
  using Type = CallbackSlot<Signature>;
};
template <typename Callback>
using EventSlot = typename EventSlotFor<Callback>::Type;

}  // namespace halvern
