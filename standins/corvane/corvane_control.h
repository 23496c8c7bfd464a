/*
 * Controls of the stand-in driver client, for tests and the demo. Exported
 * from libcorvaneclient.so beside FilterInit and ClientDisconnect.
 *
 * By default every call succeeds and nothing is delivered: the controls
 * below deliver the driver's callbacks, inject failures and read what the
 * client library received. Every function is safe to call from any thread,
 * but not from inside a callback.
 *
 * A callback is admitted while a connection is open and is then in progress
 * until it returns; ClientDisconnect admits nothing more and does not wait
 * for it. A callback in progress when its connection closes (even if another
 * one opened since) has its result dropped.
 */
#ifndef CORVANE_CONTROL_H
#define CORVANE_CONTROL_H

#include <stdint.h>

#include "corvane_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The verdict answered when no callback ran or its verdict was dropped. */
#define CORVANE_NO_VERDICT 255

/* Delivers one file event on the calling thread and answers the callback's
 * verdict byte, or CORVANE_NO_VERDICT when no connection is open or it closed
 * while the callback ran. NULL texts reach the callback as NULL. */
CORVANE_EXPORT uint8_t CorvaneStandin_DeliverFileEvent(const char16_t* path,
                                                       const char16_t* where_from,
                                                       uint32_t process_id);

/* Delivers the later notice on the calling thread and returns after the
 * callback has; nothing when no connection is open. NULL reaches it as NULL. */
CORVANE_EXPORT void CorvaneStandin_DeliverFileEventDone(const char16_t* path, uint8_t flag);

/* Delivers a log line on the calling thread. 0: the callback has returned;
 * -1: no connection is open. NULL reaches the callback as NULL. */
CORVANE_EXPORT int32_t CorvaneStandin_DeliverLog(int32_t level, const char16_t* message);

/* Driver threads: the stand-in's own threads, which deliver posted file
 * events, at most `count` at a time (1 to CORVANE_MAX_DRIVER_THREADS; 4 by
 * default). Answers 0, or -1 for a count out of range (nothing changes). */
#define CORVANE_MAX_DRIVER_THREADS 256
CORVANE_EXPORT int32_t CorvaneStandin_SetDriverThreads(uint32_t count);

/* Posts a file event (the texts are copied) for a driver thread and answers
 * its ticket, or 0 when it could not be posted (out of memory, or no thread
 * could start). The event
 * belongs to the connection open now: with none open, or once that one has
 * closed before a thread takes the event, it is refused. */
CORVANE_EXPORT uint64_t CorvaneStandin_PostFileEvent(const char16_t* path,
                                                     const char16_t* where_from,
                                                     uint32_t process_id);

/* What became of a ticket. */
enum {
  CORVANE_TICKET_WAITING = 0,   /* not finished when the wait ended */
  CORVANE_TICKET_DELIVERED = 1, /* the callback's verdict is there */
  CORVANE_TICKET_REFUSED = 2,   /* no callback ran: no connection */
  CORVANE_TICKET_DROPPED = 3,   /* the connection closed while the callback ran */
  CORVANE_TICKET_UNKNOWN = 4    /* no such ticket (or forgotten by a reset) */
};

/* Waits at most `timeout_ms` until the ticket's event has finished and
 * answers a CORVANE_TICKET_* status. `verdict` (may be NULL) receives the
 * verdict when DELIVERED and is left alone otherwise. A ticket can be read
 * any number of times until the next reset. */
CORVANE_EXPORT int32_t CorvaneStandin_WaitTicket(uint64_t ticket, uint32_t timeout_ms,
                                                 uint8_t* verdict);

/* Waits at most `timeout_ms` until no posted event is queued or being
 * delivered. 0: idle; -1: still busy at the time-out. */
CORVANE_EXPORT int32_t CorvaneStandin_WaitDriverThreadsIdle(uint32_t timeout_ms);

/* Callbacks in progress now, of every kind and on every thread. */
CORVANE_EXPORT uint32_t CorvaneStandin_CallbacksInProgress(void);

/* What the last successful FilterInit received (kept after the disconnect,
 * until the next success or a reset; a failed call changes nothing). */

/* Copies the record's 2080 bytes as received to `bytes` (sizeof(FilterConfig)
 * bytes). 0, or -1 when nothing was received (`bytes` is left alone). */
CORVANE_EXPORT int32_t CorvaneStandin_ReceivedConfig(void* bytes);

/* The received texts. */
enum {
  CORVANE_TEXT_SERVICE_NAME = 0,
  CORVANE_TEXT_QUARANTINE_DIR = 1, /* what FilterConfig.quarantine_dir pointed to */
  CORVANE_TEXT_EXTRA_TEXT = 2      /* what FilterConfig.extra_text pointed to */
};

/* A new NUL-terminated copy of a received text that the caller releases with
 * CorvaneStandin_FreeText; NULL when nothing was received, the pointer was
 * NULL, `which` is unknown or memory ran out. */
CORVANE_EXPORT char16_t* CorvaneStandin_ReceivedText(int32_t which);

/* Every following FilterInit (or ClientDisconnect) answers `status` where it
 * would succeed: zero or positive succeeds with that status, negative fails
 * and changes nothing. ClearStatuses returns both to 0. */
CORVANE_EXPORT void CorvaneStandin_SetInitStatus(int32_t status);
CORVANE_EXPORT void CorvaneStandin_SetDisconnectStatus(int32_t status);
CORVANE_EXPORT void CorvaneStandin_ClearStatuses(void);

/* The call log: one line per FilterInit or ClientDisconnect call, failed ones
 * included, in order, each ending in '\n': "FilterInit <service name as
 * UTF-8>" ("(null)" for NULL; U+FFFD for each unpaired surrogate, which for
 * a high one takes the unit after it along) or "ClientDisconnect". A new text that the caller releases with
 * CorvaneStandin_FreeText; NULL when memory ran out. */
CORVANE_EXPORT char* CorvaneStandin_CallLog(void);
CORVANE_EXPORT void CorvaneStandin_ClearCallLog(void);

/* Releases a text of CorvaneStandin_CallLog or CorvaneStandin_ReceivedText;
 * NULL is ignored. */
CORVANE_EXPORT void CorvaneStandin_FreeText(void* text);

/* Closes any connection, waits until no callback is in progress and the
 * driver threads have ended, then forgets every setting, status, ticket,
 * received record and text and the call log. It waits without a time-out: a
 * caller first lets every blocked callback end. */
CORVANE_EXPORT void CorvaneStandin_Reset(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_CONTROL_H */
