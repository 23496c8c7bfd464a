// The preconditions of the file-protection exports, checked in their fixed
// order before any argument is looked at: the instance (3), the
// file-protection object (4), the open scanner (6), the open scan history
// (104). A failure answers its code at once and changes nothing.
#pragma once

#include <cstdint>

#include "file_protection/file_protection.h"
#include "interface/instance.h"

namespace halvern {

// How far an export's preconditions go; each level includes those before it.
enum class Needs {
  kObject,   // the instance and the file-protection object
  kScanner,  // and the scanner open (file protection started)
  kHistory,  // and the scan history open
};

// 0, with `object` set, when every precondition up to `needs` holds;
// otherwise the first failure's code (3, 4, 6, 104) and `object` untouched.
int32_t CheckPreconditions(Needs needs, FileProtection*& object)
    EXCLUSIVE_LOCKS_REQUIRED(ApiMutex);

// A serialised export that answers a code: the preconditions, then
// `body(object)`, which checks its arguments and does the work. Nothing is
// thrown out; an exception answers 1.
template <typename Body>
int32_t WithFileProtection(Needs needs, Body&& body) noexcept {
  return Serialised([&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> int32_t {
    FileProtection* object = nullptr;
    if (const int32_t code = CheckPreconditions(needs, object); code != kOk) return code;
    return body(*object);
  });
}

// A serialised export that answers a text the host owns: a failed
// precondition answers `error_form(code)`, otherwise `body(object)`. When
// the lock cannot be taken or memory runs out, the error form with 1; NULL
// only when even that cannot be allocated.
template <typename Body>
char* TextWithFileProtection(Needs needs, char* (*error_form)(int32_t) noexcept,
                             Body&& body) noexcept {
  char* text = Serialised<char*>(nullptr, [&]() EXCLUSIVE_LOCKS_REQUIRED(ApiMutex) -> char* {
    FileProtection* object = nullptr;
    if (const int32_t code = CheckPreconditions(needs, object); code != kOk) {
      return error_form(code);
    }
    return body(*object);
  });
  return text != nullptr ? text : error_form(kFailed);
}

}  // namespace halvern
