// Another program's connection that holds a store's file exclusively: every
// statement of the library on that file fails while it lives.
#pragma once

#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

namespace halvern::test {

class IndexLock {
 public:
  explicit IndexLock(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK ||
        sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot lock " << path << ": " << sqlite3_errmsg(db_);
    }
  }
  ~IndexLock() {
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace halvern::test
