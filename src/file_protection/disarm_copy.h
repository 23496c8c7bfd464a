// Disarmed copies: the only form in which a file's content is written into
// quarantine, and the way it comes back.
#pragma once

#include <boost/filesystem/path.hpp>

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

// Writes the disarmed form of `source`'s content to `destination`, created
// or truncated, streaming it through one buffer of 4096 bytes. The copy has
// exactly the source's length; nothing is added. It is readable by its owner
// alone while written, then takes the source's owner and group where the
// process may set them, and the source's permission bits (not those of the
// group when the group could not be taken), and is flushed to stable storage
// before it is closed.
// True: the destination holds the disarmed content, durably. False: the copy
// did not come about; the destination may exist, empty or partly written,
// and the caller removes it. Logs nothing, takes no lock, shares no state.
// All steps go through platform::ActiveFileSystem().
bool DisarmCopy(const boost::filesystem::path& source,
                const boost::filesystem::path& destination) noexcept;

}  // namespace halvern
