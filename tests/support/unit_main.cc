#include <gtest/gtest.h>

#include "interface/lifecycle.h"

int main(int argc, char** argv) {
  halvern::OnLibraryLoad();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
