/*
 * Quarantined copies and temporaries both end in "-" and a 36-character identifier, so
 * IdentifierOf can read it back from either form. That shared identifier links a copy, its
 * restore's temporary and its finished mark without any stored state.
 */
#include "file_protection/quarantine_names.h"

#include <cctype>
#include <string>

#include "file_protection/uuid.h"

namespace halvern {
namespace {

constexpr std::string_view kTemporaryPrefix = ".quarantine-temp-";
// 8-4-4-4-12 hexadecimal digits.
constexpr std::size_t kIdLength = 36;

bool IsContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The 36 characters of a lowercase identifier in canonical form.
bool IsIdentifier(std::string_view text) {
  if (text.size() != kIdLength) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = text[i];
    // Uppercase digits are refused. The cast matters because std::isdigit is undefined for a
    // negative char.
    if (dash ? c != '-' : !(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

boost::filesystem::path TemporaryCopyName(std::string_view id) {
  std::string name(kTemporaryPrefix);
  name += id;
  return name;
}

boost::filesystem::path RestoreTemporaryName(const boost::filesystem::path& quarantined_name) {
  const std::optional<std::string> id = IdentifierOf(quarantined_name);
  // The fallback identifier is new on each call, so two calls for such a copy give different
  // names.
  return TemporaryCopyName(id ? *id : GenerateUuid());
}

bool IsTemporaryCopyName(std::string_view name) noexcept {
  // The length, 17 + 36 = 53 bytes, is tested first; it keeps substr within range, which could
  // otherwise throw out of a noexcept function.
  return name.size() == kTemporaryPrefix.size() + kIdLength &&
         name.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix &&
         IsIdentifier(name.substr(kTemporaryPrefix.size()));
}

std::optional<boost::filesystem::path> FinishedRestoreName(
    const boost::filesystem::path& quarantined_name) {
  const std::optional<std::string> id = IdentifierOf(quarantined_name);
  if (!id) return std::nullopt;
  return TemporaryCopyName(*id);
}

boost::filesystem::path QuarantinedName(const boost::filesystem::path& file_name,
                                        std::string_view id) {
  std::string name = file_name.string();
  // For a 36-character identifier this leaves 255 - 1 - 36 = 218 bytes. An identifier longer than
  // 254 bytes would wrap the subtraction.
  const std::size_t room = kMaxNameBytes - 1 - id.size();
  if (name.size() > room) {
    // The byte at the cut is the first one dropped. If a two-byte character fills bytes 217 and
    // 218, the cut steps back to 217 and the whole character goes.
    std::size_t cut = room;
    while (cut > 0 && IsContinuationByte(name[cut])) --cut;
    name.resize(cut);
  }
  name += '-';
  name += id;
  return name;
}

std::optional<std::string> IdentifierOf(const boost::filesystem::path& quarantined_name) {
  const std::string name = quarantined_name.string();
  // The size test guards the index after it: the shortest name accepted has 37 characters, the
  // dash and the identifier.
  if (name.size() < kIdLength + 1 || name[name.size() - kIdLength - 1] != '-') return std::nullopt;
  std::string id = name.substr(name.size() - kIdLength);
  if (!IsIdentifier(id)) return std::nullopt;
  return id;
}

void RemoveQuietly(platform::Directory& directory, const boost::filesystem::path& name) noexcept {
  bool removed = false;
  static_cast<void>(directory.RemoveFile(name, removed));
}

}  // namespace halvern
