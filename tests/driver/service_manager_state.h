// What the simulated service manager holds and was asked, read through its
// controls for the minifilter service's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "service_manager_control.h"

namespace halvern::test {

// The calls since the last reset, one a line; and those after the first
// `from` of them.
std::vector<std::string> ServiceManagerCalls();
std::vector<std::string> ServiceManagerCallsSince(std::size_t from);

// The calls that act on a service or a registry value: without the opening
// and closing of manager handles and keys.
std::vector<std::string> Actions(const std::vector<std::string>& calls);

std::optional<SmServiceRecord> ServiceRecord(const std::u16string& name);

struct StoredValue {
  uint32_t type = 0;
  std::vector<uint8_t> data;
  bool operator==(const StoredValue&) const = default;
};

std::optional<StoredValue> StoredRegistryValue(const std::u16string& key,
                                               const std::u16string& name);

// Lists a service directly with the manager, in the given state, as another
// installer would have left it.
void SeedService(const std::u16string& name, uint32_t state,
                 const std::u16string& image = u"/old/corvane.sys");

// Writes a value directly (creating its key).
void SeedRegistryValue(const std::u16string& key, const std::u16string& name,
                       const StoredValue& value);

}  // namespace halvern::test
