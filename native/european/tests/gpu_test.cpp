// The GPU entry points without a module and with a stand-in module beside a copy of the library. Each
// case runs the probe in a process of its own (the module is looked for once per process).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

std::string line_of(const std::string& out, const std::string& key) {
  const size_t at = out.find(key + " ");
  if (at == std::string::npos) return "<missing " + key + ">";
  return out.substr(at + key.size() + 1, out.find('\n', at) - at - key.size() - 1);
}

std::string probe() {
  return tn::testing::executable_dir() + "/tn_european_gpu_probe";
}

TEST(Gpu, WithoutAModuleEveryAcceptedCallFailsWithMinusThree) {
  const tn::testing::ChildResult r = tn::testing::run_child(probe(), {TN_TEST_LIBRARY}, {});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(line_of(r.out, "null"), "-2 iv_european_cuda: NULL argument");
  EXPECT_EQ(line_of(r.out, "null2"), "-2 iv_european_cuda: NULL argument");
  EXPECT_EQ(line_of(r.out, "call"),
            "-3 iv_european_cuda: CUDA module not installed or has no implied volatility");
  EXPECT_EQ(line_of(r.out, "empty"),
            "-3 iv_european_cuda: CUDA module not installed or has no implied volatility");
  EXPECT_EQ(line_of(r.out, "sigma"),
            "c01c000000000000 c01c000000000000 c01c000000000000 c01c000000000000 c01c000000000000");
  EXPECT_EQ(line_of(r.out, "devnull"), "-2 cuda_device: NULL argument");
  EXPECT_EQ(line_of(r.out, "devcap"), "-2 cuda_device: NULL argument");
  EXPECT_EQ(line_of(r.out, "dev"), "-3 cuda_device: CUDA module not installed|");
}

struct ModuleDir {
  fs::path dir;
  ModuleDir() {
    dir = fs::temp_directory_path() / ("tn_gpu_test_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(TN_TEST_LIBRARY, dir / "libtarnwick.so", fs::copy_options::overwrite_existing);
    fs::copy_file(TN_TEST_CUDA_STUB, dir / "libtarnwick_cuda.so", fs::copy_options::overwrite_existing);
  }
  ~ModuleDir() { fs::remove_all(dir); }
  std::string lib() const { return (dir / "libtarnwick.so").string(); }
};

TEST(Gpu, AModuleBesideTheLibraryIsUsed) {
  ModuleDir m;
  tn::testing::ChildResult r = tn::testing::run_child(
      probe(), {m.lib()}, {{"TN_STUB_NAME", "Device \xc3\x9c"}, {"TN_STUB_STATUS", std::nullopt}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(line_of(r.out, "null"), "-2 iv_european_cuda: NULL argument");
  EXPECT_EQ(line_of(r.out, "call"), "0 ");
  // 0.3 passes; -1, 0, +inf and a negative NaN become the quiet NaN.
  EXPECT_EQ(line_of(r.out, "sigma"),
            "3fd3333333333333 7ff8000000000000 7ff8000000000000 7ff8000000000000 7ff8000000000000");
  EXPECT_EQ(line_of(r.out, "empty"), "0 ");
  EXPECT_EQ(line_of(r.out, "dev"), "0 |Device \xc3\x9c");
  // Six bytes hold five and the NUL; the two-byte letter would be split, so it is left out.
  EXPECT_EQ(line_of(r.out, "devcut"), "0 |Devic");

  r = tn::testing::run_child(probe(), {m.lib()}, {{"TN_STUB_STATUS", "7"}, {"TN_STUB_NAME", ""}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(line_of(r.out, "call"), "-3 iv_european_cuda: device error");
  EXPECT_EQ(line_of(r.out, "dev"), "-3 cuda_device: no CUDA device|");
  r = tn::testing::run_child(probe(), {m.lib()}, {{"TN_STUB_STATUS", "-5"}});
  EXPECT_EQ(line_of(r.out, "call"), "-3 iv_european_cuda: device error");
}

TEST(Gpu, TruncationKeepsWholeCharacters) {
  ModuleDir m;
  // "abcd" then a two-byte letter: six bytes give "abcd" plus... the letter needs bytes 5 and 6.
  tn::testing::ChildResult r =
      tn::testing::run_child(probe(), {m.lib()}, {{"TN_STUB_NAME", "abcd\xc3\x9cxyz"}});
  EXPECT_EQ(line_of(r.out, "devcut"), "0 |abcd");
  r = tn::testing::run_child(probe(), {m.lib()}, {{"TN_STUB_NAME", "abc\xc3\x9cxyz"}});
  EXPECT_EQ(line_of(r.out, "devcut"), "0 |abc\xc3\x9c");
}

}  // namespace
