// The simulated manager's one database: services, registry keys, open
// handles, faults and the call log. Every field is guarded by `mu`; the API
// and control functions take it for their whole body.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service_manager_control.h"

namespace sm {

// Orders names as the manager and the registry compare them: without regard
// to the case of ASCII letters (the names the library's drivers use are
// ASCII; other letters compare as they are).
struct NoCaseLess {
  bool operator()(std::u16string_view a, std::u16string_view b) const;
};

// Service names, key paths and value names that the manager takes for one.
bool SameName(std::u16string_view a, std::u16string_view b);

struct Service {
  std::u16string display_name;
  uint32_t service_type = 0;
  uint32_t start_type = 0;
  uint32_t error_control = 0;
  std::u16string image_path;
  std::optional<std::u16string> load_order_group;
  std::optional<std::u16string> dependencies;  // with both closing NULs
  bool has_account = false;
  bool has_password = false;
  uint32_t state = SM_STATE_STOPPED;
  bool marked_for_deletion = false;
  uint32_t open_handles = 0;
};

enum class HandleKind { kManager, kService, kKey };

struct Handle {
  HandleKind kind;
  uint32_t access;
  std::u16string target;  // the service name or the key path
  bool held = false;      // kept by SmControlHoldHandle
};

struct Value {
  uint32_t type;
  std::vector<uint8_t> data;
};

using Key = std::map<std::u16string, Value, NoCaseLess>;

struct Fault {
  uint32_t error = 0;
  uint32_t times = 0;
};

struct Database {
  std::mutex mu;
  std::map<std::u16string, Service, NoCaseLess> services;
  std::map<uintptr_t, Handle> handles;
  uintptr_t next_handle = 1;
  std::map<std::u16string, Key, NoCaseLess> keys;
  std::array<Fault, SM_FAULT_CALL_COUNT> faults{};
  std::map<std::u16string, uint32_t, NoCaseLess> value_faults;
  std::vector<std::string> calls;

  // A new handle id (never 0).
  uintptr_t Open(Handle handle);
  // The open handle of that id and kind, or null.
  Handle* Find(uintptr_t id, HandleKind kind);
  // Closes a handle; a marked, stopped service whose last handle this was
  // goes.
  bool Close(uintptr_t id);
  // Removes the service when it is marked for deletion, stopped and held by
  // no handle; a running one stays listed until it has stopped.
  void RemoveIfGone(const std::u16string& name);
  // The error of a pending fault of that call (consuming one), or 0.
  uint32_t TakeFault(SmFaultCall call);
  // Removes a service with its registry key and every key below it.
  void RemoveService(const std::u16string& name);
  void Log(std::string line);
  void Clear();
};

// The database, made on first use and never destroyed, so that calls during
// process teardown still find it.
Database& Db();

// The calling thread's last error.
void SetLastError(uint32_t error);

// Texts for the call log.
std::string ToUtf8(std::u16string_view text);
std::string Hex(uint32_t value);

// A NUL-terminated text as a string; null reads as empty.
std::u16string Text(const char16_t* text);

// The registry key of a service.
std::u16string ServiceKeyPath(const std::u16string& name);

}  // namespace sm
