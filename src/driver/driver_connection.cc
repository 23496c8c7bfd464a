// Connecting and disconnecting the driver client, and the wait for its
// callbacks.
#include <string>
#include <utility>

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "driver/client_state.h"
#include "driver/driver_client.h"
#include "driver/filter_config.h"
#include "platform/module_pin.h"
#include "platform/path.h"
#include "platform/utf.h"

namespace halvern {
namespace {

// The client library calls plain C functions.
extern "C" uint8_t FileEventCallback(const FilterFileEvent* event, uint32_t process_id) {
  return static_cast<uint8_t>(DriverClient::OnFileEvent(event, process_id));
}
extern "C" void FileEventDoneCallback(const char16_t* path, uint8_t flag) {
  DriverClient::OnFileEventDone(path, flag);
}
extern "C" int32_t AnswerCallback(const void* request, uint32_t request_size) {
  return DriverClient::AnswerZero(request, request_size);
}
extern "C" void LogCallback(int32_t level, const char16_t* message) {
  DriverClient::OnLog(level, message);
}

}  // namespace

int32_t DriverClient::Connect(std::string_view service_name,
                              const boost::filesystem::path& quarantine_dir,
                              std::string_view pattern,
                              std::shared_ptr<DriverEvents> events) noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    MutexLock lock(&DriverMutex);
    const std::u16string name = platform::Utf8ToUtf16(service_name);
    const std::u16string quarantine =
        platform::Utf8ToUtf16(platform::PathToUtf8(quarantine_dir));
    const std::u16string extra_text;
    const std::optional<FilterConfig> config =
        MakeFilterConfig(platform::Utf8ToUtf16(pattern), quarantine, extra_text);
    if (!config) return kBadArgument;
    // In place before FilterInit, so that no event of the new connection
    // finds the slot empty.
    std::shared_ptr<DriverEvents> previous = ClientEvents().Exchange(std::move(events));
    if (FilterInit(name.c_str(), *config, &FileEventCallback, &FileEventDoneCallback,
                   &AnswerCallback, &LogCallback) < 0) {
      ClientEvents().Store(std::move(previous));
      return kClientNotConnected;
    }
    // The client now holds the callbacks. A stop waits for the callbacks it
    // counts, but not for the last instructions of one after its count, nor
    // for one admitted just before the disconnect and not yet counted: the
    // code they run must outlive an unload.
    platform::PinOwnModule();
    return kOk;
  });
}

int32_t DriverClient::Disconnect() noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    MutexLock lock(&DriverMutex);
    const int32_t status = ClientDisconnect();
    ClientEvents().Store(nullptr);
    return status < 0 ? kClientNotDisconnected : kOk;
  });
}

void DriverClient::WaitUntilNoCallbackRuns() noexcept {
  NoThrow([] { CallbackCount::Instance().WaitUntilNone(); });
}

}  // namespace halvern
