// Disarmed copies: the only form in which a file's content is written into
// quarantine, and the way it comes back.
#pragma once

#include "platform/file_system.h"

namespace halvern {

// The disarm transform: every byte of a disarmed copy is its source's byte
// XOR this mask. The mapping is fixed, keyless, the same at every position
// and its own inverse, so one function both disarms and restores. 0xA5
// changes every byte and sets the high bit of every ASCII one, so that no
// script, executable header or archive signature stays recognisable in
// quarantine. It is part of the on-disk format: quarantined copies outlive
// the process and every later version must restore them, so this value
// never changes.
inline constexpr unsigned char kDisarmMask = 0xA5;

// Writes the disarmed form of `source`'s content, from where it stands, to
// `destination`, a file just opened for writing (so readable by its owner
// alone), streaming it through one buffer of 4096 bytes. The copy has
// exactly the source's length; nothing is added. Then it takes the source's
// owner and group where the process may set them, and the source's
// permission bits (not those of the group when the group could not be
// taken), and is flushed to stable storage and closed.
// True: the destination holds the disarmed content, durably. False: the copy
// did not come about; the destination may hold part of it, and the caller
// removes it. Logs nothing, takes no lock, shares no state. The callers open
// both files, so that what is read is the file they checked and what is
// written lies in the directory they resolved.
bool DisarmCopy(platform::ReadableFile& source, platform::WritableFile& destination) noexcept;

}  // namespace halvern
