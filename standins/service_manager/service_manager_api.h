/*
 * A simulated service control manager and machine registry: the calls that
 * the library's driver services make, with the numbers and semantics they
 * read. One process-wide database; every function is safe for concurrent use.
 *
 * Failures: functions that answer a handle or a bool set the calling thread's
 * last error (SmGetLastError); on success it is SM_OK. Registry functions
 * answer the error number directly and leave the last error alone.
 * Texts are NUL-terminated UTF-16; the stand-in copies what it keeps.
 * Service names, registry key paths and value names compare without regard
 * to the case of ASCII letters.
 */
#ifndef HALVERN_STANDIN_SERVICE_MANAGER_API_H
#define HALVERN_STANDIN_SERVICE_MANAGER_API_H

#include <stdbool.h>
#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h>
#endif

#define SM_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A manager or service handle (null: none). Closed with SmCloseServiceHandle. */
typedef struct SmHandleOpaque* SmHandle;
/* An open registry key (null: none). Closed with SmRegCloseKey. */
typedef struct SmKeyOpaque* SmKey;

/* Access rights. A call on a handle that lacks its right fails with 5. */
#define SM_MANAGER_CREATE_SERVICE 0x0002u
#define SM_MANAGER_ALL_ACCESS 0xF003Fu
#define SM_SERVICE_QUERY_CONFIG 0x0001u
#define SM_SERVICE_QUERY_STATUS 0x0004u
#define SM_SERVICE_START 0x0010u
#define SM_SERVICE_STOP 0x0020u
#define SM_SERVICE_DELETE 0x10000u
#define SM_SERVICE_ALL_ACCESS 0xF01FFu
#define SM_KEY_QUERY_VALUE 0x0001u
#define SM_KEY_SET_VALUE 0x0002u
#define SM_KEY_READ 0x20019u
#define SM_KEY_WRITE 0x20006u

/* Service record values. */
#define SM_KERNEL_DRIVER 1u
#define SM_FILE_SYSTEM_DRIVER 2u
#define SM_DEMAND_START 3u
#define SM_ERROR_CONTROL_NORMAL 1u

/* Service states. */
#define SM_STATE_STOPPED 1u
#define SM_STATE_START_PENDING 2u
#define SM_STATE_STOP_PENDING 3u
#define SM_STATE_RUNNING 4u

#define SM_CONTROL_STOP 1u
#define SM_STATUS_PROCESS_INFO 0u

/* Registry value types. */
#define SM_REG_SZ 1u
#define SM_REG_DWORD 4u

/* Error numbers. */
#define SM_OK 0u
#define SM_ERROR_FILE_NOT_FOUND 2u
#define SM_ERROR_ACCESS_DENIED 5u
#define SM_ERROR_INVALID_HANDLE 6u
#define SM_ERROR_INVALID_PARAMETER 87u
#define SM_ERROR_INSUFFICIENT_BUFFER 122u
#define SM_ERROR_INVALID_NAME 123u
#define SM_ERROR_INVALID_LEVEL 124u
#define SM_ERROR_MORE_DATA 234u
#define SM_ERROR_KEY_DELETED 1018u
#define SM_ERROR_INVALID_SERVICE_CONTROL 1052u
#define SM_ERROR_SERVICE_ALREADY_RUNNING 1056u
#define SM_ERROR_SERVICE_DOES_NOT_EXIST 1060u
#define SM_ERROR_SERVICE_CANNOT_ACCEPT_CTRL 1061u
#define SM_ERROR_SERVICE_NOT_ACTIVE 1062u
#define SM_ERROR_SERVICE_MARKED_FOR_DELETE 1072u
#define SM_ERROR_SERVICE_EXISTS 1073u

/* The status that a stop control reports. */
typedef struct SmServiceStatus {
  uint32_t service_type;
  uint32_t current_state;
  uint32_t controls_accepted;
  uint32_t exit_code;
  uint32_t specific_exit_code;
  uint32_t check_point;
  uint32_t wait_hint;
} SmServiceStatus;

/* The status record of SmQueryServiceStatus: 36 bytes. */
typedef struct SmServiceStatusProcess {
  uint32_t service_type;
  uint32_t current_state;
  uint32_t controls_accepted;
  uint32_t exit_code;
  uint32_t specific_exit_code;
  uint32_t check_point;
  uint32_t wait_hint;
  uint32_t process_id;
  uint32_t flags;
} SmServiceStatusProcess;

SM_EXPORT uint32_t SmGetLastError(void);

/* ---- Services -------------------------------------------------------- */

/* Opens the local manager. machine and database must be null (87
 * otherwise). */
SM_EXPORT SmHandle SmOpenManager(const char16_t* machine, const char16_t* database,
                                 uint32_t access);

/* Opens a service by name: 1060 when there is none. A service marked for
 * deletion stays listed, and can be opened, until it is stopped and its last
 * handle is closed. */
SM_EXPORT SmHandle SmOpenService(SmHandle manager, const char16_t* name, uint32_t access);

/* Creates a stopped service and its registry key
 * SYSTEM\CurrentControlSet\Services\<name>. Null for the optional texts
 * means none; dependencies is a list of texts ended by two NULs. 1073 when
 * the name exists, 1072 when it is marked for deletion, 123 for an empty
 * name, 5 without SM_MANAGER_CREATE_SERVICE. */
SM_EXPORT SmHandle SmCreateService(SmHandle manager, const char16_t* name,
                                   const char16_t* display_name, uint32_t access,
                                   uint32_t service_type, uint32_t start_type,
                                   uint32_t error_control, const char16_t* image_path,
                                   const char16_t* load_order_group,
                                   const char16_t* dependencies, const char16_t* account,
                                   const char16_t* password);

/* A stopped service becomes running at once. 1056 when it is not stopped,
 * 1072 when it is marked for deletion. */
SM_EXPORT bool SmStartService(SmHandle service, uint32_t argument_count,
                              const char16_t** arguments);

/* SM_CONTROL_STOP: a running service becomes stopped at once; 1062 when it
 * is stopped, 1061 while a start or stop is pending; other controls 1052.
 * Fills *status (may be null) with the state afterwards. */
SM_EXPORT bool SmControlService(SmHandle service, uint32_t control, SmServiceStatus* status);

/* Fills *status at level SM_STATUS_PROCESS_INFO. 124 for another level, 122
 * (with *bytes_needed set) when size is below 36. */
SM_EXPORT bool SmQueryServiceStatus(SmHandle service, uint32_t info_level,
                                    SmServiceStatusProcess* status, uint32_t size,
                                    uint32_t* bytes_needed);

/* Marks the service for deletion; it goes, with its registry key and every
 * key below it, once it is stopped and its last handle is closed, whichever
 * comes last: a running service stays listed until it has been stopped. 1072
 * when already marked. */
SM_EXPORT bool SmDeleteService(SmHandle service);

/* Closes a manager or service handle; 6 for one that is not open. */
SM_EXPORT bool SmCloseServiceHandle(SmHandle handle);

/* ---- Registry under HKEY_LOCAL_MACHINE --------------------------------- */

/* Opens the key at path (backslash-separated), creating it and any missing
 * key above it. Answers 0 or an error number; *key is null on failure. */
SM_EXPORT uint32_t SmRegCreateKey(const char16_t* path, uint32_t options, uint32_t access,
                                  SmKey* key);

/* Opens an existing key: 2 when it does not exist. */
SM_EXPORT uint32_t SmRegOpenKey(const char16_t* path, uint32_t options, uint32_t access,
                                SmKey* key);

/* Writes a value (null name: the key's default value). 5 without
 * SM_KEY_SET_VALUE, 1018 when the key has been deleted meanwhile. */
SM_EXPORT uint32_t SmRegSetValue(SmKey key, const char16_t* name, uint32_t type,
                                 const void* data, uint32_t size);

/* Asks for a value: 2 when it does not exist. type, data and size may each
 * be null; with data, *size is the buffer's size on entry (234 when too
 * small) and the value's size on return. */
SM_EXPORT uint32_t SmRegQueryValue(SmKey key, const char16_t* name, uint32_t* type,
                                   void* data, uint32_t* size);

SM_EXPORT uint32_t SmRegCloseKey(SmKey key);

#ifdef __cplusplus
}
#endif

#endif /* HALVERN_STANDIN_SERVICE_MANAGER_API_H */
