// Every test starts and ends with a reset stand-in and an empty recorder;
// held callbacks are released before the reset waits for them.
#pragma once

#include <gtest/gtest.h>

#include "corvane_control.h"
#include "driver/recorder.h"

namespace halvern::test {

class CorvaneTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override { Fresh(); }

  // Also between the rows of a table.
  static void Fresh() {
    Recorder::Get().Release();
    CorvaneStandin_Reset();
    Recorder::Get().Clear();
  }
};

// Releases held callbacks when a test leaves early, before the futures
// declared ahead of it wait for them.
struct ReleaseOnExit {
  ~ReleaseOnExit() { Recorder::Get().Release(); }
};

}  // namespace halvern::test
