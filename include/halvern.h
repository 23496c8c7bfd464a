/*
 * halvern: a threat-protection library with a C interface.
 *
 * Conventions that hold for every export unless its comment says otherwise:
 * - Text arguments are UTF-8 bytes given as a pointer and a length in bytes.
 *   No terminating NUL is needed; a length of 0 is the empty text and its
 *   pointer is then not read. A NULL pointer with a length other than 0 is
 *   refused with HV_BAD_ARGUMENT, after the checks for an instance.
 * - Results are signed 32-bit result codes: HV_OK (0) or one of the codes
 *   below. Exports that return JSON text carry the code in its "result" member.
 * - Exports that say "serialised" hold one library-wide lock for their whole
 *   body, so host calls are serialised. The others may be called from any
 *   thread at any time.
 * - Callbacks run on the threads their comments name. A callback must not call
 *   any export of this library, and must be safe to run concurrently with
 *   itself. It must not throw or unwind into the library.
 * - Objects and texts the library hands out are not safe to share across
 *   threads unless documented otherwise.
 */
#ifndef HALVERN_H
#define HALVERN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define HV_EXPORT __declspec(dllexport)
#else
#define HV_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---------------------------------------------------- */

enum {
  HV_OK = 0,                      /* success; also "yes" for queries */
  HV_FAILED = 1,                  /* the operation did not come about (see each export) */
  HV_INSTANCE_EXISTS = 2,         /* an instance already exists */
  HV_NO_INSTANCE = 3,             /* no instance (or no web-protection object) */
  HV_NO_FILE_PROTECTION = 4,      /* no file-protection object */
  HV_SCANNER_NOT_OPEN = 6,        /* file protection is not started */
  HV_BAD_ARGUMENT = 7,            /* a bad argument or missing setting */
  HV_ORIGINAL_EXISTS = 8,         /* restore: a file exists at the original path */
  HV_QUARANTINED_MISSING = 9,     /* restore: no such quarantined file or record */
  HV_DIRECTORY_ERROR = 11,        /* a directory is missing or cannot be created */
  HV_HISTORY_NOT_OPENED = 100,    /* the scan history did not open */
  HV_HISTORY_PREPARE_FAILED = 101,/* scan history: a statement did not compile */
  HV_HISTORY_BIND_FAILED = 102,   /* scan history: a value did not bind */
  HV_HISTORY_STEP_FAILED = 103,   /* scan history: a statement did not complete */
  HV_NO_HISTORY = 104,            /* file protection runs without history */
  HV_DRIVER_FILE_MISSING = 200,   /* the driver file is not a regular file */
  HV_CLIENT_NOT_CONNECTED = 201,  /* the driver client did not connect */
  HV_CLIENT_NOT_DISCONNECTED = 202, /* the driver client did not disconnect */
  HV_SERVICE_NOT_RUNNING = 203,   /* a driver's service is not running */
  HV_SERVICE_MISSING = 204,       /* a driver's service is missing or incomplete */
  HV_MANAGER_NOT_OPENED = 205,    /* the service manager cannot be opened */
  HV_SERVICE_NOT_OPENED = 206,    /* a driver's service cannot be opened */
  HV_SERVICE_NOT_STARTED = 207,   /* a driver's service cannot be started */
  HV_SERVICE_NOT_STOPPED = 208,   /* a driver's service cannot be stopped */
  HV_SERVICE_NOT_DELETED = 209,   /* a driver's service cannot be deleted */
  HV_REGISTRY_NOT_WRITTEN = 210,  /* a driver registry value was not written */
  HV_ENGINE_NOT_OPENED = 300,     /* the scanning engine's connection did not open */
  HV_SCANNER_CLOSED = 301,        /* internal: shutdown of a closed scanner */
  HV_SCANNER_ALREADY_OPEN = 302,  /* the scanner was already open */
  HV_SCAN_REFUSED = 303,          /* internal: scan refused while a token error is latched */
  HV_QUARANTINE_LIST_FAILED = 304,/* the quarantine list was not read */
  HV_RESTORE_FAILED = 305,        /* the restored copy was not written or moved */
  HV_INDEX_NOT_OPENED = 306       /* the file index did not open */
};

/* ---- Types ------------------------------------------------------------- */

/* Version texts, static and NUL-terminated; valid while the library is loaded. */
typedef struct HvVersion {
  const char* library;
  const char* scanning_engine;
  const char* web_protection_engine;
  const char* driver_client;
  const char* filter_driver;
} HvVersion;

typedef enum HvLogLevel {
  HvLogLevelDebug = 0,
  HvLogLevelInfo = 1,
  HvLogLevelWarning = 2,
  HvLogLevelError = 3
} HvLogLevel;

/* A log line: exactly `length` bytes at `text`, not NUL-terminated. The
 * pointer is valid only during the call. Called on any thread, possibly on
 * several at once, also while the library holds its lock. */
typedef void (*HvOnLogEvent)(HvLogLevel level, const char* text, size_t length);

/* The file an event concerns. Both texts are NUL-terminated UTF-8 owned by
 * the library and valid only until the callback returns: copy what you keep. */
typedef struct HvFile {
  const char* path;       /* the file's path */
  const char* where_from; /* where the file comes from */
} HvFile;

/* The host's answer to a malicious file, and the action recorded for it. */
typedef enum HvAction {
  HvActionNone = 0,      /* let the file pass; as recorded: nothing was done */
  HvActionDelete = 1,    /* delete the file (the default) */
  HvActionQuarantine = 2 /* move it into quarantine as a disarmed copy */
} HvAction;

/* The host's answer to a reported file. */
typedef enum HvDownloadAction {
  HvDownloadActionSkip = 0, /* do not scan; the file passes */
  HvDownloadActionScan = 1  /* scan the file (the default) */
} HvDownloadAction;

/* File-protection events. For each, the HvFile texts, the results text and
 * the answer pointer are valid only until the callback returns. A results
 * text is a compact JSON array with one object per scan result, members in
 * ascending order of their keys: "action_taken", "details", "error",
 * "file_path", "file_size", "hash", "scan_duration", "status" (3 is
 * malicious); NUL-terminated UTF-8, with `length` its bytes not counting the
 * NUL. None of them may call an export of this
 * library (its lock may be held), and each may run on several threads at
 * once. Unless its comment says otherwise, a callback comes on the driver
 * client's thread of the file's event, which waits for it to return. */

/* A file was reported. `*action` holds HvDownloadActionScan; write
 * HvDownloadActionSkip to let the file pass unscanned. */
typedef void (*HvOnFileDownloadedEvent)(HvFile file, HvDownloadAction* action);

/* The file's scan has started. */
typedef void (*HvOnScanStartEvent)(HvFile file);

/* The scan found nothing malicious; `results` holds every result. */
typedef void (*HvOnScanEndEvent)(HvFile file, const char* results, uint64_t length);

/* The file's scan was cancelled. Runs on the host's own thread, inside the
 * export that cancels (cancelling a scan, stopping or disabling file
 * protection, destroying the instance), while the library holds its lock. */
typedef void (*HvOnScanCancelEvent)(HvFile file);

/* A result is malicious; `results` holds every result. `*action` holds
 * HvActionDelete; write HvActionNone to let the file pass or
 * HvActionQuarantine to have it quarantined. Any other value blocks the
 * file and leaves it where it is. */
typedef void (*HvOnMalwareDetectedEvent)(HvFile file, const char* results, uint64_t length,
                                         HvAction* action);

/* The scanning engine refused the API token: `code` is 400, 401 or 403.
 * Raised once; files then pass unscanned until a new token is set or file
 * protection is started again. Runs on a scanning-engine thread, or on the
 * driver client's thread whose scan the engine answered at once. */
typedef void (*HvOnTokenErrorEvent)(uint64_t code);

/* ---- Life cycle --------------------------------------------------------- */

/* Creates the instance. Serialised.
 * data_dir: created one level deep if missing, with its "protected"
 * subdirectory, which is restricted to its owner. library_dir: must be an
 * existing directory; it holds the engine and driver files. In both, each
 * invalid UTF-8 sequence is read as U+FFFD (a separator after it stays a
 * separator).
 * Returns HV_OK; HV_INSTANCE_EXISTS (nothing changes); HV_BAD_ARGUMENT for a
 * directory text that holds a NUL byte (nothing is made or changed), an
 * empty data_dir, a data_dir that exists and is not a directory, or a
 * library_dir that is empty, missing or not a directory (a data_dir made
 * before that check stays); HV_FAILED when "protected" cannot be made or
 * restricted (no instance is made). */
HV_EXPORT int32_t HvCreate(const char* data_dir, size_t data_dir_length,
                           const char* library_dir, size_t library_dir_length);

/* Stops and destroys file protection, destroys web protection and the
 * instance. Serialised. The log callback stays installed.
 * Returns HV_OK or HV_NO_INSTANCE. */
HV_EXPORT int32_t HvDestroy(void);

/* Fills *version with the five version texts. Any thread; no instance
 * needed; a null pointer is ignored. */
HV_EXPORT void HvGetVersion(HvVersion* version);

/* Releases a JSON text that an export returned, exactly once. Any thread;
 * NULL is ignored. Any other pointer is outside the contract. */
HV_EXPORT void HvFreeString(char* text);

/* ---- Settings ------------------------------------------------------------ */

/* Stores the API base URL / API token, byte for byte. Serialised.
 * Returns HV_OK, HV_NO_INSTANCE, or HV_BAD_ARGUMENT for an empty text or one
 * that holds a NUL byte (the engines take NUL-terminated texts); the stored
 * value is then kept. A started file protection receives the new value at
 * once. */
HV_EXPORT int32_t HvSetApiUrl(const char* url, size_t url_length);
HV_EXPORT int32_t HvSetApiToken(const char* token, size_t token_length);

/* Installs, replaces (or, with NULL, clears) the log callback. Any thread;
 * takes no lock of the interface; no instance needed. Once it has returned,
 * no call of the previous callback begins: it waits for calls of the previous
 * callback in progress on other threads. So a host must not call it while
 * holding a lock that its callback takes, nor from inside the callback.
 * Always returns HV_OK. */
HV_EXPORT int32_t HvSetOnLogEvent(HvOnLogEvent callback);

/* ---- Web protection ------------------------------------------------------
 * Web protection needs only the instance. Its engine ("libskelder.dll" and
 * five companion libraries) is loaded from the library directory the first
 * time it is enabled in the process, and stays loaded. The engine's log lines
 * reach the log callback, prefixed "Skelder. " or "Skelder INIT. ", on the
 * engine's own threads. All of these are serialised. */

/* Makes the web-protection object from the instance's current settings (the
 * API URL and token as they are now; later changes do not reach it) and
 * replaces an existing one, which is told to stop and to exit. The text is
 * not read: any pointer and length, NULL and 0 included, give the same result.
 * Returns HV_OK; HV_NO_INSTANCE; HV_FAILED when the engine's libraries or
 * entry points cannot be loaded (logged at the error level as
 * "EnableWebProtection failed: ..."; an existing object stays as it was; the
 * next call tries the loading again). */
HV_EXPORT int32_t HvEnableWebProtection(const char* unused, size_t unused_length);

/* Destroys the web-protection object, telling the engine to stop and to exit
 * whether or not it was started. Does nothing without an instance or an
 * object. */
HV_EXPORT void HvDisableWebProtection(void);

/* Starts the engine with the object's settings; also when it runs already.
 * Returns HV_OK; HV_NO_INSTANCE without the instance or the object;
 * HV_FAILED when an engine call replied with an error (logged at the error
 * level; the calls after it are not made). */
HV_EXPORT int32_t HvWebProtectionStart(void);

/* Stops the engine and has it exit. Codes as HvWebProtectionStart. */
HV_EXPORT int32_t HvWebProtectionStop(void);

/* The network driver's kernel service "Vornet", image "vornet.sys" in the
 * library directory. Each of these returns HV_NO_INSTANCE without the
 * instance or the object, HV_MANAGER_NOT_OPENED when the service manager
 * cannot be opened, and the codes below; they work whether or not the engine
 * was started. */

/* Stops and removes an existing service of that name (waiting up to about
 * two seconds for it to go), then creates it anew, on-demand start.
 * HV_OK; HV_DRIVER_FILE_MISSING when "vornet.sys" is not a regular file
 * (nothing else happens); HV_SERVICE_MISSING when the service cannot be
 * created (a removed old service is not restored). */
HV_EXPORT int32_t HvWebProtectionDriverInstall(void);

/* HV_OK installed; HV_SERVICE_MISSING not installed (or cannot be opened). */
HV_EXPORT int32_t HvWebProtectionDriverIsInstalled(void);

/* HV_OK running; HV_SERVICE_NOT_RUNNING in any other state, or when the
 * service is missing or cannot be opened. */
HV_EXPORT int32_t HvWebProtectionDriverIsRunning(void);

/* Asks the service to start, without waiting. HV_OK, also when it runs
 * already; HV_SERVICE_MISSING; HV_SERVICE_NOT_OPENED; HV_SERVICE_NOT_STARTED. */
HV_EXPORT int32_t HvWebProtectionDriverStart(void);

/* Asks the service to stop, without waiting. HV_OK, also when it is not
 * running; HV_SERVICE_MISSING; HV_SERVICE_NOT_OPENED; HV_SERVICE_NOT_STOPPED. */
HV_EXPORT int32_t HvWebProtectionDriverStop(void);

/* Stops and removes the service, waiting up to about two seconds for it to
 * go. HV_OK, also when there is no such service; HV_SERVICE_NOT_DELETED when
 * the removal is refused or the service is still listed after the wait. */
HV_EXPORT int32_t HvWebProtectionDriverUninstall(void);

#ifdef __cplusplus
}
#endif

#endif /* HALVERN_H */
