// Result certificates on a 1,000,000-option recorded job: record_call of its two call records, tn_cert_end
// with a loaded key, verification of that certificate, and loading the signing key.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "cert_key.h"
#include "keys.h"
#include "recording.h"
#include "tarnwick.h"

namespace {

// Times the stages of a result certificate apart: recording and hashing a job, ending and signing
// it, verifying the text, and loading the key. Nothing is priced; the arrays hold made-up values.
// A certificate is opened with tn_cert_begin, filled by the two record calls, and then closed by
// tn_cert_end or dropped by tn_cert_abort. The job and the key sit in statics made on first use,
// so their set-up stays out of the timed loops.
constexpr int64_t kOptions = 1000000;

// Columns of one job, filled with plain functions of the row index. The outputs are not computed
// from the inputs, so the data serves for hashing but not for checking a price.
struct Job {
  std::vector<double> price, S, K, T, r, q, sigma, greeks6, greeks20;
  std::vector<int32_t> is_call;
  Job()
      : price(kOptions),
        S(kOptions),
        K(kOptions),
        T(kOptions),
        r(kOptions),
        q(kOptions),
        sigma(kOptions),
        greeks6(6 * kOptions),
        greeks20(20 * kOptions),
        is_call(kOptions) {
    for (int64_t i = 0; i < kOptions; ++i) {
      double x = static_cast<double>(i);
      price[i] = 1 + x * 1e-6;
      S[i] = 100;
      K[i] = 50 + x * 1e-4;
      T[i] = 0.25;
      r[i] = 0.03;
      q[i] = 0.01;
      sigma[i] = 0.2 + x * 1e-8;
      is_call[i] = static_cast<int32_t>(i & 1);
    }
    for (std::size_t i = 0; i < greeks20.size(); ++i) greeks20[i] = static_cast<double>(i) * 1e-7;
    for (std::size_t i = 0; i < greeks6.size(); ++i) greeks6[i] = static_cast<double>(i) * 1e-7;
  }
  // Bytes the two records hash: every input once, every output twice (whole and in blocks).
  static int64_t hashed_bytes() {
    // Per option the first record has 52 bytes in and 56 out, the second 60 in and 160 out. With
    // outputs counted twice that is 52 + 112 + 60 + 320 = 544 bytes, or 544 MB for the job. A
    // change to the arrays in record() has to be repeated here.
    const int64_t n = kOptions;
    const int64_t in1 = 6 * 8 * n + 4 * n, out1 = 8 * n + 6 * 8 * n;
    const int64_t in2 = in1 + 8 * n, out2 = 20 * 8 * n;
    return in1 + 2 * out1 + in2 + 2 * out2;
  }
  // Needs a certificate opened by tn_cert_begin. In every entry exactly one of the two pointers is
  // set, the first for doubles and the second for int32 data. The last field counts elements, not
  // options, so greeks6 has 6,000,000.
  void record() const {
    const tn::RecordedArray in1[] = {{"price", price.data(), nullptr, kOptions},
                                     {"S", S.data(), nullptr, kOptions},
                                     {"K", K.data(), nullptr, kOptions},
                                     {"T", T.data(), nullptr, kOptions},
                                     {"r", r.data(), nullptr, kOptions},
                                     {"q", q.data(), nullptr, kOptions},
                                     {"is_call", nullptr, is_call.data(), kOptions}};
    const tn::RecordedArray out1[] = {{"sigma", sigma.data(), nullptr, kOptions},
                                      {"greeks", greeks6.data(), nullptr, 6 * kOptions}};
    tn::record_call("iv_european_spot", kOptions, in1, "\"greeks\":1", out1, "neon2x2");
    const tn::RecordedArray in2[] = {{"S", S.data(), nullptr, kOptions},
                                     {"K", K.data(), nullptr, kOptions},
                                     {"T", T.data(), nullptr, kOptions},
                                     {"r", r.data(), nullptr, kOptions},
                                     {"q", q.data(), nullptr, kOptions},
                                     {"sigma", sigma.data(), nullptr, kOptions},
                                     {"is_call", nullptr, is_call.data(), kOptions},
                                     {"price", price.data(), nullptr, kOptions}};
    const tn::RecordedArray out2[] = {{"greeks", greeks20.data(), nullptr, 20 * kOptions}};
    tn::record_call("greeks_european_named", kOptions, in2, "\"set\":\"named\"", out2, "neon2x2");
  }
};

const Job& job() {
  static const Job j;
  return j;
}

// The declaration order matters: members are initialised from top to bottom, the signer is made
// from the root and the text from the signer.
struct Keys {
  tn::testing::RootKey root = tn::testing::make_root();
  tn::testing::SignerKey signer = tn::testing::make_signer(root);
  std::string text = signer.certkey_text();
  Keys() {
    tn::testing::set_cert_root(root.public_key.data());
    // Runs after the test root is installed. A failed load ends the program instead of letting
    // later calls go on without a key.
    if (tn_cert_load_key_from_memory(text.data(), static_cast<int64_t>(text.size())) != 0) std::abort();
  }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

// keys() is called only for its side effect of loading the key before the certificate is ended.
// The return builds a std::string, so the caller holds its own copy of the text.
std::string signed_certificate() {
  keys();
  tn_cert_begin("Tarnwick job 1: bench");
  job().record();
  const char* text = nullptr;
  if (tn_cert_end(&text) != 0) std::abort();
  return text;
}

void BM_RecordCallTwoRecords(benchmark::State& state) {
  const Job& j = job();
  keys();
  for (auto _ : state) {
    // Opening and dropping the certificate stay off the clock. The abort leaves nothing open for
    // the next begin.
    state.PauseTiming();
    tn_cert_begin("Tarnwick job 1: bench");
    state.ResumeTiming();
    j.record();
    state.PauseTiming();
    tn_cert_abort();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * Job::hashed_bytes());
  state.counters["MB_hashed"] = static_cast<double>(Job::hashed_bytes()) / 1e6;
}
BENCHMARK(BM_RecordCallTwoRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CertEndSigned(benchmark::State& state) {
  const Job& j = job();
  keys();
  std::size_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tn_cert_begin("Tarnwick job 1: bench");
    j.record();
    // The job is recorded again on every pass with the clock stopped, since tn_cert_end closes the
    // certificate and each timed end needs a new one.
    state.ResumeTiming();
    const char* text = nullptr;
    if (tn_cert_end(&text) != 0) state.SkipWithError(tn_last_error());
    size = std::strlen(text);
  }
  state.counters["cert_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_CertEndSigned)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VerifySignature(benchmark::State& state) {
  // Signed once before the loop. The verification gets only this text, so the million rows are not
  // read again.
  const std::string cert = signed_certificate();
  char details[8192];
  for (auto _ : state) {
    if (tn_cert_verify_signature(cert.c_str(), details, sizeof details) != 0)
      state.SkipWithError(tn_last_error());
  }
  state.counters["cert_bytes"] = static_cast<double>(cert.size());
}
BENCHMARK(BM_VerifySignature)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadKeyFromMemory(benchmark::State& state) {
  // The first keys() call has already loaded this key, so each pass loads it while one is in
  // place.
  const Keys& k = keys();
  for (auto _ : state) {
    if (tn_cert_load_key_from_memory(k.text.data(), static_cast<int64_t>(k.text.size())) != 0) {
      state.SkipWithError(tn_last_error());
    }
  }
}
BENCHMARK(BM_LoadKeyFromMemory)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
