// The names quarantine and restore give the files they write: the
// temporary copy, written before it is moved into place, the quarantined
// copy, and the name a finished restore gives that copy until its row has
// moved back; and the removal of a copy that is not to stay.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "platform/file_system.h"

namespace halvern {

// The longest name a directory entry takes, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// ".quarantine-temp-" and the identifier. Throws only std::bad_alloc.
boost::filesystem::path TemporaryCopyName(std::string_view id);

// The name of a restore's temporary copy of the quarantined copy
// `quarantined_name`: TemporaryCopyName of the copy's identifier, so that
// the one a crash leaves behind can be found again from the copy's row; of
// a new identifier for a copy named otherwise (throwing what GenerateUuid
// throws).
boost::filesystem::path RestoreTemporaryName(const boost::filesystem::path& quarantined_name);

// Whether `name` is exactly one that TemporaryCopyName makes of a canonical
// identifier: the prefix and the 36 characters, nothing around them (its
// identifier is then IdentifierOf's). So is the quarantined copy of a file
// named ".quarantine-temp" alone, which only its row tells apart; the copy
// of any other name that begins like a temporary is not.
bool IsTemporaryCopyName(std::string_view name) noexcept;

// The name a restore gives the quarantined copy `quarantined_name`, in its
// directory, once the file is back in place: TemporaryCopyName of the
// copy's identifier, which tells the next start that the restore had
// finished. Nothing for a copy that QuarantinedName did not name. Throws
// only std::bad_alloc.
std::optional<boost::filesystem::path> FinishedRestoreName(
    const boost::filesystem::path& quarantined_name);

// The file's name, "-" and the identifier, the file's name cut short (at a
// UTF-8 character boundary) so that the whole fits in one directory entry.
// Throws only std::bad_alloc.
boost::filesystem::path QuarantinedName(const boost::filesystem::path& file_name,
                                        std::string_view id);

// The identifier that ends a quarantined copy's name; nothing for a name
// that QuarantinedName did not make.
std::optional<std::string> IdentifierOf(const boost::filesystem::path& quarantined_name);

// Removes the entry `name` of `directory`; a failure is ignored.
void RemoveQuietly(platform::Directory& directory, const boost::filesystem::path& name) noexcept;

}  // namespace halvern
