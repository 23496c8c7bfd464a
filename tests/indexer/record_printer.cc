/*
 * Writes a record as one braced line, with texts in quotes, a scan result as status@created_at and
 * absent optional fields as a bare none, so an empty hash stays apart from a missing one.
 */
#include "record_printer.h"

namespace indexer {

void PrintTo(const FileRecord& record, std::ostream* out) {
  *out << "{path=\"" << record.path << "\" where_from=\"" << record.where_from << "\" sha256=";
  if (record.sha256) {
    *out << '"' << *record.sha256 << '"';
  } else {
    *out << "none";
  }
  *out << " scan_result=";
  if (record.scan_result) {
    *out << record.scan_result->status << '@' << record.scan_result->created_at;
  } else {
    *out << "none";
  }
  *out << " quarantine_info=";
  if (record.quarantine_info) {
    *out << '"' << record.quarantine_info->original_path << '"';
  } else {
    *out << "none";
  }
  *out << '}';
}

}  // namespace indexer
