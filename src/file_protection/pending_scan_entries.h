// PendingScanEntries: what is to be done with every blocked file, by path,
// until the driver's later notice on that file carries out the host's
// action: the file's scan entry and the identity and change stamp of the
// file that was judged. Not part of the file-protection object: entries
// outlive stop, disable and a later enable, and go only with the library.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "file_protection/judged_file.h"
#include "history/scan_entry.h"
#include "platform/mutex.h"

namespace halvern {

// A blocked file's entry: its scan entry as the file event built it (the
// host's answer as its action) and the identity and change stamp of the
// file the event judged, which its action alone may touch, and only while
// unchanged; none when they could not be read, and then nothing is done to
// the file.
struct PendingAction {
  ScanEntry entry;
  std::optional<JudgedVersion> judged;
};

// Safe for concurrent use from any thread. `mu_` guards the map; it is held
// for the map operation alone and never together with another lock.
// Operations throw only std::bad_alloc (and then nothing changed).
class PendingScanEntries {
 public:
  PendingScanEntries() = default;
  PendingScanEntries(const PendingScanEntries&) = delete;
  PendingScanEntries& operator=(const PendingScanEntries&) = delete;

  // The process-wide record. Never destroyed, so that driver-client threads
  // may reach it at any time; the unload empties it with Destroy.
  static PendingScanEntries& Instance();

  // Keeps a copy of `action` under its entry's file_name, replacing any
  // held for that path.
  void Put(const PendingAction& action);

  // Removes the path's entry and answers it; nothing when none is held.
  std::optional<PendingAction> Take(const std::string& path);

  // Drops every entry. Never throws.
  void Destroy() noexcept;

  // For tests: a copy of the path's entry, left in place; and the count.
  std::optional<PendingAction> Find(const std::string& path);
  std::size_t Size();

 private:
  Mutex mu_;
  std::unordered_map<std::string, PendingAction> entries_ GUARDED_BY(mu_);
};

}  // namespace halvern
