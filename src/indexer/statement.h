// One statement of the file index, with the index's binding rules: named
// parameters, texts bound without a copy and refused when SQLite would read
// them as another text.
#pragma once

#include <string_view>

#include "common/sqlite_statement.h"
#include "indexer/file_record.h"

namespace indexer {

// Needs external synchronisation, like the connection it runs on. Bound
// texts are not copied: they must outlive the statement.
class Statement {
 public:
  // Prepares `sql` on `db`. On failure prepared() is false and nothing may be
  // bound or stepped.
  Statement(sqlite3* db, std::string_view sql) noexcept : stmt_(db, sql) {}

  bool prepared() const { return stmt_.prepared(); }
  sqlite3_stmt* get() const { return stmt_.get(); }

  // Binds `text` to the named parameter (":name"). Refused, with no bind
  // made, when the text holds a NUL byte or is longer than a 32-bit count
  // can say. An empty text binds as empty text, never as NULL. False on
  // refusal or when SQLite refuses the bind (an unknown name included).
  bool BindText(const char* name, std::string_view text) noexcept;
  // Binds ":scan_result_status" and ":scan_result_created_at"; false unless
  // both binds succeed.
  bool BindScanResult(const ScanResultInfo& result) noexcept;

  // One step; SQLite's result code.
  int Step() noexcept { return stmt_.Step(); }

 private:
  halvern::SqliteStatement stmt_;
};

}  // namespace indexer
