// Readable file records in gtest's failure messages.
#pragma once

#include <ostream>

#include "indexer/file_record.h"

namespace indexer {

void PrintTo(const FileRecord& record, std::ostream* out);

}  // namespace indexer
