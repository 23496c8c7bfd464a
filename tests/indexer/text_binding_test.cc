// Texts that would not come back as given are refused before any bind: one
// holding a NUL byte (rows are read up to it) or one longer than a 32-bit
// count can say (the length would wrap).
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/sqlite_storage.h"
#include "raw_database.h"
#include "record_printer.h"
#include "support/temp_dir.h"

namespace indexer {
namespace {

using halvern::test::TempDir;
using test::RawDatabase;
using namespace std::string_literals;

using Operation = std::function<bool(SQLite&)>;

FileRecord Record(std::string path, std::string where_from, std::optional<std::string> sha256,
                  std::optional<QuarantineInfo> quarantine_info) {
  return FileRecord{std::move(path), std::move(where_from), std::move(sha256), std::nullopt,
                    std::move(quarantine_info)};
}

// Rows that hold a NUL byte where an operation that let its text through
// would find a match, so a text cut short or taken whole changes a row.
void SeedRowsWithNulBytes(SQLite& storage, RawDatabase& raw) {
  ASSERT_TRUE(storage.Insert(Record("/a", "web", std::nullopt, std::nullopt)));
  raw.ExecWithTexts("INSERT INTO files (path, where_from, sha256) VALUES (?1, 'web', ?2)",
                    {"/a\0x"s, "h\0x"s});
  raw.ExecWithTexts(
      "INSERT INTO files (path, where_from, quarantine_info_original_path) VALUES (?1, 'web', '/o')",
      {"/q\0x"s});
}

TEST(TextBinding, ATextWithANulByteFailsTheOperationAndChangesNoRow) {
  const std::vector<std::pair<std::string, Operation>> cases = {
      {"insert path", [](SQLite& s) { return s.Insert(Record("/n\0x"s, "web", {}, {})); }},
      {"insert origin", [](SQLite& s) { return s.Insert(Record("/n", "w\0x"s, {}, {})); }},
      {"insert hash", [](SQLite& s) { return s.Insert(Record("/n", "web", "h\0x"s, {})); }},
      {"insert original path",
       [](SQLite& s) { return s.Insert(Record("/n", "web", {}, QuarantineInfo{"/o\0x"s})); }},
      {"update current path",
       [](SQLite& s) { return s.Update("/a\0x"s, FileRecordUpdate{.where_from = "z"}); }},
      {"update new path",
       [](SQLite& s) { return s.Update("/a", FileRecordUpdate{.path = "/b\0x"s}); }},
      {"update origin",
       [](SQLite& s) { return s.Update("/a", FileRecordUpdate{.where_from = "z\0x"s}); }},
      {"update hash", [](SQLite& s) { return s.Update("/a", FileRecordUpdate{.sha256 = "h\0x"s}); }},
      {"delete", [](SQLite& s) { return s.Delete("/a\0x"s); }},
      {"quarantine original path", [](SQLite& s) { return s.Quarantine("/z", "/a\0x"s); }},
      {"quarantine path", [](SQLite& s) { return s.Quarantine("/z\0x"s, "/a"); }},
      {"unquarantine", [](SQLite& s) { return s.Unquarantine("/q\0x"s); }},
  };
  for (const auto& [name, operation] : cases) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string db_path = (dir / "index.db").string();
    SQLite storage(db_path);
    RawDatabase raw(db_path);
    SeedRowsWithNulBytes(storage, raw);
    const std::vector<std::string> before = raw.Dump();
    EXPECT_FALSE(operation(storage));
    EXPECT_EQ(raw.Dump(), before);
  }
}

TEST(TextBinding, ALookUpWithANulByteFails) {
  TempDir dir;
  const std::string db_path = (dir / "index.db").string();
  SQLite storage(db_path);
  RawDatabase raw(db_path);
  SeedRowsWithNulBytes(storage, raw);
  EXPECT_EQ(storage.FindByPath("/a\0x"s), std::nullopt);
  // A failed look-up, not an empty list.
  EXPECT_EQ(storage.FindBySha256("h\0x"s), std::nullopt);
}

// A read-only view of `size` copies of one byte, backed by one small chunk
// mapped again and again, so that a text of several GiB costs 1 MiB.
class RepeatedBytes {
 public:
  RepeatedBytes(std::size_t size, char byte) : size_(size) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    mapped_ = (size + kChunk - 1) / kChunk * kChunk;
    const int fd = ::memfd_create("repeated-bytes", 0);
    if (fd < 0 || ::ftruncate(fd, kChunk) != 0) throw std::runtime_error("memfd");
    const std::string chunk(kChunk, byte);
    if (::pwrite(fd, chunk.data(), chunk.size(), 0) != static_cast<ssize_t>(chunk.size())) {
      throw std::runtime_error("pwrite");
    }
    base_ = static_cast<char*>(
        ::mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (base_ == MAP_FAILED) throw std::runtime_error("reserve");
    for (std::size_t offset = 0; offset < mapped_; offset += kChunk) {
      if (::mmap(base_ + offset, kChunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
        throw std::runtime_error("map");
      }
    }
    ::close(fd);
  }
  ~RepeatedBytes() { ::munmap(base_, mapped_); }
  RepeatedBytes(const RepeatedBytes&) = delete;
  RepeatedBytes& operator=(const RepeatedBytes&) = delete;

  std::string_view view() const { return {base_, size_}; }

 private:
  std::size_t size_;
  std::size_t mapped_ = 0;
  char* base_ = nullptr;
};

// Lengths that a 32-bit count would turn negative (SQLite would read on to
// some NUL) or wrap to 1 (the text would bind as "x", the row's path).
TEST(TextBinding, ATextBeyondA32BitLengthFailsTheOperationAndChangesNoRow) {
  TempDir dir;
  const std::string db_path = (dir / "index.db").string();
  SQLite storage(db_path);
  ASSERT_TRUE(storage.Insert(Record("x", "web", std::nullopt, QuarantineInfo{"/o"})));
  RawDatabase raw(db_path);
  const std::vector<std::string> before = raw.Dump();

  const RepeatedBytes bytes((std::size_t{1} << 32) + 1, 'x');
  for (const std::size_t size : {std::size_t{1} << 31, (std::size_t{1} << 32) + 1}) {
    const std::string_view text = bytes.view().substr(0, size);
    SCOPED_TRACE(size);
    EXPECT_FALSE(storage.Delete(text));
    EXPECT_FALSE(storage.Update(text, FileRecordUpdate{.where_from = "z"}));
    EXPECT_FALSE(storage.Quarantine(text, "x"));
    EXPECT_FALSE(storage.Unquarantine(text));
    EXPECT_EQ(storage.FindByPath(text), std::nullopt);
    EXPECT_EQ(storage.FindBySha256(text), std::nullopt);
    EXPECT_EQ(raw.Dump(), before);
  }
}

}  // namespace
}  // namespace indexer
