#include "file_protection/disarm_copy.h"

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/file_system.h"

namespace halvern {
namespace {

using platform::ReadableFile;
using platform::WritableFile;

constexpr std::size_t kBlockSize = 4096;

// The mask in every byte of a word, whatever the byte order.
constexpr uint64_t kWordMask = uint64_t{0x0101010101010101} * kDisarmMask;

// Word by word, then the bytes that are left. A byte loop stays one byte a
// step at -O2, where GCC does not vectorise it: in the shipped build it took
// longer than the system's own copy of the whole file.
void Disarm(char* bytes, std::size_t count) {
  std::size_t i = 0;
  for (; count - i >= sizeof(uint64_t); i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    word ^= kWordMask;
    std::memcpy(bytes + i, &word, sizeof word);
  }
  for (; i < count; ++i) {
    bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ kDisarmMask);
  }
}

// True when the source was read to its end and every block written. A short
// block is the last one; a length that is a multiple of the block ends with
// a read of nothing.
bool CopyBlocks(ReadableFile& source, WritableFile& destination) {
  std::array<char, kBlockSize> block;
  for (;;) {
    std::size_t count = 0;
    if (source.Read(block.data(), block.size(), count)) return false;
    Disarm(block.data(), count);
    if (count > 0 && destination.Write(block.data(), count)) return false;
    if (count < block.size()) return true;
  }
}

// Gives the copy the source's owner, group and permission bits. A refused
// owner change is no failure (an unprivileged process cannot give files
// away), but the copy's group is then not the source's, so the source's
// group bits are not granted to it.
bool TakePermissions(ReadableFile& source, WritableFile& destination) {
  platform::FilePermissions permissions;
  if (source.GetPermissions(permissions)) return false;
  mode_t mode = permissions.mode & (S_IRWXU | S_IRWXG | S_IRWXO);
  if (destination.SetOwner(permissions.owner, permissions.group)) mode &= ~S_IRWXG;
  return !destination.SetMode(mode);
}

bool Copy(const boost::filesystem::path& source, const boost::filesystem::path& destination) {
  platform::FileSystem& file_system = platform::ActiveFileSystem();
  std::unique_ptr<WritableFile> out;
  if (file_system.OpenForWriting(destination, out)) return false;
  std::unique_ptr<ReadableFile> in;
  if (file_system.OpenForReading(source, in)) return false;
  // Durable before destructive: the caller removes a file once this copy
  // stands, so it must be on stable storage before it is reported done.
  return CopyBlocks(*in, *out) && TakePermissions(*in, *out) && !out->Sync() && !out->Close();
}

}  // namespace

bool DisarmCopy(const boost::filesystem::path& source,
                const boost::filesystem::path& destination) noexcept {
  try {
    return Copy(source, destination);
  } catch (...) {  // only std::bad_alloc can come here
    return false;
  }
}

}  // namespace halvern
