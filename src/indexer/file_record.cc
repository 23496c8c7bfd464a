/*
 * Tests whether each optional is present, not its content, so an empty text also overwrites.
 */
#include "indexer/file_record.h"

namespace indexer {

void FileRecordUpdate::ApplyTo(FileRecord& record) const {
  if (path) record.path = *path;
  if (where_from) record.where_from = *where_from;
  if (sha256) record.sha256 = *sha256;
  if (scan_result) record.scan_result = *scan_result;
}

}  // namespace indexer
