#include "common/service_calls.h"

#include <string>

#include <boost/filesystem/operations.hpp>

#include "platform/utf.h"

namespace halvern {

ServiceHandle OpenServiceManager() {
  return ServiceHandle(SmOpenManager(nullptr, nullptr, SM_MANAGER_ALL_ACCESS));
}

ServiceHandle OpenNamedService(const ServiceHandle& manager, std::string_view name,
                               uint32_t access) {
  const std::u16string wide = platform::Utf8ToUtf16(name);
  return ServiceHandle(SmOpenService(manager.get(), wide.c_str(), access));
}

int32_t ServiceNotOpenedCode() noexcept {
  return SmGetLastError() == SM_ERROR_SERVICE_DOES_NOT_EXIST ? kServiceMissing : kServiceNotOpened;
}

static_assert(sizeof(SmServiceStatusProcess) == 36, "the status record is 36 bytes");

bool IsServiceRunning(SmHandle service) noexcept {
  SmServiceStatusProcess status{};
  uint32_t needed = 0;
  return SmQueryServiceStatus(service, SM_STATUS_PROCESS_INFO, &status, sizeof status, &needed) &&
         status.current_state == SM_STATE_RUNNING;
}

bool IsExistingRegularFile(const boost::filesystem::path& path) noexcept {
  boost::system::error_code ec;
  const boost::filesystem::file_status status = boost::filesystem::status(path, ec);
  return !ec && status.type() == boost::filesystem::regular_file;
}

}  // namespace halvern
