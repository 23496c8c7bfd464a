#include "driver/service_manager_state.h"

#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

namespace halvern::test {
namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::vector<std::string> ServiceManagerCalls() {
  std::string text(SmControlReadCallLog(nullptr, 0) + 1, '\0');
  text.resize(SmControlReadCallLog(text.data(), text.size()));
  return SplitLines(text);
}

std::vector<std::string> ServiceManagerCallsSince(std::size_t from) {
  const std::vector<std::string> calls = ServiceManagerCalls();
  return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end());
}

std::vector<std::string> Actions(const std::vector<std::string>& calls) {
  std::vector<std::string> actions;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(actions), [](const std::string& c) {
    return !StartsWith(c, "OpenManager") && !StartsWith(c, "CloseServiceHandle") &&
           !StartsWith(c, "RegCloseKey");
  });
  return actions;
}

std::optional<SmServiceRecord> ServiceRecord(const std::u16string& name) {
  SmServiceRecord record;
  if (!SmControlGetService(name.c_str(), &record)) return std::nullopt;
  return record;
}

std::optional<StoredValue> StoredRegistryValue(const std::u16string& key,
                                               const std::u16string& name) {
  StoredValue value;
  uint32_t size = 0;
  if (!SmControlGetRegistryValue(key.c_str(), name.c_str(), &value.type, nullptr, &size)) {
    return std::nullopt;
  }
  value.data.resize(size);
  if (!SmControlGetRegistryValue(key.c_str(), name.c_str(), nullptr, value.data.data(), &size)) {
    return std::nullopt;
  }
  return value;
}

void SeedService(const std::u16string& name, uint32_t state, const std::u16string& image) {
  SmHandle manager = SmOpenManager(nullptr, nullptr, SM_MANAGER_ALL_ACCESS);
  SmHandle service = SmCreateService(manager, name.c_str(), name.c_str(), SM_SERVICE_ALL_ACCESS,
                                     SM_FILE_SYSTEM_DRIVER, SM_DEMAND_START,
                                     SM_ERROR_CONTROL_NORMAL, image.c_str(), nullptr, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SmCloseServiceHandle(service);
  SmCloseServiceHandle(manager);
  ASSERT_TRUE(SmControlSetState(name.c_str(), state));
}

void SeedRegistryValue(const std::u16string& key, const std::u16string& name,
                       const StoredValue& value) {
  SmKey opened = nullptr;
  ASSERT_EQ(SmRegCreateKey(key.c_str(), 0, SM_KEY_WRITE, &opened), SM_OK);
  EXPECT_EQ(SmRegSetValue(opened, name.c_str(), value.type, value.data.data(),
                          static_cast<uint32_t>(value.data.size())),
            SM_OK);
  SmRegCloseKey(opened);
}

}  // namespace halvern::test
