// The service-manager calls that the services of both drivers make. Each
// operation of a driver's service opens the manager and its service afresh
// with these and closes both (the ServiceHandle owners) before it returns.
// No state; safe for concurrent use; called on host threads.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/filesystem/path.hpp>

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

// True when `path` names an existing regular file; a status that cannot be
// read counts as no file. Never throws.
bool IsExistingRegularFile(const boost::filesystem::path& path) noexcept;

}  // namespace halvern
