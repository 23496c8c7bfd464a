#include "file_protection/disarm_copy.h"

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
  platform::FileStatus status;
  if (source.GetStatus(status)) return false;
  const platform::FilePermissions& permissions = status.permissions;
  mode_t mode = permissions.mode & (S_IRWXU | S_IRWXG | S_IRWXO);
  if (destination.SetOwner(permissions.owner, permissions.group)) mode &= ~S_IRWXG;
  return !destination.SetMode(mode);
}

}  // namespace

bool DisarmCopy(ReadableFile& source, WritableFile& destination) noexcept {
  // Durable before destructive: the caller removes a file once this copy
  // stands, so it must be on stable storage before it is reported done.
  try {
    return CopyBlocks(source, destination) && TakePermissions(source, destination) &&
           !destination.Sync() && !destination.Close();
  } catch (...) {  // a seam step throws only std::bad_alloc
    return false;
  }
}

}  // namespace halvern
