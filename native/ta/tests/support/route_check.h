// Cross-route identity of one catalogue entry at one parameter set over a panel: the batch slot, per-bar
// updates with a clone taken and a self-copy made part-way, tn_ta_call on both CPU paths at several thread
// limits, and a stream fed bar by bar with peeks and a clone, all compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue.h"
#include "oracle.h"
#include "panels.h"
#include "slots.h"
#include "tarnwick.h"

namespace tn::ta::testing {

// tn_ta_call over the panel; outputs[k] holds nsym * nbar values (rc stored when asked, else expected 0).
inline std::vector<std::vector<double>> ta_call_panel(const char* name, const TaPanel& p, int64_t scale,
                                                      const std::vector<double>& params, int32_t threads = 1,
                                                      int32_t* rc_out = nullptr) {
  int32_t id = tn_ta_find(name);
  TaInfoRecord info;
  EXPECT_EQ(tn_ta_info(id, &info), 0) << name;
  std::vector<std::vector<double>> out(info.noutputs, std::vector<double>(p.nsym * p.nbar));
  std::vector<double*> ptr;
  for (auto& o : out) ptr.push_back(o.data());
  IndShape shape{p.nsym, p.nbar, scale, threads};
  TaInputColumns in = p.columns();
  int32_t rc = tn_ta_call(id, &shape, &in, params.data(), static_cast<int32_t>(params.size()), ptr.data());
  if (rc_out) {
    *rc_out = rc;
  } else {
    EXPECT_EQ(rc, 0) << name << ": " << tn_last_error();
  }
  return out;
}

// The bars of symbol 0 of the panel as slot columns, bound as the entry binds them.
inline TaSeries ta_slot_series(const TaFunctionDef* def, const TaPanel& panel) {
  TaInputColumns in = panel.columns();
  TaBoundColumns b;
  EXPECT_EQ(ta_bind_inputs(def, &in, &b), 0);
  TaSeries s{};
  s.open = b.open, s.high = b.high, s.low = b.low, s.close = b.close, s.volume = b.volume;
  s.x0 = b.x0, s.x1 = b.x1, s.real0 = b.real0, s.real1 = b.real1, s.periods = b.periods;
  s.bid = b.bid, s.ask = b.ask, s.bid_size = b.bid_size, s.ask_size = b.ask_size, s.session = b.session;
  return s;
}

inline void expect_routes_agree(const char* name, const std::vector<double>& params, const TaPanel& panel,
                                int64_t scale) {
  SCOPED_TRACE(std::string(name) + " scale " + std::to_string(scale));
  const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(name));
  ASSERT_NE(def, nullptr);
  ASSERT_FALSE(def->placeholder);
  TaParams p;
  ASSERT_EQ(ta_parse_params(def, params.data(), static_cast<int32_t>(params.size()), &p), 0) << tn_last_error();
  int64_t nbar = panel.nbar;
  int nout = def->noutputs;
  TaSeries cols = ta_slot_series(def, panel);
  // Batch slot.
  std::vector<std::vector<double>> batch(nout, std::vector<double>(nbar, -1.0));
  TaSeries s = cols;
  for (int k = 0; k < kTaMaxOutputs; ++k) s.out[k] = k < nout ? batch[k].data() : nullptr;
  ASSERT_EQ(def->slots.batch(&s, &p, scale, nbar), 1);
  if (def->slots.fast_batch) {
    std::vector<std::vector<double>> fast(nout, std::vector<double>(nbar, -1.0));
    for (int k = 0; k < nout; ++k) s.out[k] = fast[k].data();
    if (def->slots.fast_batch(&s, &p, scale, nbar)) {
      for (int k = 0; k < nout; ++k) EXPECT_EQ(std::memcmp(fast[k].data(), batch[k].data(), nbar * 8), 0);
    }
  }
  // Per-bar updates, cloned and self-copied half-way.
  void* st = def->slots.create(&p, scale);
  ASSERT_NE(st, nullptr);
  void* twin = def->slots.create(&p, scale);
  ASSERT_NE(twin, nullptr);
  TaRow row;
  double out[kTaMaxOutputs];
  for (int64_t b = 0; b < nbar; ++b) {
    ta_fill_row(&cols, b, &row);
    if (b == nbar / 2) {
      void* c = def->slots.clone(st);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(def->slots.copy(st, st), 0);
      EXPECT_EQ(def->slots.copy(twin, c), 0);
      def->slots.free(st);
      st = c;
    }
    def->slots.update(st, &row, out);
    for (int k = 0; k < nout; ++k) ASSERT_EQ(bits_of(out[k]), bits_of(batch[k][b])) << "bar " << b << " out " << k;
    if (b >= nbar / 2) {
      def->slots.update(twin, &row, out);
      for (int k = 0; k < nout; ++k) ASSERT_EQ(bits_of(out[k]), bits_of(batch[k][b])) << "copy, bar " << b;
    }
  }
  def->slots.free(st);
  def->slots.free(twin);
  // The call on both paths and several thread limits (symbol 0 after the lookback).
  int32_t lb = def->slots.lookback(&p);
  // What the call and the stream publish: NaN before the lookback, and every NaN as the one quiet pattern
  // (a slot may leave the hardware's sign-set NaN, as an unstable SWAK_BP filter does).
  auto published = [&](int k, int64_t b) {
    const double v = batch[k][b];
    return b < lb || v != v ? __builtin_nan("") : v;
  };
  std::vector<std::vector<double>> first;
  for (const char* path : {"neon2x2", "scalar"}) {
    ASSERT_EQ(tn_set_cpu_path(path), 0);
    for (int32_t threads : {1, 2, 7, 0}) {
      auto got = ta_call_panel(name, panel, scale, params, threads);
      for (int k = 0; k < nout; ++k) {
        for (int64_t b = 0; b < nbar; ++b) {
          ASSERT_EQ(bits_of(got[k][b]), bits_of(published(k, b))) << path << " threads " << threads << " bar " << b;
        }
      }
      if (first.empty()) first = got;
      EXPECT_EQ(std::memcmp(first[0].data(), got[0].data(), got[0].size() * 8), 0);
    }
  }
  tn_set_cpu_path("neon2x2");
  // A stream with peeks before every update and a clone after a third of the bars.
  TaStream *str = nullptr, *cl = nullptr;
  int32_t id = tn_ta_find(name);
  ASSERT_EQ(tn_ta_stream_create(id, panel.nsym, scale, params.data(), int32_t(params.size()), &str), 0);
  std::vector<std::vector<int64_t>> ic(11, std::vector<int64_t>(panel.nsym));
  std::vector<std::vector<double>> rc(3, std::vector<double>(panel.nsym));
  std::vector<int32_t> sess(panel.nsym);
  std::vector<double> peek(nout * panel.nsym), o1(nout * panel.nsym), o2(nout * panel.nsym);
  const std::vector<int64_t>* isrc[11] = {&panel.open, &panel.high, &panel.low, &panel.close, &panel.volume,
                                          &panel.x1,   &panel.bid,  &panel.ask, &panel.bid_size, &panel.ask_size,
                                          &panel.close};
  const std::vector<double>* rsrc[3] = {&panel.real0, &panel.real1, &panel.periods};
  for (int64_t b = 0; b < nbar; ++b) {
    for (int64_t i = 0; i < panel.nsym; ++i) {
      for (int j = 0; j < 11; ++j) ic[j][i] = (*isrc[j])[i * nbar + b];
      for (int j = 0; j < 3; ++j) rc[j][i] = (*rsrc[j])[i * nbar + b];
      sess[i] = panel.session[b];
    }
    TaInputColumns r{};
    r.open = ic[0].data(), r.high = ic[1].data(), r.low = ic[2].data(), r.close = ic[3].data();
    r.volume = ic[4].data(), r.x1 = ic[5].data(), r.bid = ic[6].data(), r.ask = ic[7].data();
    r.bid_size = ic[8].data(), r.ask_size = ic[9].data();
    r.real0 = rc[0].data(), r.real1 = rc[1].data(), r.periods = rc[2].data(), r.session = sess.data();
    ASSERT_EQ(tn_ta_stream_peek(str, &r, peek.data()), 0);
    ASSERT_EQ(tn_ta_stream_update(str, &r, o1.data()), 0);
    ASSERT_EQ(std::memcmp(peek.data(), o1.data(), o1.size() * 8), 0) << "peek, bar " << b;
    if (cl) {
      ASSERT_EQ(tn_ta_stream_update(cl, &r, o2.data()), 0);
      ASSERT_EQ(std::memcmp(o2.data(), o1.data(), o1.size() * 8), 0) << "clone, bar " << b;
    }
    if (b == nbar / 3) {
      ASSERT_EQ(tn_ta_stream_clone(str, &cl), 0);
    }
    for (int k = 0; k < nout; ++k) {
      ASSERT_EQ(bits_of(o1[k * panel.nsym]), bits_of(published(k, b))) << "stream, bar " << b;
    }
  }
  tn_ta_stream_free(str);
  tn_ta_stream_free(cl);
}

}  // namespace tn::ta::testing
