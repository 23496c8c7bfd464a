// One SQLite statement from preparation to finalization, with the binding
// rules of the file index.
#pragma once

#include <string_view>

#include <sqlite3.h>

#include "indexer/file_record.h"

namespace indexer {

// Owns one prepared statement and finalizes it when destroyed, on every
// path. Needs external synchronisation, like the connection it runs on.
// Bound texts are not copied: they must outlive the holder.
class Statement {
 public:
  // Prepares `sql` on `db`. On failure the holder is empty: prepared() is
  // false and nothing may be bound or stepped.
  Statement(sqlite3* db, std::string_view sql) noexcept;
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

  // Binds `text` to the named parameter (":name"). Refused, with no bind
  // made, when the text holds a NUL byte or is longer than a 32-bit count
  // can say. An empty text binds as empty text, never as NULL. False on
  // refusal or when SQLite refuses the bind (an unknown name included).
  bool BindText(const char* name, std::string_view text) noexcept;
  // Binds ":scan_result_status" and ":scan_result_created_at"; false unless
  // both binds succeed.
  bool BindScanResult(const ScanResultInfo& result) noexcept;

  // One step; SQLite's result code.
  int Step() noexcept;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace indexer
