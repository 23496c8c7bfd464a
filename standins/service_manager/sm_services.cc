// The service calls of the simulated manager.
#include <cstring>

#include "sm_database.h"

namespace sm {
namespace {

uintptr_t Id(SmHandle handle) { return reinterpret_cast<uintptr_t>(handle); }
SmHandle AsHandle(uintptr_t id) { return reinterpret_cast<SmHandle>(id); }

SmHandle FailHandle(uint32_t error) {
  SetLastError(error);
  return nullptr;
}

bool Answer(uint32_t error) {
  SetLastError(error);
  return error == SM_OK;
}

// Length in units of a list of texts ended by two NULs, both included.
std::size_t DoubleNulUnits(const char16_t* list) {
  std::size_t i = 0;
  while (list[i] != u'\0' || list[i + 1] != u'\0') ++i;
  return i + 2;
}

// The service behind a handle, with the right it needs; else the error.
struct ServiceCall {
  Service* service = nullptr;
  const Handle* handle = nullptr;
  uint32_t error = SM_OK;
};

ServiceCall Resolve(Database& db, SmHandle handle, uint32_t right) {
  ServiceCall call;
  call.handle = db.Find(Id(handle), HandleKind::kService);
  if (call.handle == nullptr) {
    call.error = SM_ERROR_INVALID_HANDLE;
  } else if ((call.handle->access & right) != right) {
    call.error = SM_ERROR_ACCESS_DENIED;
  } else {
    call.service = &db.services.at(call.handle->target);
  }
  return call;
}

std::string NameOf(const ServiceCall& call) {
  return call.handle == nullptr ? std::string("?") : ToUtf8(call.handle->target);
}

void FillStatus(const Service& service, SmServiceStatus* status) {
  if (status == nullptr) return;
  std::memset(status, 0, sizeof *status);
  status->service_type = service.service_type;
  status->current_state = service.state;
  status->controls_accepted = service.state == SM_STATE_RUNNING ? 1u : 0u;
}

}  // namespace
}  // namespace sm

using namespace sm;

extern "C" {

SM_EXPORT SmHandle SmOpenManager(const char16_t* machine, const char16_t* database,
                                 uint32_t access) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  db.Log("OpenManager " + Hex(access));
  if (machine != nullptr || database != nullptr) return FailHandle(SM_ERROR_INVALID_PARAMETER);
  if (const uint32_t error = db.TakeFault(SM_FAULT_OPEN_MANAGER)) return FailHandle(error);
  SetLastError(SM_OK);
  return AsHandle(db.Open({HandleKind::kManager, access, u"", false}));
}

SM_EXPORT SmHandle SmOpenService(SmHandle manager, const char16_t* name, uint32_t access) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string service = Text(name);
  db.Log("OpenService " + ToUtf8(service) + " " + Hex(access));
  if (db.Find(Id(manager), HandleKind::kManager) == nullptr) {
    return FailHandle(SM_ERROR_INVALID_HANDLE);
  }
  if (const uint32_t error = db.TakeFault(SM_FAULT_OPEN_SERVICE)) return FailHandle(error);
  if (db.services.count(service) == 0) return FailHandle(SM_ERROR_SERVICE_DOES_NOT_EXIST);
  SetLastError(SM_OK);
  return AsHandle(db.Open({HandleKind::kService, access, service, false}));
}

SM_EXPORT SmHandle SmCreateService(SmHandle manager, const char16_t* name,
                                   const char16_t* display_name, uint32_t access,
                                   uint32_t service_type, uint32_t start_type,
                                   uint32_t error_control, const char16_t* image_path,
                                   const char16_t* load_order_group,
                                   const char16_t* dependencies, const char16_t* account,
                                   const char16_t* password) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  const std::u16string service_name = Text(name);
  db.Log("CreateService " + ToUtf8(service_name));
  const Handle* handle = db.Find(Id(manager), HandleKind::kManager);
  if (handle == nullptr) return FailHandle(SM_ERROR_INVALID_HANDLE);
  if ((handle->access & SM_MANAGER_CREATE_SERVICE) == 0) return FailHandle(SM_ERROR_ACCESS_DENIED);
  if (service_name.empty()) return FailHandle(SM_ERROR_INVALID_NAME);
  if (const uint32_t error = db.TakeFault(SM_FAULT_CREATE)) return FailHandle(error);
  if (auto it = db.services.find(service_name); it != db.services.end()) {
    return FailHandle(it->second.marked_for_deletion ? SM_ERROR_SERVICE_MARKED_FOR_DELETE
                                                     : SM_ERROR_SERVICE_EXISTS);
  }
  Service service;
  service.display_name = display_name == nullptr ? service_name : display_name;
  service.service_type = service_type;
  service.start_type = start_type;
  service.error_control = error_control;
  service.image_path = Text(image_path);
  if (load_order_group != nullptr) service.load_order_group = load_order_group;
  if (dependencies != nullptr) {
    service.dependencies = std::u16string(dependencies, DoubleNulUnits(dependencies));
  }
  service.has_account = account != nullptr;
  service.has_password = password != nullptr;
  db.services.emplace(service_name, std::move(service));
  db.keys[ServiceKeyPath(service_name)];
  SetLastError(SM_OK);
  return AsHandle(db.Open({HandleKind::kService, access, service_name, false}));
}

SM_EXPORT bool SmStartService(SmHandle service, uint32_t argument_count,
                              const char16_t** arguments) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  ServiceCall call = Resolve(db, service, SM_SERVICE_START);
  db.Log("StartService " + NameOf(call));
  if (call.error != SM_OK) return Answer(call.error);
  if (argument_count != 0 && arguments == nullptr) return Answer(SM_ERROR_INVALID_PARAMETER);
  if (const uint32_t error = db.TakeFault(SM_FAULT_START)) return Answer(error);
  if (call.service->marked_for_deletion) return Answer(SM_ERROR_SERVICE_MARKED_FOR_DELETE);
  if (call.service->state != SM_STATE_STOPPED) return Answer(SM_ERROR_SERVICE_ALREADY_RUNNING);
  call.service->state = SM_STATE_RUNNING;
  return Answer(SM_OK);
}

SM_EXPORT bool SmControlService(SmHandle service, uint32_t control, SmServiceStatus* status) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  ServiceCall call = Resolve(db, service, control == SM_CONTROL_STOP ? SM_SERVICE_STOP : 0);
  db.Log("ControlService " + NameOf(call) + " " + std::to_string(control));
  if (call.error != SM_OK) return Answer(call.error);
  if (control != SM_CONTROL_STOP) return Answer(SM_ERROR_INVALID_SERVICE_CONTROL);
  if (const uint32_t error = db.TakeFault(SM_FAULT_STOP)) return Answer(error);
  uint32_t error = SM_OK;
  switch (call.service->state) {
    case SM_STATE_RUNNING: call.service->state = SM_STATE_STOPPED; break;
    case SM_STATE_STOPPED: error = SM_ERROR_SERVICE_NOT_ACTIVE; break;
    default: error = SM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL; break;
  }
  FillStatus(*call.service, status);
  return Answer(error);
}

SM_EXPORT bool SmQueryServiceStatus(SmHandle service, uint32_t info_level,
                                    SmServiceStatusProcess* status, uint32_t size,
                                    uint32_t* bytes_needed) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  ServiceCall call = Resolve(db, service, SM_SERVICE_QUERY_STATUS);
  db.Log("QueryServiceStatus " + NameOf(call));
  if (call.error != SM_OK) return Answer(call.error);
  if (info_level != SM_STATUS_PROCESS_INFO) return Answer(SM_ERROR_INVALID_LEVEL);
  if (bytes_needed == nullptr) return Answer(SM_ERROR_INVALID_PARAMETER);
  *bytes_needed = sizeof(SmServiceStatusProcess);
  if (status == nullptr || size < sizeof(SmServiceStatusProcess)) {
    return Answer(SM_ERROR_INSUFFICIENT_BUFFER);
  }
  if (const uint32_t error = db.TakeFault(SM_FAULT_QUERY_STATUS)) return Answer(error);
  std::memset(status, 0, sizeof *status);
  status->service_type = call.service->service_type;
  status->current_state = call.service->state;
  status->controls_accepted = call.service->state == SM_STATE_RUNNING ? 1u : 0u;
  return Answer(SM_OK);
}

SM_EXPORT bool SmDeleteService(SmHandle service) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  ServiceCall call = Resolve(db, service, SM_SERVICE_DELETE);
  db.Log("DeleteService " + NameOf(call));
  if (call.error != SM_OK) return Answer(call.error);
  if (const uint32_t error = db.TakeFault(SM_FAULT_DELETE)) return Answer(error);
  if (call.service->marked_for_deletion) return Answer(SM_ERROR_SERVICE_MARKED_FOR_DELETE);
  call.service->marked_for_deletion = true;
  return Answer(SM_OK);
}

SM_EXPORT bool SmCloseServiceHandle(SmHandle handle) {
  Database& db = Db();
  std::lock_guard<std::mutex> lock(db.mu);
  auto it = db.handles.find(Id(handle));
  std::string target = "?";
  if (it != db.handles.end() && it->second.kind == HandleKind::kService) {
    target = ToUtf8(it->second.target);
  } else if (it != db.handles.end() && it->second.kind == HandleKind::kManager) {
    target = "manager";
  }
  db.Log("CloseServiceHandle " + target);
  return Answer(db.Close(Id(handle)) ? SM_OK : SM_ERROR_INVALID_HANDLE);
}

}  // extern "C"
