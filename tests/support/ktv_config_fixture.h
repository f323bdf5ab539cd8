#pragma once
// A test on a fresh configuration store: the settings folder is emptied and one reference holds the
// store for the whole test, so every setting the test writes is seen by the code under test.

#include "core/ktv_configuration.h"

#include <gtest/gtest.h>

#include <optional>

namespace ktv::test {

class config_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ktv_configuration* config() { return ref_->get(); }
  // Starts again from empty settings.
  void fresh_config();

 private:
  std::optional<ktv_singleton_ref<ktv_configuration>> ref_;
};

}  // namespace ktv::test
