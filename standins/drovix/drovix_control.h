/*
 * Controls of the stand-in scanning engine, for tests and the demo. Exported
 * from libdrovix.so beside the engine's own functions.
 *
 * By default the engine scans for real on its worker threads. The controls
 * below script results, change how and when completions arrive, inject
 * faults and read what the engine saw. Every function is safe to call from
 * any thread, but not from inside an engine callback (DrovixStandin_Reset
 * closes the connection and waits for its threads).
 */
#ifndef DROVIX_CONTROL_H
#define DROVIX_CONTROL_H

#include <stdint.h>

#include "drovix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a scan's completion arrives. */
enum {
  /* On a worker thread, after AV_Scan_Async has returned or at any time. */
  DROVIX_COMPLETE_ON_WORKER = 0,
  /* On the calling thread, inside AV_Scan_Async. */
  DROVIX_COMPLETE_ON_CALLER = 1,
  /* On a worker thread; AV_Scan_Async returns only after the completion has
   * returned. */
  DROVIX_COMPLETE_BEFORE_RETURN = 2,
  /* Computed on a worker, then held until DrovixStandin_ReleaseHeld. */
  DROVIX_COMPLETE_HELD = 3,
  /* Held as above; AV_Scan_Async returns only after the released completion
   * has returned. */
  DROVIX_COMPLETE_HELD_BEFORE_RETURN = 4,
  /* AV_Scan_Async itself is held (the scan exists, its id is not returned
   * yet) until DrovixStandin_ReleaseStarts; once it has returned, the
   * completion is computed on a worker and held as DROVIX_COMPLETE_HELD. */
  DROVIX_COMPLETE_START_HELD = 5
};

/* Faults of the id that AV_Scan_Async answers (no scan is started). */
enum {
  DROVIX_ID_NORMAL = 0,
  DROVIX_ID_NULL = 1,  /* answers NULL */
  DROVIX_ID_EMPTY = 2  /* answers an empty text (still to be freed) */
};

/* Closes any open connection (waiting for its threads), then forgets every
 * setting below, the log callback, the call log and the counters. Handles
 * start again at 1; scan ids stay unique across resets. */
DROVIX_EXPORT void DrovixStandin_Reset(void);

/* Every following AV_Init answers `answer` (a positive answer opens the
 * connection with that handle). Without it, AV_Init answers 1, 2, 3, ... */
DROVIX_EXPORT void DrovixStandin_SetInitAnswer(int32_t answer);

/* Scans of exactly `path` deliver `result_json` verbatim instead of a real
 * result; NULL removes the script. */
DROVIX_EXPORT void DrovixStandin_SetScriptedResult(const char* path, const char* result_json);

/* How completions of exactly `path` arrive (DROVIX_COMPLETE_*); a NULL path
 * sets the mode of every path without one of its own. */
DROVIX_EXPORT void DrovixStandin_SetCompletionMode(const char* path, int32_t mode);

/* Waits this long before each completion. No worker thread is occupied
 * while a scan waits out its delay, so the delays of many scans overlap. */
DROVIX_EXPORT void DrovixStandin_SetDelayMs(uint32_t delay_ms);

/* Delivers every held completion on worker threads; answers how many. */
DROVIX_EXPORT uint32_t DrovixStandin_ReleaseHeld(void);

/* Lets every AV_Scan_Async held by DROVIX_COMPLETE_START_HELD return;
 * answers how many. */
DROVIX_EXPORT uint32_t DrovixStandin_ReleaseStarts(void);

/* Calls of AV_Scan_Async held inside now. */
DROVIX_EXPORT uint32_t DrovixStandin_StartsHeld(void);

/* Non-zero: a cancelled scan still delivers its completion later, on a
 * worker thread. */
DROVIX_EXPORT void DrovixStandin_SetLateCompletion(int32_t on);

/* One of DROVIX_ID_*. */
DROVIX_EXPORT void DrovixStandin_SetIdFault(int32_t fault);

/* Calls the log callback with (level, message) from an engine thread and
 * returns once that call has returned. */
DROVIX_EXPORT void DrovixStandin_EmitLog(int32_t level, const char* message);

/* The call log: one line per engine call, in order, each ending in '\n', the
 * function's name followed by its arguments separated by single spaces
 * ("AV_EnableScanner 1 hash"; a NULL string argument reads "(null)";
 * AV_SetLogger logs "set" or "null"). A new text that the caller releases
 * with DrovixStandin_FreeText. */
DROVIX_EXPORT char* DrovixStandin_CallLog(void);
DROVIX_EXPORT void DrovixStandin_ClearCallLog(void);
DROVIX_EXPORT void DrovixStandin_FreeText(char* text);

/* Scans started and neither completed, cancelled nor dropped. */
DROVIX_EXPORT uint32_t DrovixStandin_InFlight(void);
/* Completions delivered since the reset (their callbacks have returned). */
DROVIX_EXPORT uint32_t DrovixStandin_CompletionsDelivered(void);
/* Completions held now. */
DROVIX_EXPORT uint32_t DrovixStandin_HeldCount(void);
/* Ids answered by AV_Scan_Async and not yet released with AV_Free. */
DROVIX_EXPORT uint32_t DrovixStandin_IdsOutstanding(void);

#ifdef __cplusplus
}
#endif

#endif /* DROVIX_CONTROL_H */
