// The settings password's stored form and the lock behind every protected command: a record that
// Python's hashlib recomputes, fresh salts, the files of earlier versions, and files that cannot
// be used (which lock, with the reason).

#include "dialogs/ktv_password_protector.h"
#include "dialogs/ktv_password_record.h"
#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace {

// A record is made, cut into its parts by fields, and its key is computed a second time by a
// python3 process, so the test does not rely on the tested code to confirm itself. The later tests
// go through a password file instead: the fixture supplies the path, and check_settings_password
// decides from the file, the default record and the entered text. The result tells whether the
// entry unlocks, whether protection is on, whether the file was rewritten, and which problem was
// met.
std::string python_pbkdf2(const std::string& password, const std::string& salt_hex, int iterations) {
  const std::string script =
      "import hashlib,sys;print(hashlib.pbkdf2_hmac('sha256',sys.argv[1].encode(),"
      "bytes.fromhex(sys.argv[2])," +
      std::to_string(iterations) + ").hex())";
  // The single quotes keep the blanks, so "Bühne 7 " reaches Python as one argument with its
  // trailing blank.
  const std::string command = "python3 -c \"" + script + "\" '" + password + "' " + salt_hex;
  // The smart pointer closes the pipe on leaving the function. If popen fails the pointer is null,
  // the read loop is skipped and the result is an empty string, which matches no key.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Splits at each '$' and keeps empty parts: "a$$b" gives "a", "" and "b". Text without a '$' comes
// back as a single part, so the result is never empty.
std::vector<std::string> fields(const std::string& record) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = record.find('$', start)) != std::string::npos; start = at + 1) {
    parts.push_back(record.substr(start, at - start));
  }
  parts.push_back(record.substr(start));
  return parts;
}

TEST(password_record, python_recomputes_the_key_and_every_record_has_its_own_salt) {
  const std::optional<std::string> first = make_password_record("Bühne 7 ");
  const std::optional<std::string> second = make_password_record("Bühne 7 ");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second) << "a fresh salt for every record";
  EXPECT_EQ(first->find("Bühne"), std::string::npos) << "the password itself is not in the record";
  const std::vector<std::string> parts = fields(*first);
  // Stops the test here if the count differs, because the lines below index up to parts[3].
  ASSERT_EQ(parts.size(), 4u) << *first;
  EXPECT_EQ(parts[0], "ktv-pbkdf2-sha256");
  EXPECT_EQ(parts[1], std::to_string(kPasswordIterations));
  EXPECT_EQ(parts[2].size(), 32u) << "16 bytes of salt";
  EXPECT_EQ(python_pbkdf2("Bühne 7 ", parts[2], kPasswordIterations), parts[3]);

  for (const std::string& record : {*first, *second}) {
    const auto parsed = parse_password_record(record);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(password_matches(*parsed, "Bühne 7 "));
    EXPECT_FALSE(password_matches(*parsed, "Bühne 7")) << "trailing blanks are part of the password";
    EXPECT_FALSE(password_matches(*parsed, "bühne 7 "));
  }
}

TEST(password_record, damaged_records_are_refused) {
  const std::string good = *make_password_record("x");
  const std::vector<std::string> parts = fields(good);
  const std::string tag = "ktv-pbkdf2-sha256$";
  // The tag already ends in '$'. In order: the tag alone, an empty iteration count, a count of 10,
  // a count too large for 32 bits, a salt one byte short, a key one byte long, a key starting with
  // the non-hex letters XY, and no key at all.
  for (const std::string& line :
       {tag, tag + "$" + parts[2] + "$" + parts[3], tag + "10$" + parts[2] + "$" + parts[3],
        tag + "99999999999$" + parts[2] + "$" + parts[3], tag + parts[1] + "$" + parts[2].substr(2) + "$" + parts[3],
        tag + parts[1] + "$" + parts[2] + "$" + parts[3] + "00",
        tag + parts[1] + "$" + parts[2] + "$XY" + parts[3].substr(2), tag + parts[1] + "$" + parts[2]}) {
    EXPECT_FALSE(parse_password_record(line)) << line;
    // A damaged record must still be recognised as a record; otherwise its line could be taken for
    // a plain password of an earlier version.
    EXPECT_TRUE(is_password_record_line(line));
  }
  // The undamaged record parses, so the refusals above come from the damage alone.
  EXPECT_TRUE(parse_password_record(good));
}

// Every test starts with a path in a fresh folder where no file exists yet. Leaving out
// default_record means that no default password is set.
class password_file : public ::testing::Test {
 protected:
  void SetUp() override { path = ktv::test::fresh_folder("password") + "/password.txt"; }
  t_password_check check(const std::string& entered, const std::string& default_record = {}) {
    return check_settings_password(path, default_record, entered);
  }
  std::string path;
};

TEST_F(password_file, a_record_file_unlocks_with_its_password_only) {
  std::string why;
  ASSERT_TRUE(write_settings_password(path, "stage", why)) << why;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask removes the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "only the owner may read it";
  const std::string text = ktv::test::read_file(path);
  EXPECT_EQ(text.find("stage"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // The refused entries are near misses: other letter case, an added blank, nothing, and one
  // letter short.
  const struct {
    std::string entered;
    bool unlocked;
  } rows[] = {{"stage", true}, {"Stage", false}, {"stage ", false}, {"", false}, {"stag", false}};
  for (const auto& r : rows) {
    const t_password_check c = check(r.entered);
    EXPECT_EQ(c.unlocked, r.unlocked) << r.entered;
    EXPECT_TRUE(c.protected_now);
    EXPECT_TRUE(c.problem.empty()) << c.problem;
  }
}

TEST_F(password_file, a_plain_password_of_an_earlier_version_is_taken_once_and_kept_as_a_record) {
  // Only the first line is the password, without its line ending, so both contents unlock with
  // "qvm stage".
  for (const std::string& plain : {std::string("qvm stage\r\nsecond line\n"), std::string("qvm stage")}) {
    ktv::test::write_file(path, plain);
    EXPECT_FALSE(check("qvm").unlocked);
    EXPECT_EQ(ktv::test::read_file(path), plain) << "a wrong entry changes nothing";
    const t_password_check c = check("qvm stage");
    EXPECT_TRUE(c.unlocked);
    // The first correct entry rewrites the file as a record. The later checks read that record, so
    // they unlock without migrating again.
    EXPECT_TRUE(c.migrated);
    const std::string now = ktv::test::read_file(path);
    EXPECT_EQ(now.find("qvm"), std::string::npos) << "the plain password is gone from the disk";
    EXPECT_TRUE(is_password_record_line(now)) << now;
    EXPECT_TRUE(check("qvm stage").unlocked);
    EXPECT_FALSE(check("qvm stage").migrated);
  }
  // 8-bit text of the old code page.
  ktv::test::write_file(path, "B\xfchne");
  // The file holds ü as the single byte FC, while the entry is UTF-8 with two bytes, so the two
  // match only after a conversion.
  EXPECT_TRUE(check("Bühne").migrated);
}

TEST_F(password_file, an_unusable_file_locks_and_says_why) {
  const struct {
    std::string contents;
    const char* code;
  } rows[] = {{"", "PW002"},
              {"\n", "PW002"},
              {"\r\nrest", "PW002"},
              {"ktv-pbkdf2-sha256$310000$abc$def\n", "PW003"},
              {std::string(5000, 'a'), "PW001"}};
  for (const auto& r : rows) {
    ktv::test::write_file(path, r.contents);
    // Two entries equal a file's contents: the empty text equals the empty file, and the 5000
    // letters equal the long one. Even these must not unlock.
    for (const std::string& entered : {std::string(), std::string("abc"), std::string(5000, 'a')}) {
      const t_password_check c = check(entered);
      EXPECT_FALSE(c.unlocked) << r.code;
      EXPECT_EQ(c.problem.substr(0, 5), r.code) << c.problem;
      EXPECT_NE(c.problem.find(path), std::string::npos);
    }
  }
  ::unlink(path.c_str());
  ::mkdir(path.c_str(), 0700);
  EXPECT_EQ(check("x").problem.substr(0, 5), "PW001") << "a folder in its place";
  ::rmdir(path.c_str());
  // Root can read a file whatever its mode, so the unreadable case is only tried as another user.
  if (::geteuid() != 0) {
    ktv::test::write_file(path, "secret");
    ::chmod(path.c_str(), 0);
    EXPECT_EQ(check("secret").problem.substr(0, 5), "PW001");
    ::chmod(path.c_str(), 0600);
  }
}

TEST_F(password_file, without_a_file_the_default_record_setting_protects) {
  EXPECT_TRUE(check("").unlocked) << "no file, no default: nothing is protected";
  EXPECT_FALSE(check("", "").protected_now);
  const std::string record = *make_password_record("house");
  EXPECT_FALSE(check("", record).unlocked);
  EXPECT_TRUE(check("house", record).unlocked);
  // A default record that cannot be parsed reports the same code as a damaged file, even when the
  // entered password was right for the good record.
  EXPECT_EQ(check("house", "ktv-pbkdf2-sha256$1$x$y").problem.substr(0, 5), "PW003");
  std::string why;
  ASSERT_TRUE(write_settings_password(path, "file", why));
  EXPECT_FALSE(check("house", record).unlocked) << "a file takes the place of the default";
  EXPECT_TRUE(check("file", record).unlocked);
}

}  // namespace
