// What the tests of start and stop share: a file-protection object on a
// fresh data directory, against the simulated service manager, the stand-in
// driver client and the stand-in engine, with "corvane.sys" in its library
// directory. Each test starts and ends with all three reset, no connection,
// a closed scanner and no pending scans or entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_protection/file_protection.h"
#include "support/temp_dir.h"

namespace halvern::test {

inline constexpr char kService[] = "corvane";
inline constexpr char16_t kWideService[] = u"corvane";

class StartStopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Start and Stop under ApiMutex, as the exports call them.
  int32_t Start();
  int32_t Stop();

  // Installs the driver's service through the object; it is then stopped.
  void InstallService();
  // Installs it and sets it running, as if started elsewhere.
  void InstallRunningService();
  bool ServiceRunning() const;
  // Starts between the rows of a table: from an empty manager and a reset
  // client, with the service installed and running.
  void StartAfresh();
  // Whether the stand-in client has a connection open now.
  static bool ClientConnected();
  // The stand-in client's call log, a call a line.
  static std::vector<std::string> ClientLog();
  // True when nothing of a start is left: no stores, the scanner closed,
  // no connection, and no one but the test holds the object.
  bool FullyStopped() const;

  TempDir temp_;
  FileProtectionConfig config_;
  std::shared_ptr<FileProtection> protection_;
};

}  // namespace halvern::test
