// camsource's module and its registration as a user runs them: the module exports the five entry
// points (and nothing else), and "camsource --register [user]" / "--unregister [user]" write and
// remove the class and filter records in the user's or the machine's classes file.

#include "camsource_server.h"
#include "camsource_stream.h"

#include "support/ktv_test_env.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using ktv::test::command_output;

const std::string kBin = KTV_BIN_DIR;

TEST(camsource_module, exports_the_five_entry_points_only) {
  const std::string symbols =
      command_output("nm -D --defined-only " + kBin + "/libcamsource.so | awk '{print $3}' | sort");
  EXPECT_EQ(symbols, "DllCanUnloadNow\nDllGetClassObject\nDllInstall\nDllRegisterServer\nDllUnregisterServer\n");
}

TEST(camsource_module, the_class_factory_makes_the_filter_which_hands_out_its_pin_and_the_module_unloads_after) {
  using namespace camsource;
  void* object = nullptr;
  EXPECT_EQ(get_class_object(kNullGuid, kClassFactoryInterface, &object), kClassNotAvailable);
  EXPECT_EQ(get_class_object(kCameraClass, kStreamConfigInterface, &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(can_unload_now(), kOk);
  ASSERT_EQ(get_class_object(kCameraClass, kClassFactoryInterface, &object), kOk);
  auto* factory = static_cast<class_factory*>(object);
  EXPECT_EQ(can_unload_now(), kFalse);
  int outer = 0;
  void* filter_object = nullptr;
  EXPECT_EQ(factory->CreateInstance(&outer, kUnknownInterface, &filter_object), kNoAggregation);
  EXPECT_EQ(factory->CreateInstance(nullptr, kClassFactoryInterface, &filter_object), kNoInterface);
  ASSERT_EQ(factory->CreateInstance(nullptr, kBaseFilterInterface, &filter_object), kOk);
  factory->LockServer(true);
  factory->Release();
  auto* filter = static_cast<Cktv_VidCamsource*>(filter_object);
  // Asked for the stream configuration or the property set, the filter gives its pin.
  void* pin = nullptr;
  ASSERT_EQ(filter->QueryInterface(kStreamConfigInterface, &pin), kOk);
  EXPECT_EQ(pin, &filter->pin());
  filter->Release();
  ASSERT_EQ(filter->QueryInterface(kPropertySetInterface, &pin), kOk);
  EXPECT_EQ(pin, &filter->pin());
  EXPECT_EQ(filter->pin().name(), "Lumeranta_01");
  filter->Release();
  EXPECT_EQ(can_unload_now(), kFalse);  // the filter and the server lock
  filter->Release();
  EXPECT_EQ(can_unload_now(), kFalse);  // the server lock
  class_factory().LockServer(false);
  EXPECT_EQ(can_unload_now(), kOk);
}

// Runs camsource with the sandbox's folders as the user's and the machine's configuration.
std::string run(const std::string& folder, const std::string& machine, const std::string& args) {
  return command_output("XDG_CONFIG_HOME='" + folder + "/user' XDG_CONFIG_DIRS='" + machine + "' '" + kBin +
                        "/camsource' " + args + " 2>&1; echo rc=$?");
}

std::string file_of(const std::string& path) { return ktv::test::read_file(path); }

bool has_records(const std::string& text, const std::string& module) {
  return text.find(camsource::class_key() + "=Lumeranta_01\n") != std::string::npos &&
         text.find(camsource::class_key() + "/InprocServer32=" + module + "\n") != std::string::npos &&
         text.find(camsource::class_key() + "/InprocServer32/ThreadingModel=Both\n") != std::string::npos &&
         text.find(camsource::filter_key() + "/FriendlyName=Lumeranta_01\n") != std::string::npos &&
         text.find(camsource::filter_key() + "/FilterData=version=1 merit=0x600000 pins=1 pin=Output ") !=
             std::string::npos;
}

TEST(camsource_registration, per_user_and_machine_wide_records_are_written_and_removed) {
  const std::string module = command_output("realpath -z '" + kBin + "/libcamsource.so' | tr -d '\\0'");
  struct t_case {
    const char* command_line;
    bool per_user;
  };
  const t_case cases[] = {{"user", true}, {"USER", true}, {"users", true}, {"", false}};
  int index = 0;
  for (const t_case& c : cases) {
    SCOPED_TRACE(c.command_line);
    const std::string folder = ktv::test::fresh_folder("registration" + std::to_string(index++));
    const std::string machine = folder + "/etc";
    const std::string user_file = folder + "/user/ktv/KTVBase.registry";
    const std::string machine_file = machine + "/ktv/KTVBase.registry";
    // A value KTV keeps in the same file stays as it was.
    ktv::test::write_file(user_file, "/media/virtual/width=640\n");
    EXPECT_EQ(run(folder, machine, std::string("--register ") + c.command_line).substr(0, 21), "camsource: registered");
    const std::string written = file_of(c.per_user ? user_file : machine_file);
    EXPECT_TRUE(has_records(written, module)) << written;
    if (c.per_user) EXPECT_FALSE(has_records(file_of(machine_file), module));
    EXPECT_NE(file_of(user_file).find("/media/virtual/width=640\n"), std::string::npos);

    EXPECT_NE(run(folder, machine, std::string("--unregister ") + c.command_line).find("rc=0"), std::string::npos);
    const std::string left = file_of(c.per_user ? user_file : machine_file);
    EXPECT_EQ(left.find("/Software/Classes/"), std::string::npos) << left;
    EXPECT_NE(file_of(user_file).find("/media/virtual/width=640\n"), std::string::npos);
  }
}

TEST(camsource_registration, a_classes_file_that_cannot_be_written_fails_and_leaves_nothing) {
  const std::string folder = ktv::test::fresh_folder("unwritable");
  // The machine's folder lies below a plain file: nothing can be made there, not even by root.
  ktv::test::write_file(folder + "/plain", "x");
  const std::string out = run(folder, folder + "/plain/etc", "--register");
  EXPECT_NE(out.find("registration failed (0x80070005), it cannot be written"), std::string::npos) << out;
  EXPECT_NE(out.find("rc=1"), std::string::npos);
  const std::string usage = run(folder, folder, "--register user extra");
  EXPECT_NE(usage.find("usage: camsource"), std::string::npos);
  EXPECT_NE(usage.find("rc=2"), std::string::npos);
}

}  // namespace
