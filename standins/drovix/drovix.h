/*
 * The scanning engine's C interface, as the library imports it from
 * libdrovix.so. Every string is NUL-terminated; the engine reads string
 * arguments only during the call. The handle is what AV_Init answered.
 *
 * Thread safety: every function may be called from any thread, also while
 * another call is under way, except that AV_Close must not be called from
 * inside one of the engine's callbacks.
 */
#ifndef DROVIX_H
#define DROVIX_H

#include <stdint.h>

#define DROVIX_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* A scan's completion: its id and the result JSON, both valid only during the
 * call. Runs on an engine thread, possibly before AV_Scan_Async has returned
 * to the thread that started the scan. */
typedef void (*AV_ScanCompletion)(const char* scan_id, const char* result_json);

/* One engine log line. Level 0 is the most severe, 3 the least. The message
 * is valid only during the call. Runs on engine threads. */
typedef void (*AV_LogCallback)(int32_t level, const char* message);

/* Installs (or, with NULL, removes) the log callback for every later line. */
DROVIX_EXPORT void AV_SetLogger(AV_LogCallback callback);

/* Opens the one connection. Greater than 0: the handle; 0 or less: failure,
 * and nothing is open. */
DROVIX_EXPORT int32_t AV_Init(void);

/* Ends the connection. Once it has returned, no callback of the connection
 * runs any more; scans not yet completed are dropped without a completion. */
DROVIX_EXPORT int32_t AV_Close(int32_t handle);

/* Switch one scanner module on or off by its ASCII name. */
DROVIX_EXPORT int32_t AV_EnableScanner(int32_t handle, const char* module);
DROVIX_EXPORT int32_t AV_DisableScanner(int32_t handle, const char* module);

/* The online service's API token and base URL (UTF-8, possibly empty). */
DROVIX_EXPORT int32_t AV_SetToken(int32_t handle, const char* token);
DROVIX_EXPORT int32_t AV_SetAPIBaseURL(int32_t handle, const char* url);

/* 1 allows uploading files to the online service, 0 forbids it. */
DROVIX_EXPORT int32_t AV_EnableScannerUpload(int32_t handle, int32_t allow);

/* The machine-learning model's directory (UTF-8 path) and its trust level. */
DROVIX_EXPORT int32_t AV_SetMlConfiguration(int32_t handle, const char* model_dir);
DROVIX_EXPORT int32_t AV_TrustMlPrediction(int32_t handle, int32_t level);

/* Non-zero while the model is loaded. */
DROVIX_EXPORT int32_t AV_IsMLLoaded(void);

/* Starts a scan of `path`. Answers the scan id, a copy that the caller
 * releases with AV_Free, or NULL when no scan was started. The completion is
 * called once on an engine thread, unless the scan is cancelled or the
 * connection closed first. The last two arguments are reserved (0). */
DROVIX_EXPORT char* AV_Scan_Async(int32_t handle, AV_ScanCompletion completion, const char* path,
                                  const char* where_from, uint64_t reserved1, uint64_t reserved2);

/* Cancels a scan: no completion follows. Never calls the completion on the
 * calling thread. An unknown id is ignored. */
DROVIX_EXPORT int32_t AV_Cancel_ScanEx(int32_t handle, const char* scan_id);

/* Releases an id that AV_Scan_Async answered; NULL is ignored. */
DROVIX_EXPORT void AV_Free(void* pointer);

/* The engine's version text, static. */
DROVIX_EXPORT const char* AV_Version(void);

#ifdef __cplusplus
}
#endif

#endif /* DROVIX_H */
