// The names quarantine and restore give the files they write: the
// temporary copy, written before it is moved into place, and the
// quarantined copy; and the removal of a copy that is not to stay.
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

// Whether `name` is one that TemporaryCopyName makes.
bool IsTemporaryCopyName(std::string_view name) noexcept;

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
