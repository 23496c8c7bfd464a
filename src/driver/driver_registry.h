// The minifilter's instance values under HKEY_LOCAL_MACHINE: the feature
// value in the service's key, the default instance and the instance's
// altitude and flags beneath it. Each value is written or looked up on its
// own: its key is opened afresh and closed on every path. The library
// deletes no key or value itself. No state; safe for concurrent use; called
// by DriverService on host threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvern {

// One registry value as written: `data` holds its bytes (little-endian).
struct RegistryValue {
  std::u16string key;  // backslash-separated, under HKEY_LOCAL_MACHINE
  std::u16string name;
  uint32_t type = 0;   // SM_REG_DWORD or SM_REG_SZ
  std::vector<uint8_t> data;
};

// The four values of the service `service`, in the order they are written.
// A REG_SZ holds the UTF-16 text and its terminating NUL; a REG_DWORD 4
// bytes. Throws only std::bad_alloc.
std::vector<RegistryValue> InstanceValues(std::u16string_view service,
                                          std::u16string_view altitude);

// Creates the value's key (and any missing key above it) for writing and
// sets the value; the key is closed whether or not the write succeeded.
// False when the key does not open or the value is not written.
bool WriteRegistryValue(const RegistryValue& value) noexcept;

// True when `key` opens for reading and holds a value named `name`; only its
// existence is asked for.
bool HasRegistryValue(const std::u16string& key, const std::u16string& name) noexcept;

}  // namespace halvern
