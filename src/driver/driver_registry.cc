#include "driver/driver_registry.h"

#include <utility>

#include "platform/service_manager.h"

namespace halvern {
namespace {

constexpr std::u16string_view kServicesKey = u"SYSTEM\\CurrentControlSet\\Services\\";
constexpr uint32_t kSupportedFeatures = 11;
constexpr uint32_t kInstanceFlags = 0;

// Owns one open key and closes it when it goes.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) SmRegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Where the opening call puts the key; this owner must still be empty.
  SmKey* out() noexcept { return &key_; }
  SmKey get() const noexcept { return key_; }

 private:
  SmKey key_ = nullptr;
};

RegistryValue Dword(std::u16string key, std::u16string_view name, uint32_t number) {
  std::vector<uint8_t> data;
  for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<uint8_t>(number >> shift));
  return {std::move(key), std::u16string(name), SM_REG_DWORD, std::move(data)};
}

RegistryValue Text(std::u16string key, std::u16string_view name, std::u16string_view text) {
  std::vector<uint8_t> data;
  data.reserve(2 * (text.size() + 1));
  for (const char16_t unit : text) {
    data.push_back(static_cast<uint8_t>(unit));
    data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  data.insert(data.end(), {0, 0});
  return {std::move(key), std::u16string(name), SM_REG_SZ, std::move(data)};
}

}  // namespace

std::vector<RegistryValue> InstanceValues(std::u16string_view service,
                                          std::u16string_view altitude) {
  const std::u16string service_key = std::u16string(kServicesKey) + std::u16string(service);
  const std::u16string instances_key = service_key + u"\\Instances";
  // The instance is named after the service, so the default instance names it.
  const std::u16string instance_key = instances_key + u"\\" + std::u16string(service);
  std::vector<RegistryValue> values;
  values.push_back(Dword(service_key, u"SupportedFeatures", kSupportedFeatures));
  values.push_back(Text(instances_key, u"DefaultInstance", service));
  values.push_back(Text(instance_key, u"Altitude", altitude));
  values.push_back(Dword(instance_key, u"Flags", kInstanceFlags));
  return values;
}

bool WriteRegistryValue(const RegistryValue& value) noexcept {
  RegistryKey key;
  if (SmRegCreateKey(value.key.c_str(), 0, SM_KEY_WRITE, key.out()) != SM_OK ||
      key.get() == nullptr) {
    return false;
  }
  return SmRegSetValue(key.get(), value.name.c_str(), value.type, value.data.data(),
                       static_cast<uint32_t>(value.data.size())) == SM_OK;
}

bool HasRegistryValue(const std::u16string& key, const std::u16string& name) noexcept {
  RegistryKey opened;
  if (SmRegOpenKey(key.c_str(), 0, SM_KEY_READ, opened.out()) != SM_OK ||
      opened.get() == nullptr) {
    return false;
  }
  return SmRegQueryValue(opened.get(), name.c_str(), nullptr, nullptr, nullptr) == SM_OK;
}

}  // namespace halvern
