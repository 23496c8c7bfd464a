// The registry calls of the simulated manager: keys under HKEY_LOCAL_MACHINE.
#include <cstring>

#include "sm_database.h"

namespace sm {
namespace {

uintptr_t Id(SmKey key) { return reinterpret_cast<uintptr_t>(key); }

// The key and every missing key above it.
void CreatePath(Database& db, const std::u16string& path) {
  for (std::size_t at = path.find(u'\\'); at != std::u16string::npos;
       at = path.find(u'\\', at + 1)) {
    db.keys[path.substr(0, at)];
  }
  db.keys[path];
}

uint32_t OpenKey(Database& db, const char16_t* path, uint32_t access, SmKey* key, bool create) {
  if (key == nullptr) return SM_ERROR_INVALID_PARAMETER;
  *key = nullptr;
  if (path == nullptr) return SM_ERROR_INVALID_PARAMETER;
  const std::u16string text = path;
  if (create) {
    CreatePath(db, text);
  } else if (db.keys.count(text) == 0) {
    return SM_ERROR_FILE_NOT_FOUND;
  }
  *key = reinterpret_cast<SmKey>(db.Open({HandleKind::kKey, access, text, false}));
  return SM_OK;
}

// The values of an open key with the right the call needs; else the error.
uint32_t KeyFor(Database& db, SmKey key, uint32_t right, Key** values, std::string* path) {
  const Handle* handle = db.Find(Id(key), HandleKind::kKey);
  if (handle == nullptr) return SM_ERROR_INVALID_HANDLE;
  *path = ToUtf8(handle->target);
  if ((handle->access & right) != right) return SM_ERROR_ACCESS_DENIED;
  auto it = db.keys.find(handle->target);
  if (it == db.keys.end()) return SM_ERROR_KEY_DELETED;
  *values = &it->second;
  return SM_OK;
}

}  // namespace
}  // namespace sm

using namespace sm;

extern "C" {

SM_EXPORT uint32_t SmRegCreateKey(const char16_t* path, uint32_t options, uint32_t access,
                                  SmKey* key) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  db.Log("RegCreateKey " + ToUtf8(Text(path)) + " " + Hex(access));
  if (options != 0) return SM_ERROR_INVALID_PARAMETER;
  return OpenKey(db, path, access, key, true);
}

SM_EXPORT uint32_t SmRegOpenKey(const char16_t* path, uint32_t options, uint32_t access,
                                SmKey* key) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  db.Log("RegOpenKey " + ToUtf8(Text(path)) + " " + Hex(access));
  if (options != 0) return SM_ERROR_INVALID_PARAMETER;
  return OpenKey(db, path, access, key, false);
}

SM_EXPORT uint32_t SmRegSetValue(SmKey key, const char16_t* name, uint32_t type,
                                 const void* data, uint32_t size) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string value_name = Text(name);
  Key* values = nullptr;
  std::string path = "?";
  const uint32_t error = KeyFor(db, key, SM_KEY_SET_VALUE, &values, &path);
  db.Log("RegSetValue " + path + " " + ToUtf8(value_name));
  if (error != SM_OK) return error;
  if (data == nullptr && size != 0) return SM_ERROR_INVALID_PARAMETER;
  if (auto fault = db.value_faults.find(value_name); fault != db.value_faults.end()) {
    return fault->second;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  (*values)[value_name] = Value{type, std::vector<uint8_t>(bytes, bytes + size)};
  return SM_OK;
}

SM_EXPORT uint32_t SmRegQueryValue(SmKey key, const char16_t* name, uint32_t* type,
                                   void* data, uint32_t* size) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string value_name = Text(name);
  Key* values = nullptr;
  std::string path = "?";
  const uint32_t error = KeyFor(db, key, SM_KEY_QUERY_VALUE, &values, &path);
  db.Log("RegQueryValue " + path + " " + ToUtf8(value_name));
  if (error != SM_OK) return error;
  auto it = values->find(value_name);
  if (it == values->end()) return SM_ERROR_FILE_NOT_FOUND;
  const Value& value = it->second;
  if (type != nullptr) *type = value.type;
  if (data != nullptr && size == nullptr) return SM_ERROR_INVALID_PARAMETER;
  const auto length = static_cast<uint32_t>(value.data.size());
  if (data != nullptr && *size < length) {
    *size = length;
    return SM_ERROR_MORE_DATA;
  }
  if (data != nullptr && length != 0) std::memcpy(data, value.data.data(), length);
  if (size != nullptr) *size = length;
  return SM_OK;
}

SM_EXPORT uint32_t SmRegCloseKey(SmKey key) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const Handle* handle = db.Find(Id(key), HandleKind::kKey);
  db.Log("RegCloseKey " + (handle == nullptr ? std::string("?") : ToUtf8(handle->target)));
  if (handle == nullptr) return SM_ERROR_INVALID_HANDLE;
  db.handles.erase(Id(key));
  return SM_OK;
}

}  // extern "C"
