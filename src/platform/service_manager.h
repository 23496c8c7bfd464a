// The service control manager and the machine registry. Here they are the
// simulated manager's calls (service_manager_api.h), which carry the same
// access masks, record values and error numbers as the operating system's;
// this header adds the owner of a manager or service handle.
#pragma once

#include <utility>

#include "service_manager_api.h"

namespace halvern {

// ServiceHandle owns one handle of the service control manager (a manager
// or a service handle) and closes it when it goes, if it is not null, so
// that every handle is closed on every path, exceptions included. Movable,
// not copyable; needs external synchronisation; used on host threads.
class ServiceHandle {
 public:
  ServiceHandle() = default;
  explicit ServiceHandle(SmHandle handle) noexcept : handle_(handle) {}
  ~ServiceHandle() { Reset(); }

  ServiceHandle(ServiceHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ServiceHandle& operator=(ServiceHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ServiceHandle(const ServiceHandle&) = delete;
  ServiceHandle& operator=(const ServiceHandle&) = delete;

  SmHandle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // Closes the handle now (if any); the owner is empty afterwards.
  void Reset() noexcept {
    if (handle_ != nullptr) SmCloseServiceHandle(handle_);
    handle_ = nullptr;
  }

 private:
  SmHandle handle_ = nullptr;
};

}  // namespace halvern
