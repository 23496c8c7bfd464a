// The driver client's tests start and end with a reset stand-in client and
// no connection of the library; the recording events are released before the
// reset waits for callbacks in progress.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "corvane_control.h"
#include "driver/driver_client.h"
#include "driver/recorder.h"
#include "driver/recording_events.h"
#include "support/temp_dir.h"

namespace halvern::test {

class DriverClientTest : public ::testing::Test {
 protected:
  void SetUp() override { CorvaneStandin_Reset(); }
  void TearDown() override { Fresh(); }

  // Also between the rows of a table: a new recording, no connection.
  void Fresh() {
    if (events_) events_->Release();
    DriverClient::Disconnect();
    CorvaneStandin_Reset();
    events_ = std::make_shared<RecordingEvents>();
  }

  int32_t Connect(std::string_view pattern = "*") {
    return DriverClient::Connect("corvane", quarantine_, pattern, events_);
  }

  TempDir tmp_;
  const boost::filesystem::path quarantine_ = tmp_ / "quar\xc3\xa4ntine";
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
};

}  // namespace halvern::test
