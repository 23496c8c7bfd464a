// What the driver client calls up into: file protection hands an
// implementation to DriverClient::Connect, and the client holds it in shared
// ownership while it is connected, so that no callback reaches a released
// object.
#pragma once

#include <cstdint>
#include <string>

#include "common/file.h"

namespace halvern {

// The byte a file event answers the driver with.
enum class FileVerdict : uint8_t {
  Ignored = 0,  // nothing was done (the event's process is the search indexer)
  Block = 1,
  Allow = 2,
};

// Implementations are safe for concurrent use: the driver client calls them
// on its own threads, several at once, without any lock of the library.
class DriverEvents {
 public:
  virtual ~DriverEvents() = default;

  // A file event: `application` is the image path of the process behind it
  // (empty when unknown). Blocks the calling driver thread until the file's
  // scan is over; answers Block or Allow. Must not throw.
  virtual FileVerdict OnFileEvent(const File& file, const std::string& application) = 0;

  // The driver's later notice on a file (`path` UTF-8), with its flag passed
  // on unchanged. Must not throw.
  virtual void OnFileEventDone(const std::string& path, uint8_t flag) = 0;
};

}  // namespace halvern
