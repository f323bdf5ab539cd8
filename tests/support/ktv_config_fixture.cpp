/*
 * Gives each test its own store reference, dropped before the settings are reset and taken again
 * only after that.
 */
#include "support/ktv_config_fixture.h"

#include "support/ktv_test_env.h"

namespace ktv::test {

void config_test::SetUp() {
  ASSERT_EQ(ktv_singleton_ref<ktv_configuration>::count(), 0) << "a store is still held by an earlier test";
  fresh_config();
}

void config_test::TearDown() { ref_.reset(); }

void config_test::fresh_config() {
  ref_.reset();
  reset_settings();
  ref_.emplace();
}

}  // namespace ktv::test
