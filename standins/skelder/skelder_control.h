/*
 * Controls of the stand-in web-protection engine ("libskelder.dll"), exported
 * from the engine itself. Tests reach the loaded engine with dlopen of the
 * same path and dlsym of these names; the declarations here give the types.
 * Safe for concurrent use.
 *
 * The engine's entry points answer a JSON text that the engine allocates;
 * every reply stays live until it is handed to LibSkelder_Free. Freeing a
 * pointer that is not live is recorded, never a crash.
 */
#ifndef HALVERN_STANDIN_SKELDER_CONTROL_H
#define HALVERN_STANDIN_SKELDER_CONTROL_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define SKELDER_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The default reply of every entry point. */
#define SKELDER_DEFAULT_REPLY "{\"data\":{},\"error\":null}"

typedef struct SkelderStats {
  uint32_t replies_made;   /* replies handed out */
  uint32_t replies_freed;  /* live replies handed back */
  uint32_t live_replies;   /* handed out and not yet freed */
  uint32_t unknown_frees;  /* LibSkelder_Free of a pointer that was not live */
  uint32_t null_frees;     /* LibSkelder_Free of a null pointer */
} SkelderStats;

/* Waits for the log thread, releases every live reply and forgets scripted
 * replies, log lines, callbacks, the call log and the counts. */
SKELDER_EXPORT void SkelderControl_Reset(void);

/* The text that the entry point (by its full name, e.g. "LibSkelder_Start")
 * answers from now on; null restores the default. False for a name that is
 * not an entry point. */
SKELDER_EXPORT bool SkelderControl_SetReply(const char* entry_point, const char* reply);

/* Lines that the engine's own thread emits after each LibSkelder_Init, in the
 * order added, through the log callback (level, message) or the init-log
 * callback (code, message). A null message is passed on as null. */
SKELDER_EXPORT void SkelderControl_AddLogLine(uint32_t level, const char* message);
SKELDER_EXPORT void SkelderControl_AddInitLogLine(int32_t code, const char* message);

/* How many times the thread emits the whole list (default 1). */
SKELDER_EXPORT void SkelderControl_SetLogRepeat(uint32_t times);

/* Returns when the log thread of the last LibSkelder_Init has finished. */
SKELDER_EXPORT void SkelderControl_WaitLogThread(void);

/* The entry-point calls since the last reset, one line each with its
 * arguments, "\n" after every line (LibSkelder_Free is counted, not logged),
 * e.g. "LibSkelder_Init /data/web_protection 3600 0 0 0 false". Copies at most
 * capacity - 1 bytes and a NUL; answers the full length. */
SKELDER_EXPORT size_t SkelderControl_ReadCallLog(char* buffer, size_t capacity);

SKELDER_EXPORT void SkelderControl_GetStats(SkelderStats* stats);

/* Entry points looked up with dlsym, bit i for the i-th of Init, Free,
 * SetReporterCallbackLevel, SetEndpoint, SetToken, SetVornetDriver, Start,
 * Stop, Exit. Only the variant built for the loader's tests records them; the
 * engine itself answers 0. */
SKELDER_EXPORT uint32_t SkelderControl_LookedUp(void);

#ifdef __cplusplus
}
#endif

#endif /* HALVERN_STANDIN_SKELDER_CONTROL_H */
