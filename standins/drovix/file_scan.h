// The stand-in engine's real scan of one file.
#pragma once

#include <string>

namespace halvern::drovix {

// Reads the file at `path` (UTF-8 bytes, used as they stand) and answers the
// result JSON: an array of one object with "path", "status" (3 when the
// content holds the EICAR test signature, 0 when clean, 5 when the file
// cannot be read), "details" {"errorId", "userMessageId", "userMessage"},
// "hash" (SHA-256, lowercase hex; empty when unreadable), "fileSize" (bytes
// read) and "scanDuration" (milliseconds). Never throws except for exhausted
// memory. Safe for concurrent use.
std::string ScanFile(const std::string& path);

}  // namespace halvern::drovix
