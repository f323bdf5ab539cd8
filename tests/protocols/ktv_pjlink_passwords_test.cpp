// The projector password store: passwords per host and port read back by a new store on the same
// file, the file for its owner alone whatever it was before, and a damaged file reported and moved
// aside while the store starts empty.
#include "protocols/ktv_pjlink_passwords.h"
#include "support/ktv_log_capture.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace ktv::test {
namespace {

// Gives the permission bits alone, without the file type. A failed stat gives 0, so a missing file
// cannot pass for 0600.
unsigned mode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(pjlink_passwords, passwords_per_host_and_port_read_back_from_an_owner_only_file) {
  const std::string path = fresh_folder("pjlink-store") + "/pjlink_passwords.xml";
  // The file is there first with the wider mode 0644, so the 0600 expected below shows that saving
  // narrows an existing file too.
  write_file(path, "<KTV_PJLink_Passwords/>");
  ::chmod(path.c_str(), 0644);
  {
    ktv_pjlink_password_store store(path);
    EXPECT_TRUE(store.set_password("10.0.0.1", 4352, "one"));
    EXPECT_TRUE(store.set_password("10.0.0.1", 4353, "other port"));
    // Quote, angle brackets, ampersand and a two-byte UTF-8 letter must survive the trip through
    // the XML.
    EXPECT_TRUE(store.set_password("beamer-2", 4352, "qu\"ote<&>\xc3\xa4"));
    EXPECT_TRUE(store.set_password("gone", 4352, "x"));
    // Setting an empty password takes the entry out: has_password is false for it in the second
    // store.
    EXPECT_TRUE(store.set_password("gone", 4352, ""));
  }
  EXPECT_EQ(mode_of(path), 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) {
    EXPECT_EQ(entry.path().string(), path) << "no temporary file stays";
  }
  ktv_pjlink_password_store again(path);
  EXPECT_EQ(again.password_for("10.0.0.1", 4352), "one");
  EXPECT_EQ(again.password_for("10.0.0.1", 4353), "other port");
  EXPECT_EQ(again.password_for("beamer-2", 4352), "qu\"ote<&>\xc3\xa4");
  EXPECT_FALSE(again.has_password("gone", 4352));
  EXPECT_EQ(again.password_for("10.0.0.2", 4352), "");
}

TEST(pjlink_passwords, a_damaged_store_is_reported_and_kept_aside) {
  const std::string folder = fresh_folder("pjlink-damaged");
  const std::string path = folder + "/pjlink_passwords.xml";
  // XML cut off inside an attribute, well-formed XML with another root element, and 2u << 20 =
  // 2097152 bytes that are no XML.
  for (const std::string damaged :
       {std::string("<KTV_PJLink_Passwords><Projector host="), std::string("<Other/>"), std::string(2u << 20, 'x')}) {
    write_file(path, damaged);
    // Clears the copy kept in the round before; remove does not throw when there is none.
    std::filesystem::remove(path + ".damaged");
    // Must exist before the store, so that an error logged as early as its constructor is caught.
    log_capture log;
    ktv_pjlink_password_store store(path);
    EXPECT_EQ(store.password_for("10.0.0.1", 4352), "");
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(log.errors()[0].rfind("PJ010: ", 0), 0u) << log.errors()[0];
    EXPECT_EQ(read_file(path + ".damaged"), damaged) << "kept aside as it was";
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(store.set_password("10.0.0.1", 4352, "new"));
    // Read by a second store while the first still lives, so set_password itself must have written
    // the file, not the destructor.
    EXPECT_EQ(ktv_pjlink_password_store(path).password_for("10.0.0.1", 4352), "new");
  }
}

}  // namespace
}  // namespace ktv::test
