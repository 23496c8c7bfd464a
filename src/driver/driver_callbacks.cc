// The file event and the later notice: from the driver's UTF-16 texts to
// the DriverEvents of the connection.
#include <string>
#include <string_view>

#include "common/file.h"
#include "common/no_throw.h"
#include "driver/client_state.h"
#include "driver/driver_client.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace halvern {
namespace {

// Events of processes with this image are answered at once, untouched:
// nothing is indexed, offered to the host, scanned or recorded.
constexpr std::string_view kIgnoredImage = "SearchProtocolHost.exe";

bool IsIgnoredImage(std::string_view application) {
  return application.ends_with(kIgnoredImage);
}

}  // namespace

FileVerdict DriverClient::OnFileEvent(const FilterFileEvent* event, uint32_t process_id) noexcept {
  return NoThrow(FileVerdict::Allow, [&] {
    const CountedCallback counted;
    if (event == nullptr || event->path == nullptr) return FileVerdict::Allow;
    const std::string application = platform::GetProcessImagePath(process_id);
    if (IsIgnoredImage(application)) return FileVerdict::Ignored;
    const std::shared_ptr<DriverEvents> events = ClientEvents().Load();
    if (!events) return FileVerdict::Allow;
    const File file{platform::Utf16ToUtf8(event->path), platform::Utf16ToUtf8(event->where_from)};
    return events->OnFileEvent(file, application);
  });
}

void DriverClient::OnFileEventDone(const char16_t* path, uint8_t flag) noexcept {
  NoThrow([&] {
    const CountedCallback counted;
    if (path == nullptr) return;
    const std::shared_ptr<DriverEvents> events = ClientEvents().Load();
    if (events) events->OnFileEventDone(platform::Utf16ToUtf8(path), flag);
  });
}

int32_t DriverClient::AnswerZero(const void* /*request*/, uint32_t /*request_size*/) noexcept {
  return 0;
}

}  // namespace halvern
