/*
 * The minifilter driver's client library, as the library imports it from
 * libcorvaneclient.so: one connection to the driver's service, opened by
 * FilterInit with a configuration record and four callbacks, closed by
 * ClientDisconnect. Valid C11 and C++.
 *
 * Threads: FilterInit and ClientDisconnect may be called from any thread,
 * also at the same time. The callbacks run on the client library's own
 * threads (or on the thread that calls one of the stand-in's deliver
 * controls), several at once, from the return of a successful FilterInit
 * until ClientDisconnect. A callback must not call FilterInit or
 * ClientDisconnect.
 *
 * A callback begins when the client library admits it, which it does only
 * while the connection is open, under the lock that ClientDisconnect takes,
 * and calls it right after with nothing in between that waits.
 */
#ifndef CORVANE_CLIENT_H
#define CORVANE_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CORVANE_STATIC_ASSERT static_assert
#else
#include <uchar.h>
#define CORVANE_STATIC_ASSERT _Static_assert
#endif

#define CORVANE_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* The configuration record, passed by value: 2080 bytes, little-endian, each
 * field at its natural alignment. The 4 bytes at 0x80C only align the
 * pointers and are never written. Both pointers are NUL-terminated UTF-16
 * texts, valid only until FilterInit returns. */
typedef struct FilterConfig {
  uint32_t header;
  char16_t pattern[1024];
  uint32_t value_a;
  uint32_t value_b;
  const char16_t* quarantine_dir;
  const char16_t* extra_text;
} FilterConfig;

CORVANE_STATIC_ASSERT(sizeof(FilterConfig) == 0x820, "FilterConfig is 2080 bytes");
CORVANE_STATIC_ASSERT(offsetof(FilterConfig, header) == 0x000, "FilterConfig.header");
CORVANE_STATIC_ASSERT(offsetof(FilterConfig, pattern) == 0x004, "FilterConfig.pattern");
CORVANE_STATIC_ASSERT(offsetof(FilterConfig, value_a) == 0x804, "FilterConfig.value_a");
CORVANE_STATIC_ASSERT(offsetof(FilterConfig, value_b) == 0x808, "FilterConfig.value_b");
CORVANE_STATIC_ASSERT(offsetof(FilterConfig, quarantine_dir) == 0x810, "FilterConfig.quarantine_dir");
CORVANE_STATIC_ASSERT(offsetof(FilterConfig, extra_text) == 0x818, "FilterConfig.extra_text");

/* One file event, passed by pointer to the file-event callback and valid only
 * during that call. `reserved` belongs to the client library: a reader must
 * not look at it (it is neither null nor an address that can be read). */
typedef struct FilterFileEvent {
  const char16_t* path;       /* NUL-terminated UTF-16 */
  uint64_t reserved;
  const char16_t* where_from; /* NUL-terminated UTF-16 */
} FilterFileEvent;

CORVANE_STATIC_ASSERT(offsetof(FilterFileEvent, path) == 0, "FilterFileEvent.path");
CORVANE_STATIC_ASSERT(offsetof(FilterFileEvent, reserved) == 8, "FilterFileEvent.reserved");
CORVANE_STATIC_ASSERT(offsetof(FilterFileEvent, where_from) == 16, "FilterFileEvent.where_from");

/* The callbacks, in the order FilterInit takes them. Every text they receive
 * is valid only during the call. */

/* A file event and the process behind it. Answers the verdict byte: 0 the
 * event was ignored, 1 block, 2 allow. May block its thread for as long as
 * the verdict takes. */
typedef uint8_t (*FilterFileEventCallback)(const FilterFileEvent* event, uint32_t process_id);

/* The driver's later notice on a file (NUL-terminated UTF-16 path). */
typedef void (*FilterFileEventDoneCallback)(const char16_t* path, uint8_t flag);

/* A request of the driver; the library answers 0 without reading it. The
 * stand-in never sends one. */
typedef int32_t (*FilterAnswerCallback)(const void* request, uint32_t request_size);

/* One log line of the driver (NUL-terminated UTF-16 message). */
typedef void (*FilterLogCallback)(int32_t level, const char16_t* message);

/* Failure statuses of this client library beyond those a caller injects
 * through the stand-in's controls. */
enum {
  CORVANE_STATUS_ALREADY_CONNECTED = -2, /* FilterInit while connected */
  CORVANE_STATUS_NOT_CONNECTED = -3,     /* ClientDisconnect while not connected */
  CORVANE_STATUS_INVALID_ARGUMENT = -4,  /* FilterInit without a name or a callback */
  CORVANE_STATUS_INTERNAL = -5           /* out of memory */
};

/* Connects to the driver's service `service_name` (NUL-terminated UTF-16).
 * Zero or positive: connected, the callbacks may run from now on. Negative:
 * nothing is connected and nothing of the call is kept but its line in the
 * stand-in's call log;
 * CORVANE_STATUS_ALREADY_CONNECTED while a connection is open (it stays as
 * it was), CORVANE_STATUS_INVALID_ARGUMENT for a NULL name or callback,
 * CORVANE_STATUS_INTERNAL when memory ran out. The name and the texts the
 * record points to are read only during the call: the client library copies
 * what it keeps (a NULL text pointer is kept as absent). */
CORVANE_EXPORT int32_t FilterInit(const char16_t* service_name, FilterConfig config,
                                  FilterFileEventCallback on_file_event,
                                  FilterFileEventDoneCallback on_file_event_done,
                                  FilterAnswerCallback on_answer, FilterLogCallback on_log);

/* Closes the connection. Zero or positive: closed; no callback begins after
 * the return, and the return does not wait for callbacks in progress: they
 * finish on their threads and their verdicts are dropped. Negative: the
 * connection stays open; CORVANE_STATUS_NOT_CONNECTED when none was open. */
CORVANE_EXPORT int32_t ClientDisconnect(void);

#ifdef __cplusplus
}
#endif

#endif /* CORVANE_CLIENT_H */
