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
 *   Every export that answers a code answers HV_FAILED when memory runs out
 *   or its lock cannot be taken; this is not repeated below.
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

/* Exported while the library itself is built (HALVERN_BUILDING_LIBRARY is
 * defined by its build alone); imported by hosts. */
#if defined(_WIN32)
#if defined(HALVERN_BUILDING_LIBRARY)
#define HV_EXPORT __declspec(dllexport)
#else
#define HV_EXPORT __declspec(dllimport)
#endif
#elif defined(HALVERN_BUILDING_LIBRARY)
#define HV_EXPORT __attribute__((visibility("default")))
#else
#define HV_EXPORT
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
 * text is a compact JSON array with one object per result of the file's
 * scan, in the scanning engine's order (the last one is the outcome);
 * NUL-terminated UTF-8, with `length` its bytes not counting the NUL. Each
 * object has these members, in ascending order of their keys:
 *   "action_taken"  what was done with the file: 0 in these texts (the
 *                   answer to a malicious file is recorded after the call)
 *   "details"       the engine's message on the result, a text
 *   "error"         the engine's id of that message; not a failure code:
 *                   a detection carries one too
 *   "file_path"     the path the engine reports
 *   "file_size"     the file's size, as the engine reports it
 *   "hash"          the file's hash, as the engine reports it
 *   "scan_duration" the scan's duration, as the engine reports it
 *   "status"        3 malicious; -1 no result; any other value is the
 *                   engine's own, passed on, and counts as not malicious
 * None of them may call an export of this library (its lock may be held),
 * and each may run on several threads at once. Unless its comment says
 * otherwise, a callback comes on the driver client's thread of the file's
 * event, which waits for it to return. */

/* A file was reported. `*action` holds HvDownloadActionScan; write
 * HvDownloadActionSkip to let the file pass unscanned. */
typedef void (*HvOnFileDownloadedEvent)(HvFile file, HvDownloadAction* action);

/* The file's scan has started. */
typedef void (*HvOnScanStartEvent)(HvFile file);

/* The scan found nothing malicious; `results` holds every result. */
typedef void (*HvOnScanEndEvent)(HvFile file, const char* results, uint64_t length);

/* The file's scan was cancelled. Runs on the host's own thread, inside the
 * export that cancels (cancelling a scan, stopping or disabling file
 * protection, a start that fails once the engine is open, destroying the
 * instance), while the library holds its lock. */
typedef void (*HvOnScanCancelEvent)(HvFile file);

/* A result is malicious; `results` holds every result. `*action` holds
 * HvActionDelete; write HvActionNone to let the file pass or
 * HvActionQuarantine to have it quarantined. Any other value blocks the
 * file and leaves it where it is. A blocked file is deleted or quarantined
 * at the driver's later notice, and then only if its path still names the
 * file that was judged, unchanged since its event (content rewritten in
 * place is not what was judged; its write is judged as an event of its
 * own), reached through no symbolic link. A file so changed, or whose
 * removal took another entry than its name (the name exchanged meanwhile),
 * is left alone: "File changed before its action" is logged at the error
 * level and the history records action 0 (a quarantine whose copy and
 * record were in place by then still records 2). A quarantine of a file
 * larger than the space left for the library on the quarantine directory's
 * filesystem is refused before anything is written: "Not enough space in
 * the quarantine directory: N bytes needed, M available", action 0, the
 * file stays. A later verdict on the path that does not block, or a
 * restore to it, drops the action. */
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

/* Stops and destroys file protection (as HvDisableFileProtection: the
 * scan-cancel callback runs on this thread for every scan in flight), then
 * destroys web protection (its engine is told to stop and to exit) and the
 * instance. Serialised. The log callback stays installed.
 * Returns HV_OK or HV_NO_INSTANCE.
 *
 * Unloading the library. Before the library has handed its callbacks to a
 * closed library, an unload ends what is left as HvDestroy does (the
 * instance, web protection, an enabled file-protection object) and frees all
 * the library holds; a later load starts afresh. The first
 * HvStartFileProtection that connects the driver client and the first
 * HvWebProtectionStart hand them over, and the driver client or the
 * web-protection engine may run one on its own threads at any time after:
 * the last instructions of a call that a stop has waited for, a call
 * admitted just before the disconnect, an engine's log line. So from then on
 * the library stays in the process until the process ends: an unload
 * releases nothing (what it would end is ended at exit) and never takes away
 * code that such a call runs, and a later load gets the same library back
 * as it was left. What a stop guarantees still holds: once it returns,
 * nothing it released is reached by a callback. A host that unloads
 * therefore stops file protection and calls HvDestroy first; the next load
 * then finds no instance and works as the first did. The log callback stays
 * installed: clear it first if its code goes. A file protection still
 * started at the unload stays connected, and its events keep coming. */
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

/* Installs, replaces (or, with NULL, clears) the token-error callback.
 * Serialised; needs only the instance. The instance keeps it and hands it to
 * the file-protection object, now if one exists and at every later
 * HvEnableFileProtection. Returns HV_OK or HV_NO_INSTANCE. */
HV_EXPORT int32_t HvSetOnTokenErrorEvent(HvOnTokenErrorEvent callback);

/* ---- File protection -------------------------------------------------------
 * A host that uses file protection calls, in this order: HvCreate,
 * HvSetApiUrl and HvSetApiToken, HvEnableFileProtection, the event setters,
 * HvInstallFilesystemDriver (once per machine), HvStartFileProtection. The
 * exports below answer, in this order:
 * HV_NO_INSTANCE without the instance; HV_NO_FILE_PROTECTION without the
 * file-protection object (all but HvEnableFileProtection and
 * HvDisableFileProtection); HV_SCANNER_NOT_OPEN while file protection is not
 * started, for those that say "started"; only then are the arguments looked
 * at. Each failed check changes nothing.
 *
 * The file-protection object is not copied from the instance later: it keeps
 * the configuration of the HvEnableFileProtection that made it, and the API
 * URL and token as they were then, until a started object receives new ones
 * from HvSetApiUrl and HvSetApiToken. Its event callbacks belong to it and are
 * gone with it. Blocked files whose action waits for the driver's later
 * notice stay pending across stop, disable and destroy, until that notice,
 * a newer verdict on the path (one that does not block records the pending
 * entry with action 0; a new block takes its place), or a restore to the
 * path (recorded with action 0). */

/* Makes the file-protection object. quarantine_dir: where disarmed copies of
 * quarantined files go; made, with its parents, at the first quarantine,
 * readable by the library's user alone (each invalid UTF-8 sequence read as
 * U+FFFD). Links on the way are the host's own: each start resolves the
 * links of the levels that exist then (the missing ones are made below them
 * as named), and the library keeps to the directory so resolved until the
 * next start: there it quarantines, that directory the list checks and its
 * rows name. From it down no link is followed, nor one made on the way after
 * the start.
 * driver_service_name and driver_altitude: the minifilter driver's service
 * and its altitude, kept as given. keep_history: whether a start opens the
 * scan history. Serialised.
 * Returns HV_OK, also when the object exists already: it is then kept as it
 * is, with its first configuration (the arguments are dropped);
 * HV_BAD_ARGUMENT for an empty quarantine_dir, service name or altitude, one
 * that holds a NUL byte, or while the API URL or token is empty (nothing is
 * made); HV_FAILED when the object cannot be made. */
HV_EXPORT int32_t HvEnableFileProtection(const char* quarantine_dir, size_t quarantine_dir_length,
                                         const char* driver_service_name,
                                         size_t driver_service_name_length,
                                         const char* driver_altitude,
                                         size_t driver_altitude_length, bool keep_history);

/* Stops file protection (as HvStopFileProtection, its code dropped) and
 * destroys the object with its event callbacks. Serialised. Returns HV_OK,
 * also when there was no object, or HV_NO_INSTANCE. */
HV_EXPORT int32_t HvDisableFileProtection(void);

/* Starts file protection: opens the file index ("index.db") and, when kept,
 * the scan history ("file_protection.db") in "protected" under the data
 * directory, opens the scanning engine with the object's URL and token
 * (uploads off, a latched token error cleared), starts the driver's service
 * when it is not running and connects the driver client; file events come
 * from then on (and the library stays in the process: see the unload note at
 * HvDestroy). Before the service is looked at, an existing quarantine
 * directory is restricted to the library's user, and what an interrupted
 * quarantine or restore left is cleared, with a warning saying so: the
 * temporary copies they wrote go, and a restore that had put its file back
 * and marked its quarantined copy as done has its index row moved back.
 * Nothing else is removed: a quarantined copy of any name stays, and a
 * listed file whose copy was removed by hand stays listed.
 * Serialised. Returns HV_OK, or the first failing step's code, after which
 * file protection is stopped again (the scan-cancel callback runs on this
 * thread for each scan it cancels):
 * HV_INDEX_NOT_OPENED, HV_HISTORY_NOT_OPENED (also for a damaged history
 * file: every start with history answers it until the file is removed);
 * HV_ENGINE_NOT_OPENED; HV_SCANNER_ALREADY_OPEN (file protection was started
 * already; it is stopped afterwards); HV_SERVICE_MISSING (the driver's
 * service or its instance values are missing: see
 * HvInstallFilesystemDriver); HV_SERVICE_MISSING, HV_MANAGER_NOT_OPENED,
 * HV_SERVICE_NOT_OPENED, HV_SERVICE_NOT_STARTED (the stopped service did not
 * start); HV_CLIENT_NOT_CONNECTED. A service manager that cannot be opened
 * while the service is looked at does not stop the start: the driver
 * client's connection decides. */
HV_EXPORT int32_t HvStartFileProtection(void);

/* Stops file protection: disconnects the driver client (whenever this
 * library connected it, and while the service runs), stops the driver's
 * service while it runs, closes the scanning engine (every scan in flight is
 * cancelled: its file passes, and the scan-cancel callback runs on this
 * thread), waits until no callback of the driver client runs, and closes the
 * index and the history. It always ends stopped. Serialised. Once it
 * returns, no callback reaches what it closed or a host event callback: one
 * that the driver client admitted just before the disconnect and that begins
 * only now finds no connection and lets its file pass. Such a call, and the
 * last instructions of one that has just ended, may still run on the
 * client's threads, in this library's code, which therefore stays in the
 * process (see the unload note at HvDestroy). Returns HV_OK, or the first
 * failure: HV_SERVICE_NOT_RUNNING (the service was not running, e.g. on a
 * second stop), HV_MANAGER_NOT_OPENED, HV_SERVICE_NOT_OPENED (the service
 * query); HV_CLIENT_NOT_DISCONNECTED; HV_SERVICE_MISSING,
 * HV_MANAGER_NOT_OPENED, HV_SERVICE_NOT_OPENED, HV_SERVICE_NOT_STOPPED (the
 * service stop). */
HV_EXPORT int32_t HvStopFileProtection(void);

/* The event setters install, replace (or, with NULL, clear) one callback of
 * the object: a cleared event is not raised and its default answer stands
 * (a reported file is scanned, a malicious one deleted). A call in progress
 * on another thread finishes with the callback it took. Serialised. Each
 * returns HV_OK, HV_NO_INSTANCE or HV_NO_FILE_PROTECTION. */
HV_EXPORT int32_t HvSetOnFileDownloadedEvent(HvOnFileDownloadedEvent callback);
HV_EXPORT int32_t HvSetOnScanStartEvent(HvOnScanStartEvent callback);
HV_EXPORT int32_t HvSetOnScanEndEvent(HvOnScanEndEvent callback);
HV_EXPORT int32_t HvSetOnScanCancelEvent(HvOnScanCancelEvent callback);
HV_EXPORT int32_t HvSetOnMalwareDetectedEvent(HvOnMalwareDetectedEvent callback);

/* Started. Cancels the first scan in flight whose file path equals `path`
 * byte for byte: its file passes, and the scan-cancel callback runs on this
 * thread before this returns. Serialised. Returns HV_OK, whether or not such
 * a scan was running; HV_BAD_ARGUMENT for an empty path. */
HV_EXPORT int32_t HvCancelFileScan(const char* path, size_t path_length);

/* Started. Passes the switch to the scanning engine's upload setting, which
 * every start turns off. Serialised. Returns HV_OK. */
HV_EXPORT int32_t HvAllowFileUpload(bool allow);

/* ---- Machine-learning model (started) ------------------------------------ */

/* Switches the model on, with "model" under the data directory (made when
 * missing) as its directory. Serialised. Returns HV_OK; HV_BAD_ARGUMENT
 * while the object's API URL or token is empty, or when the model directory
 * cannot be made (logged at the error level). */
HV_EXPORT int32_t HvEnableMlModel(void);

/* Switches the model off. Serialised. Returns HV_OK. */
HV_EXPORT int32_t HvDisableMlModel(void);

/* Serialised. Returns HV_OK when the model is loaded, HV_FAILED when it is
 * not. */
HV_EXPORT int32_t HvIsMlModelLoaded(void);

/* ---- Quarantine (started) -------------------------------------------------
 * The two JSON exports answer a new NUL-terminated UTF-8 text that the host
 * owns and releases with HvFreeString, every failure included: compact, no
 * whitespace outside strings, members in ascending order of their keys,
 * characters outside ASCII as raw UTF-8. Its "result" member carries the
 * code; a failed check answers the error form with that code. When memory
 * runs out (or the lock cannot be taken) they answer the error form with
 * HV_FAILED, and NULL only when even that cannot be allocated. */

/* The quarantined files, as the file index records them (a copy removed by
 * hand is still listed, also across starts, and a file put into the
 * directory by hand is not):
 * {"data":[{"original":"...","quarantined":"..."},...],"result":0}, one
 * element per file; "quarantined" is the text HvUnquarantineFile takes, in
 * the quarantine directory as the start resolved it (see
 * HvEnableFileProtection), not as given. "data" is empty unless "result" is
 * HV_OK. "result": HV_OK; HV_DIRECTORY_ERROR when that directory is missing
 * (it is made at the first quarantine) or is no directory;
 * HV_QUARANTINE_LIST_FAILED when the index cannot be read; HV_NO_INSTANCE,
 * HV_NO_FILE_PROTECTION, HV_SCANNER_NOT_OPEN. Error form:
 * {"data":[],"result":CODE}. Serialised. */
HV_EXPORT char* HvListQuarantinedFiles(void);

/* Restores the quarantined file at `quarantined_path` (exactly as the list's
 * "quarantined" member gives it) to its original path, making missing
 * directories (readable by the library's user alone, given the file's owner
 * and group where it may), and then removes the quarantined copy, once the
 * original path holds the very file written. No symbolic link is followed
 * on the way: the path is the resolved one the list names, and the same
 * path through the host's link answers HV_QUARANTINED_MISSING. Returns
 * HV_OK, also when the copy could not be removed or the index not updated
 * (both logged); HV_BAD_ARGUMENT for an empty path; HV_QUARANTINED_MISSING
 * when no such file (a link in its place included) or quarantine record
 * exists; HV_ORIGINAL_EXISTS when something is at the original path;
 * HV_DIRECTORY_ERROR when a link or a non-directory is on the way to it, or
 * a missing directory cannot be made or, once made, is not shown to be the
 * one made (another moved into its place is left as it is);
 * HV_RESTORE_FAILED when the quarantined copy or its directory is there but
 * cannot be opened, when the copy is larger than the space left on the
 * original's filesystem ("Not enough space to restore file: ..." before
 * anything is written), when the file was not written or not put in place,
 * or when what then stands at the original path is not the file written
 * (left as it is): the quarantined copy and its record stay. Failures are
 * logged at the error level. Serialised. */
HV_EXPORT int32_t HvUnquarantineFile(const char* quarantined_path,
                                     size_t quarantined_path_length);

/* ---- Scan history (started with history) -----------------------------------
 * Both answer HV_NO_HISTORY (after the checks above) while file protection
 * runs without a history. The filter is a JSON object with five members,
 * all required (others are ignored): "from_s" and "to_s" (numbers, seconds
 * since 1970: from inclusive, to exclusive, both at least 0), "file_name"
 * and "where_from" (strings matched exactly; "" matches any), "scan_result"
 * (number, -2 to 5; -2 matches any). A number may have a fraction, which is
 * cut off. A text that is not such a filter (a string holding a NUL
 * character included), or values out of range, give HV_BAD_ARGUMENT. Statement failures give HV_HISTORY_PREPARE_FAILED,
 * HV_HISTORY_BIND_FAILED, HV_HISTORY_STEP_FAILED. */

/* One page of the matching entries, oldest first, as a JSON text (see the
 * quarantine block above for its form and ownership):
 * {"data":[{"action":A,"application":"...","details":"...","file_name":"...",
 * "scan_result":S,"timestamp_s":T,"where_from":"..."},...],"pages_count":P,
 * "records_count":R,"result":0}; "action" 0 nothing done, 1 deleted,
 * 2 quarantined. page_size at least 1; page counts from 0 and must lie
 * within the pages. Any failure answers the error form {"data":[],
 * "pages_count":0,"records_count":0,"result":CODE}; a page holding a stored
 * text that is not valid UTF-8 (the file was changed from outside) answers
 * it with HV_HISTORY_STEP_FAILED. Serialised. */
HV_EXPORT char* HvFileProtectionDatabaseQuery(const char* filter, size_t filter_length,
                                              int32_t page_size, int32_t page);

/* Deletes the matching entries. Serialised. Returns HV_OK or a code above. */
HV_EXPORT int32_t HvFileProtectionDatabaseDelete(const char* filter, size_t filter_length);

/* ---- Filesystem driver ------------------------------------------------------
 * The minifilter driver's service, under the file-protection object's
 * service name; file protection need not be started. */

/* Removes a service of that name left from before (without stopping it),
 * creates it as an on-demand file-system driver with the image "corvane.sys"
 * of the library directory, and writes its instance values with the
 * object's altitude. Returns HV_OK; HV_DRIVER_FILE_MISSING when
 * "corvane.sys" is not a regular file (nothing else happens);
 * HV_MANAGER_NOT_OPENED; HV_SERVICE_MISSING when the service cannot be
 * created; HV_REGISTRY_NOT_WRITTEN when a value was not written (the new
 * service is removed again). Serialised. */
HV_EXPORT int32_t HvInstallFilesystemDriver(void);

/* Marks the service for deletion (it goes once it has stopped and no handle
 * holds it), without stopping it. Serialised. Returns HV_OK;
 * HV_SERVICE_MISSING when it cannot be opened; HV_MANAGER_NOT_OPENED;
 * HV_SERVICE_NOT_DELETED. */
HV_EXPORT int32_t HvUninstallFilesystemDriver(void);

/* ---- Web protection ------------------------------------------------------
 * Web protection needs only the instance. Its engine ("libskelder.dll" and
 * five companion libraries) is loaded from the library directory the first
 * time it is enabled in the process, and stays loaded. The engine's log lines
 * reach the log callback, prefixed "Skelder. " or "Skelder INIT. ", on the
 * engine's own threads. */

/* Makes the web-protection object from the instance's current settings (the
 * API URL and token as they are now; later changes do not reach it) and
 * replaces an existing one, which is told to stop and to exit. The text is
 * not read: any pointer and length, NULL and 0 included, give the same result.
 * The engine logs on its own threads at any time from its first start on
 * (HvWebProtectionStart hands it the library's log callbacks), also after it
 * was stopped and the object destroyed: from then on the library stays in
 * the process (see the unload note at HvDestroy). Serialised.
 * Returns HV_OK; HV_NO_INSTANCE; HV_FAILED when the engine's libraries or
 * entry points cannot be loaded (logged at the error level as
 * "EnableWebProtection failed: ..."; an existing object stays as it was; the
 * next call tries the loading again). */
HV_EXPORT int32_t HvEnableWebProtection(const char* unused, size_t unused_length);

/* Destroys the web-protection object, telling the engine to stop and to exit
 * whether or not it was started. Does nothing without an instance or an
 * object. Serialised. */
HV_EXPORT void HvDisableWebProtection(void);

/* Starts the engine with the object's settings; also when it runs already.
 * Serialised. Returns HV_OK; HV_NO_INSTANCE without the instance or the
 * object; HV_FAILED when an engine call replied with an error (logged at the
 * error level; the calls after it are not made). */
HV_EXPORT int32_t HvWebProtectionStart(void);

/* Stops the engine and has it exit. Serialised. Codes as
 * HvWebProtectionStart. */
HV_EXPORT int32_t HvWebProtectionStop(void);

/* The network driver's kernel service "Vornet", image "vornet.sys" in the
 * library directory. Each of these returns HV_NO_INSTANCE without the
 * instance or the object, HV_MANAGER_NOT_OPENED when the service manager
 * cannot be opened, and the codes below; they work whether or not the engine
 * was started. */

/* Stops and removes an existing service of that name (waiting up to about
 * two seconds for it to go), then creates it anew, on-demand start.
 * Serialised. HV_OK; HV_DRIVER_FILE_MISSING when "vornet.sys" is not a
 * regular file (nothing else happens); HV_SERVICE_MISSING when the service
 * cannot be created (a removed old service is not restored). */
HV_EXPORT int32_t HvWebProtectionDriverInstall(void);

/* Serialised. HV_OK installed; HV_SERVICE_MISSING not installed (or cannot
 * be opened). */
HV_EXPORT int32_t HvWebProtectionDriverIsInstalled(void);

/* Serialised. HV_OK running; HV_SERVICE_NOT_RUNNING in any other state, or
 * when the service is missing or cannot be opened. */
HV_EXPORT int32_t HvWebProtectionDriverIsRunning(void);

/* Asks the service to start, without waiting. Serialised. HV_OK, also when
 * it runs already; HV_SERVICE_MISSING; HV_SERVICE_NOT_OPENED;
 * HV_SERVICE_NOT_STARTED. */
HV_EXPORT int32_t HvWebProtectionDriverStart(void);

/* Asks the service to stop, without waiting. Serialised. HV_OK, also when it
 * is not running; HV_SERVICE_MISSING; HV_SERVICE_NOT_OPENED;
 * HV_SERVICE_NOT_STOPPED. */
HV_EXPORT int32_t HvWebProtectionDriverStop(void);

/* Stops and removes the service, waiting up to about two seconds for it to
 * go. Serialised. HV_OK, also when there is no such service;
 * HV_SERVICE_NOT_DELETED when the removal is refused or the service is still
 * listed after the wait. */
HV_EXPORT int32_t HvWebProtectionDriverUninstall(void);

#ifdef __cplusplus
}
#endif

#endif /* HALVERN_H */
