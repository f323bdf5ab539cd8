// Memory-mapped views of a file: whole granules plus one, capped at the end of the file.

#include "platform/ktv_mappedfile.h"

#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins the allocation granularity at 65536, so the expected view lengths do not depend on the
// machine the test runs on.
class mappedfile : public ::testing::Test {
 protected:
  void SetUp() override { ktv_mappedfile::set_allocation_granularity_for_tests(65536); }
  // The setting is static, so without this 65536 would carry over into whatever test runs next.
  void TearDown() override { ktv_mappedfile::set_allocation_granularity_for_tests(0); }

  // Byte i holds i * 7 cut to eight bits, so the expected content follows from the file offset
  // alone.
  std::string make_file(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string path = ktv::test::fresh_folder("mapped") + "/f.bin";
    ktv::test::write_file(path, bytes);
    return path;
  }
};

TEST_F(mappedfile, views_cover_whole_granules_plus_one_capped_at_the_file_end) {
  ktv_mappedfile file;
  ASSERT_TRUE(file.mapped_file_open(make_file(300000), false, ktv_mappedfile::hint_sequential));
  t_mapped_view view;
  ASSERT_TRUE(file.mapped_file_map_view(view, 0, 65536));
  // 65536 bytes fill one granule and one more is added: 2 * 65536 = 131072.
  EXPECT_EQ(view.length, 131072u);
  EXPECT_EQ(view.base[1000], static_cast<uint8_t>(1000 * 7));
  const uint8_t* base = view.base;
  EXPECT_TRUE(file.mapped_file_map_view(view, 0, 65536));
  EXPECT_EQ(view.base, base) << "the current view is kept";
  // From granule 4 the request would give 131072 bytes too, but only 37856 are left.
  ASSERT_TRUE(file.mapped_file_map_view(view, 262144, 100000));
  EXPECT_EQ(view.length, 300000u - 262144u) << "the rest of the file";
  EXPECT_EQ(view.base[5], static_cast<uint8_t>((262144 + 5) * 7));
  // Granule 5 starts beyond byte 300000; the failed call also clears the base of the view held
  // before.
  EXPECT_FALSE(file.mapped_file_map_view(view, 327680, 10)) << "past the end";
  EXPECT_EQ(view.base, nullptr);
  file.unmap_view(view);
}

TEST_F(mappedfile, short_files_map_whole_and_missing_files_do_not_open) {
  ktv_mappedfile file;
  ASSERT_TRUE(file.mapped_file_open(make_file(1000), false, ktv_mappedfile::hint_random));
  t_mapped_view view;
  ASSERT_TRUE(file.mapped_file_map_view(view, 0, 65536));
  EXPECT_EQ(view.length, 1000u);
  file.unmap_view(view);
  EXPECT_FALSE(file.mapped_file_open(ktv::test::sandbox_root() + "/no-such-file", false, 1));
  EXPECT_FALSE(file.is_open());
}

}  // namespace
