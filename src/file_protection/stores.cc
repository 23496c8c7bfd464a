// The building blocks of start and stop: the index, the history and the
// scanner's connection.
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "common/data_dir_names.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "file_protection/file_protection.h"
#include "platform/directory_security.h"
#include "platform/path.h"
#include "scanner/scanner.h"

namespace halvern {
namespace {

constexpr std::uint64_t kIndexCacheCapacity = 50;

}  // namespace

int32_t FileProtection::OpenStores() noexcept {
  const boost::filesystem::path protected_dir = config_.settings.data_dir / kProtectedDirName;
  // Made and restricted at HvCreate. One that has gone since is made again,
  // one level deep, and restricted the same way: made with the umask's mode,
  // it would show the stores to every local user. Failures are ignored; a
  // store that cannot open is reported below.
  boost::system::error_code ignored;
  if (boost::filesystem::create_directory(protected_dir, ignored)) {
    platform::RestrictDirectoryToOwner(protected_dir);
  }

  const bool index_opened = NoThrow(false, [&] {
    index_.Store(std::make_shared<indexer::Indexer>(
        platform::PathToUtf8(protected_dir / kIndexFileName), kIndexCacheCapacity));
    return true;
  });
  if (!index_opened) return kIndexNotOpened;
  if (!config_.keep_history) return kOk;
  return NoThrow<int32_t>(kHistoryNotOpened, [&] {
    history_.Store(std::make_shared<ScanHistory>(protected_dir / kHistoryFileName));
    return kOk;
  });
}

void FileProtection::CloseStores() noexcept {
  index_.Store(nullptr);
  history_.Store(nullptr);
}

int32_t FileProtection::OpenScanner() noexcept {
  return NoThrow<int32_t>(kEngineNotOpened, [&] {
    const int32_t code = Scanner::Init(config_.settings, NewScanHandler());
    if (code == kOk && !config_.settings.api_token.empty()) {
      Scanner::SetToken(config_.settings.api_token);
    }
    return code;
  });
}

bool FileProtection::HasIndex() const { return index_.Load() != nullptr; }

bool FileProtection::HasDatabase() const { return history_.Load() != nullptr; }

std::shared_ptr<indexer::Indexer> FileProtection::Index() const { return index_.Load(); }

std::shared_ptr<ScanHistory> FileProtection::History() const { return history_.Load(); }

}  // namespace halvern
