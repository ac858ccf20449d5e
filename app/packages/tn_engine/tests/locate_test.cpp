/*
 * Checks how candidate paths are built from an environment value and the executable's folder, and
 * which candidate is then opened. The first test compares the strings from libraryCandidates
 * without touching a library. The fixture tests pass its result on to openNativeLibrary over a
 * temporary tree, copying a real library into bin and lib step by step. The tree is made and
 * removed around each test, and its name carries the process id so that parallel test processes do
 * not share it.
 */
#include "tn_engine/locate.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Locate, CandidateRules) {
  struct Case {
    const char* env;
    std::vector<std::string> expected;
  };
  const std::string exe = "/opt/tarnwick/bin";
  // An absolute value is the sole candidate and a relative one is joined to the current directory;
  // empty and unset both give the two paths built from exe, lib first.
  for (const Case& c : {Case{"/x/libtarnwick.so", {"/x/libtarnwick.so"}},
                        {"libtarnwick.so", {(fs::current_path() / "libtarnwick.so").string()}},
                        {"relative/lib.so", {(fs::current_path() / "relative/lib.so").string()}},
                        {"", {exe + "/../lib/libtarnwick.so", exe + "/libtarnwick.so"}},
                        {nullptr, {exe + "/../lib/libtarnwick.so", exe + "/libtarnwick.so"}}}) {
    EXPECT_EQ(tn::libraryCandidates(c.env, exe), c.expected) << (c.env ? c.env : "<unset>");
  }
}

// An install-like tree: bin/ and lib/ side by side, or the library beside the executable.
class LocateOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tn_locate_" + std::to_string(getpid()));
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "lib");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(LocateOnDisk, OpensFromLibThenBesideTheExecutable) {
  const std::string bin = (root_ / "bin").string();
  auto none = tn::openNativeLibrary(tn::libraryCandidates(nullptr, bin));
  EXPECT_EQ(none.handle, nullptr);
  // When nothing opens, the result names the first candidate, not the last one tried.
  EXPECT_EQ(none.path, bin + "/../lib/libtarnwick.so");
  EXPECT_FALSE(none.error.empty());

  fs::copy_file(TN_TEST_LIBRARY, root_ / "bin" / "libtarnwick.so");
  auto beside = tn::openNativeLibrary(tn::libraryCandidates(nullptr, bin));
  ASSERT_NE(beside.handle, nullptr) << beside.error;
  EXPECT_EQ(beside.path, bin + "/libtarnwick.so");

  // The copy in bin stays in place, so the changed result shows that lib wins when both exist.
  fs::copy_file(TN_TEST_LIBRARY, root_ / "lib" / "libtarnwick.so");
  auto in_lib = tn::openNativeLibrary(tn::libraryCandidates(nullptr, bin));
  ASSERT_NE(in_lib.handle, nullptr) << in_lib.error;
  EXPECT_EQ(in_lib.path, bin + "/../lib/libtarnwick.so");
}

TEST_F(LocateOnDisk, TarnwickLibIsTheOnlyPathTried) {
  fs::copy_file(TN_TEST_LIBRARY, root_ / "bin" / "libtarnwick.so");
  const std::string bin = (root_ / "bin").string();
  // bin holds a loadable copy here, so the null handle proves there is no fallback.
  auto invalid = tn::openNativeLibrary(tn::libraryCandidates("/nonexistent/libtarnwick.so", bin));
  EXPECT_EQ(invalid.handle, nullptr);
  EXPECT_EQ(invalid.path, "/nonexistent/libtarnwick.so");
  auto valid = tn::openNativeLibrary(tn::libraryCandidates(TN_TEST_LIBRARY, bin));
  ASSERT_NE(valid.handle, nullptr);
  EXPECT_NE(dlsym(valid.handle, "tn_version"), nullptr);
}

}  // namespace
