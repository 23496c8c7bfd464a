// DriverClient: the library's side of the connection to the minifilter
// driver through its client library. Connect registers the configuration
// record and the four callbacks with FilterInit; Disconnect closes the
// connection. The callbacks turn file events into File records for the
// DriverEvents given at connection time, pass the driver's later notices on
// and carry its log lines to the log sink.
//
// There is no client object: the operations are static over process-wide
// state (client_state.h). Connect and Disconnect run on host threads, under
// ApiMutex, and take DriverMutex. The callbacks run on the client library's
// threads, several at once; they take no lock of this component and never
// wait for DriverMutex.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "corvane_client.h"
#include "driver/driver_events.h"
#include "driver/driver_mutex.h"

namespace halvern {

class DriverClient {
 public:
  DriverClient() = delete;

  // Connects to the driver's service `service_name` (UTF-8) with the file
  // pattern `pattern` (UTF-8) and the quarantine directory, and hands every
  // event of the connection to `events`, which is held in shared ownership
  // until Disconnect (null: every file event answers Allow). The first that
  // succeeds pins the library in the process (platform/module_pin.h).
  // Answers 0; 7 the pattern is 1024 UTF-16 units or longer (the client
  // library is not called, nothing changes); 201 FilterInit failed (the
  // events held before stay in place, so a connection that was already open
  // keeps its own); 1 memory ran out.
  static int32_t Connect(std::string_view service_name,
                         const boost::filesystem::path& quarantine_dir, std::string_view pattern,
                         std::shared_ptr<DriverEvents> events) noexcept LOCKS_EXCLUDED(DriverMutex);

  // Closes the connection: 0, or 202 when ClientDisconnect fails. Returns
  // without waiting for callbacks in progress. The events are released in
  // every case: a callback that still arrives finds none, so a file event
  // answers Allow and a notice does nothing. A callback in progress keeps its
  // own copy to its end.
  static int32_t Disconnect() noexcept LOCKS_EXCLUDED(DriverMutex);

  // Returns once no callback of this client runs. The stop of file
  // protection calls it after Disconnect and after the scanner's shutdown
  // has cancelled the waiting scans, before it releases anything. A callback
  // that the client library admitted just before the disconnect may still
  // enter after the count was read; it then finds the events slot empty and
  // touches nothing. That call, and the last instructions of a callback
  // after its count, still run this library's code: the first successful
  // Connect pins the library in the process for them. Any thread but a
  // callback's.
  static void WaitUntilNoCallbackRuns() noexcept;

  // The callbacks, in the order FilterInit takes them. Client library
  // threads; none throws, none takes a lock of this component.

  // The file event of the process `process_id`: Ignored when its image path
  // ends in "SearchProtocolHost.exe" (compared byte for byte); otherwise the
  // events' verdict for the file, given on this thread after its scan. Allow
  // when the event has no path (nothing else is looked at), when there are no
  // events, or on any failure. A null origin reads as the empty text.
  static FileVerdict OnFileEvent(const FilterFileEvent* event, uint32_t process_id) noexcept;

  // The driver's later notice on the file at `path`, with its flag, passed
  // on unchanged. Dropped when `path` is null or there are no events.
  static void OnFileEventDone(const char16_t* path, uint8_t flag) noexcept;

  // The driver's requests: answered 0, not read.
  static int32_t AnswerZero(const void* request, uint32_t request_size) noexcept;

  // One driver log line, "Corvane. " and the message (null: empty), at the
  // level its low 8 bits choose: 0 debug, 1 error, 2 warning, 3 info; any
  // other is an error line that names the whole level. A line that cannot
  // be built is dropped.
  static void OnLog(int32_t level, const char16_t* message) noexcept;
};

}  // namespace halvern
