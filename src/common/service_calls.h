// The service-manager calls that the services of both drivers make. Each
// operation of a driver's service opens the manager and its service afresh
// with these and closes both (the ServiceHandle owners) before it returns.
// No state; safe for concurrent use; called on host threads.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "common/result_codes.h"
#include "platform/service_manager.h"

namespace halvern {

// The local machine's active service database, with every right. An empty
// owner when it does not open. Throws only std::bad_alloc.
ServiceHandle OpenServiceManager();

// The service named `name` (UTF-8; an invalid sequence becomes U+FFFD) with
// the access mask. An empty owner when it does not open; the thread's last
// error then says why. Throws only std::bad_alloc.
ServiceHandle OpenNamedService(const ServiceHandle& manager, std::string_view name,
                               uint32_t access);

// The code for a service that did not open, read from the thread's last
// error at once: 204 when the service does not exist, 206 otherwise.
int32_t ServiceNotOpenedCode() noexcept;

// For OnService: a service that does not open answers `code`, whatever the
// reason.
inline auto Always(int32_t code) {
  return [code]() noexcept { return code; };
}

// Opens the manager and the service `name` with `access` and answers what
// `call` makes of the service handle: 205 when the manager does not open,
// `not_opened()` when the service does not (ServiceNotOpenedCode, or
// Always). Both handles close before it returns. Throws what `call` throws,
// and std::bad_alloc.
template <typename NotOpened, typename Call>
int32_t OnService(std::string_view name, uint32_t access, NotOpened not_opened, Call call) {
  ServiceHandle manager = OpenServiceManager();
  if (!manager) return kManagerNotOpened;
  ServiceHandle service = OpenNamedService(manager, name, access);
  if (!service) return not_opened();
  return call(service.get());
}

// True when the service's status can be read and says it is running (any
// other state, pending ones included, is false).
bool IsServiceRunning(SmHandle service) noexcept;

// True when `path` names an existing regular file; a status that cannot be
// read counts as no file. Never throws.
bool IsExistingRegularFile(const boost::filesystem::path& path) noexcept;

}  // namespace halvern
