/*
 * Controls of the simulated service manager for tests and the demo: reset the
 * database, inject faults, keep a handle open elsewhere, set a state, read
 * services, registry values and the call log. Safe for concurrent use.
 */
#ifndef HALVERN_STANDIN_SERVICE_MANAGER_CONTROL_H
#define HALVERN_STANDIN_SERVICE_MANAGER_CONTROL_H

#include <stddef.h>

#include "service_manager_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The calls that a fault can be injected into. */
typedef enum SmFaultCall {
  SM_FAULT_OPEN_MANAGER = 0,
  SM_FAULT_OPEN_SERVICE,
  SM_FAULT_CREATE,
  SM_FAULT_START,
  SM_FAULT_STOP,
  SM_FAULT_QUERY_STATUS,
  SM_FAULT_DELETE,
  SM_FAULT_CALL_COUNT
} SmFaultCall;

#define SM_FAULT_ALWAYS 0xFFFFFFFFu

/* Forgets every service, key, handle, fault and logged call. Handles opened
 * before are invalid afterwards (6). */
SM_EXPORT void SmControlReset(void);

/* The next `times` calls of that kind (SM_FAULT_ALWAYS: every one until
 * cleared) fail with `error` after their handle checks. error or times 0
 * clears the fault. */
SM_EXPORT void SmControlFail(SmFaultCall call, uint32_t error, uint32_t times);

/* Every write of a value with this name, under any key, fails with `error`
 * (0 clears). */
SM_EXPORT void SmControlFailRegistryValue(const char16_t* value_name, uint32_t error);

/* Opens a handle to the service that the control keeps, as another program
 * would, so that a deleted service stays listed. False when it does not
 * exist. */
SM_EXPORT bool SmControlHoldHandle(const char16_t* name);

/* Closes the handles kept by SmControlHoldHandle for that service. */
SM_EXPORT void SmControlReleaseHeld(const char16_t* name);

/* Sets the current state (SM_STATE_*), as the driver would by itself. A
 * service marked for deletion that is set to stopped while no handle holds it
 * goes. False when the service does not exist. */
SM_EXPORT bool SmControlSetState(const char16_t* name, uint32_t state);

#define SM_TEXT_CAPACITY 1024

/* A service as the manager holds it. Texts are NUL-terminated, cut to fit. */
typedef struct SmServiceRecord {
  uint32_t service_type;
  uint32_t start_type;
  uint32_t error_control;
  uint32_t state;
  bool marked_for_deletion;
  char16_t display_name[SM_TEXT_CAPACITY];
  char16_t image_path[SM_TEXT_CAPACITY];
  bool has_load_order_group;
  char16_t load_order_group[SM_TEXT_CAPACITY];
  /* Units of the double-NUL list, both NULs included; 0 when none was given. */
  uint32_t dependencies_units;
  char16_t dependencies[SM_TEXT_CAPACITY];
  bool has_account;
  bool has_password;
} SmServiceRecord;

/* False when no service of that name is listed. */
SM_EXPORT bool SmControlGetService(const char16_t* name, SmServiceRecord* record);

/* Reads a value under HKEY_LOCAL_MACHINE. False when the key or value does
 * not exist. *size: the buffer's size on entry, the value's size on return
 * (at most that many bytes are copied). type, data and size may be null. */
SM_EXPORT bool SmControlGetRegistryValue(const char16_t* key_path, const char16_t* value_name,
                                         uint32_t* type, void* data, uint32_t* size);

/* Manager, service and key handles opened through the API and not closed
 * (those kept by SmControlHoldHandle are not counted). */
SM_EXPORT uint32_t SmControlOpenHandles(void);

/* The calls made since the last reset, one line each, in UTF-8, "\n" after
 * every line, for example "OpenService Vornet 0xf01ff". Copies at most
 * capacity - 1 bytes and a NUL (capacity 0: nothing); answers the full
 * length. */
SM_EXPORT size_t SmControlReadCallLog(char* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* HALVERN_STANDIN_SERVICE_MANAGER_CONTROL_H */
