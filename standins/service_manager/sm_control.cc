// The controls of the simulated manager. They are not written to the call log.
#include <algorithm>
#include <cstring>
#include <vector>

#include "sm_database.h"

namespace sm {
namespace {

// Copies a text into a fixed buffer, cut to fit, NUL-terminated.
template <std::size_t N>
void CopyText(const std::u16string& text, char16_t (&out)[N]) {
  const std::size_t units = std::min(text.size(), N - 1);
  std::copy_n(text.data(), units, out);
  out[units] = u'\0';
}

}  // namespace
}  // namespace sm

using namespace sm;

extern "C" {

SM_EXPORT void SmControlReset(void) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  db.Clear();
}

SM_EXPORT void SmControlFail(SmFaultCall call, uint32_t error, uint32_t times) {
  if (static_cast<unsigned>(call) >= SM_FAULT_CALL_COUNT) return;
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  db.faults[call] = (error == SM_OK || times == 0) ? Fault{} : Fault{error, times};
}

SM_EXPORT void SmControlFailRegistryValue(const char16_t* value_name, uint32_t error) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  if (error == SM_OK) {
    db.value_faults.erase(Text(value_name));
  } else {
    db.value_faults[Text(value_name)] = error;
  }
}

SM_EXPORT bool SmControlHoldHandle(const char16_t* name) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string service = Text(name);
  if (db.services.count(service) == 0) return false;
  db.Open({HandleKind::kService, SM_SERVICE_ALL_ACCESS, service, true});
  return true;
}

SM_EXPORT void SmControlReleaseHeld(const char16_t* name) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string service = Text(name);
  std::vector<uintptr_t> held;
  for (const auto& [id, handle] : db.handles) {
    if (handle.held && SameName(handle.target, service)) held.push_back(id);
  }
  for (uintptr_t id : held) db.Close(id);
}

SM_EXPORT bool SmControlSetState(const char16_t* name, uint32_t state) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string service = Text(name);
  auto it = db.services.find(service);
  if (it == db.services.end()) return false;
  it->second.state = state;
  db.RemoveIfGone(service);  // a marked service that stops with no handle goes
  return true;
}

SM_EXPORT bool SmControlGetService(const char16_t* name, SmServiceRecord* record) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  auto it = db.services.find(Text(name));
  if (it == db.services.end() || record == nullptr) return false;
  const Service& service = it->second;
  std::memset(record, 0, sizeof *record);
  record->service_type = service.service_type;
  record->start_type = service.start_type;
  record->error_control = service.error_control;
  record->state = service.state;
  record->marked_for_deletion = service.marked_for_deletion;
  CopyText(service.display_name, record->display_name);
  CopyText(service.image_path, record->image_path);
  record->has_load_order_group = service.load_order_group.has_value();
  if (service.load_order_group) CopyText(*service.load_order_group, record->load_order_group);
  if (service.dependencies) {
    const std::size_t units = std::min<std::size_t>(service.dependencies->size(), SM_TEXT_CAPACITY);
    std::copy_n(service.dependencies->data(), units, record->dependencies);
    record->dependencies_units = static_cast<uint32_t>(units);
  }
  record->has_account = service.has_account;
  record->has_password = service.has_password;
  return true;
}

SM_EXPORT bool SmControlGetRegistryValue(const char16_t* key_path, const char16_t* value_name,
                                         uint32_t* type, void* data, uint32_t* size) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  auto key = db.keys.find(Text(key_path));
  if (key == db.keys.end()) return false;
  auto value = key->second.find(Text(value_name));
  if (value == key->second.end()) return false;
  if (type != nullptr) *type = value->second.type;
  if (size != nullptr) {
    const std::size_t length = value->second.data.size();
    if (data != nullptr) std::memcpy(data, value->second.data.data(), std::min<std::size_t>(*size, length));
    *size = static_cast<uint32_t>(length);
  }
  return true;
}

SM_EXPORT uint32_t SmControlOpenHandles(void) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  return static_cast<uint32_t>(std::count_if(db.handles.begin(), db.handles.end(),
                                             [](const auto& entry) { return !entry.second.held; }));
}

SM_EXPORT size_t SmControlReadCallLog(char* buffer, size_t capacity) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  std::string text;
  for (const std::string& line : db.calls) text += line + "\n";
  if (buffer != nullptr && capacity > 0) {
    const std::size_t copied = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return text.size();
}

}  // extern "C"
