#include "web_protection/skelder_reply.h"

#include <new>
#include <optional>
#include <utility>

#include "common/json_text.h"
#include "common/no_throw.h"
#include "web_protection/skelder_library.h"

namespace halvern {
namespace {

// The compact text of a member that is present and not null. The text of a
// parsed value within the depth bound can only fail to be written for want
// of memory.
void ReadMember(const nlohmann::json& object, const char* name, std::string& field) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return;
  std::optional<std::string> text = DumpCompact(*it);
  if (!text) throw std::bad_alloc();
  field = std::move(*text);
}

// Memory that runs out while reading counts as a failure, never as a
// success.
SkelderReply NoMemory() noexcept {
  SkelderReply failed;
  failed.error = "\"no memory\"";  // fits the string's inline buffer: cannot throw
  return failed;
}

SkelderReply Read(const char* reply) noexcept {
  if (reply == nullptr) return SkelderReply{};
  return NoThrow<SkelderReply>(NoMemory(), [&] {
    SkelderReply result;
    SkelderReply::FromJson(ParseJsonText(reply), result);
    return result;
  });
}

}  // namespace

void SkelderReply::FromJson(const nlohmann::json& value, SkelderReply& reply) {
  // A reply too deep to be written back as text is read as one that cannot
  // be read at all.
  if (!value.is_object() || !WithinJsonDepth(value)) return;
  ReadMember(value, "error", reply.error);
  ReadMember(value, "data", reply.data);
}

SkelderReply ParseReply(const char* reply) noexcept {
  SkelderReply result = Read(reply);
  if (const SkelderLibrary* library = LoadedSkelderLibrary()) library->free(reply);
  return result;
}

}  // namespace halvern
