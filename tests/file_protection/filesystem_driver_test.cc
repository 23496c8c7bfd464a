// Installing and removing the minifilter driver's service for the host:
// the object's library directory, service name and altitude.
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/service_manager_state.h"
#include "file_protection/start_stop_fixture.h"
#include "interface/instance.h"
#include "platform/path.h"
#include "platform/utf.h"
#include "service_manager_control.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

const std::u16string kInstanceKey = u"SYSTEM\\CurrentControlSet\\Services\\corvane\\Instances\\corvane";

std::u16string RegSz(const std::u16string& text) { return text + u'\0'; }

std::u16string TextOf(const StoredValue& value) {
  return std::u16string(reinterpret_cast<const char16_t*>(value.data.data()),
                        value.data.size() / sizeof(char16_t));
}

using FilesystemDriver = StartStopTest;

TEST_F(FilesystemDriver, InstallsTheLibraryDirectorysDriverUnderTheObjectsNameAndAltitude) {
  MutexLock api(&ApiMutex);
  ASSERT_EQ(protection_->InstallFilesystemDriver(), kOk);
  const std::optional<SmServiceRecord> record = ServiceRecord(kWideService);
  ASSERT_TRUE(record);
  EXPECT_EQ(std::u16string(record->image_path),
            platform::Utf8ToUtf16(platform::PathToUtf8(config_.settings.library_dir / "corvane.sys")));
  const std::optional<StoredValue> altitude = StoredRegistryValue(kInstanceKey, u"Altitude");
  ASSERT_TRUE(altitude);
  EXPECT_EQ(TextOf(*altitude), RegSz(u"320000"));

  EXPECT_EQ(protection_->UninstallFilesystemDriver(), kOk);
  EXPECT_FALSE(ServiceRecord(kWideService));  // no handle held it: gone at once
  EXPECT_EQ(protection_->UninstallFilesystemDriver(), kServiceMissing);
}

TEST_F(FilesystemDriver, WithoutTheDriverFileNothingIsInstalled) {
  fs::remove(config_.settings.library_dir / "corvane.sys");
  MutexLock api(&ApiMutex);
  EXPECT_EQ(protection_->InstallFilesystemDriver(), kDriverFileMissing);
  EXPECT_FALSE(ServiceRecord(kWideService));
  EXPECT_TRUE(ServiceManagerCalls().empty());
}

}  // namespace
}  // namespace halvern::test
