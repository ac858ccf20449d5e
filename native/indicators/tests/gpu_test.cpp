// The GPU hand-off without a module and with a stand-in module beside a copy of the library; each case in a
// process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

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
  return tn::testing::executable_dir() + "/tn_indicators_gpu_probe";
}

TEST(IndicatorsGpu, WithoutAModuleEveryAcceptedKindFailsWithMinusThree) {
  const tn::testing::ChildResult r = tn::testing::run_child(probe(), {TN_TEST_LIBRARY}, {});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* k : {"kind1", "kind2", "kind4", "kind5", "kind6", "kind7", "kind15"}) {
    EXPECT_EQ(line_of(r.out, k), "-3 ind_cuda: CUDA module not installed or has no indicators") << k;
  }
  EXPECT_EQ(line_of(r.out, "wma"), "-2 ind_cuda: kind not on the GPU path");
  // Failed hand-offs record nothing.
  const std::string cert = line_of(r.out, "cert");
  EXPECT_EQ(cert.substr(0, 11), "0 -3 -3 0 {") << cert;
  EXPECT_EQ(cert.find("\"cuda\""), std::string::npos) << cert;
}

TEST(IndicatorsGpu, AModuleBesideTheLibraryIsUsed) {
  const fs::path dir = fs::temp_directory_path() / ("tn_ind_gpu_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(TN_TEST_LIBRARY, dir / "libtarnwick.so", fs::copy_options::overwrite_existing);
  fs::copy_file(TN_TEST_CUDA_STUB, dir / "libtarnwick_cuda.so", fs::copy_options::overwrite_existing);
  const std::string lib = (dir / "libtarnwick.so").string();
  tn::testing::ChildResult r = tn::testing::run_child(probe(), {lib}, {{"TN_STUB_STATUS", std::nullopt}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // 3.0 + i at even positions; the module's sign-set NaN leaves as the quiet NaN.
  EXPECT_EQ(line_of(r.out, "kind1"), "0  4008000000000000 7ff8000000000000 4014000000000000 0000000000000000");
  EXPECT_EQ(line_of(r.out, "kind15"), "0  4008000000000000 7ff8000000000000 4014000000000000 0000000000000000");
  // Both hand-offs are recorded with the path "cuda", the VWAP one under its batch name with its four columns.
  const std::string cert = line_of(r.out, "cert");
  EXPECT_EQ(cert.substr(0, 9), "0 0 0 0 {") << cert;
  for (const char* want : {"\"ind_ema\"", "\"ind_vwap\"", "\"volume\"", "\"high\"", "\"low\"", "\"close\""}) {
    EXPECT_NE(cert.find(want), std::string::npos) << want << " in " << cert;
  }
  size_t paths = 0;
  const std::string path = "\"path\":\"cuda\"";
  for (size_t at = cert.find(path); at != std::string::npos; at = cert.find(path, at + 1)) ++paths;
  EXPECT_EQ(paths, 2u) << cert;
  r = tn::testing::run_child(probe(), {lib}, {{"TN_STUB_STATUS", "7"}});
  EXPECT_EQ(line_of(r.out, "kind2"), "7 ind_cuda: device error");
  fs::remove_all(dir);
}

}  // namespace
