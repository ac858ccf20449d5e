// The American exports' part of tn_american_digest: the six exports (methods 0, 1, 2; accuracies 0, 1, 2;
// with and without Greeks) and the named American Greeks, on a quarter of the digest's input set with its
// edge rows and on the 900-option benchmark grid, on both kernel rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "grid900.h"
#include "tarnwick.h"

namespace digest_alo {

// Runs the American price, implied-volatility and Greeks exports over columns of options and hands
// the raw output bytes to a digest callback. run builds an input set and a grid set, selects a
// kernel row, prices each set with default options and thins it to a small subset for the lattice
// route. run_set then makes the export calls and passes their buffers to absorb, so the order of
// its calls is part of the digest. The columns of a Set run in parallel and share one length,
// except price, which only the thinned subsets fill. A failing export ends the process.
struct Set {
  std::vector<double> S, K, T, r, q, sigma, price;
  std::vector<int32_t> call;
  int64_t n() const { return static_cast<int64_t>(S.size()); }
};

using Absorb = void (*)(const void*, size_t);
using Section = void (*)(const char*);

namespace {

// Takes an export's return code, where zero is success. A failure exits with 1 before main prints
// the final digest, so a partial run cannot pass for a full one.
void ok(int32_t rc, const char* what) {
  if (rc != 0) {
    std::fprintf(stderr, "tn_american_digest: %s failed: %s\n", what, tn_last_error());
    std::exit(1);
  }
}

// lattice_subset must carry price, which supplies the targets of its lattice runs. s may leave
// price empty, because the targets for s are computed here.
void run_set(const Set& s, const Set& lattice_subset, Absorb absorb, Section section) {
  const int64_t n = s.n();
  // The Greeks buffers hold 2, 3, 9 or 17 doubles per option, so three options need 27 in g9.
  // Later calls reuse them, and a result has to be absorbed before the next call writes over it.
  std::vector<double> price(n), g2(2 * n), sigma(n), g3(3 * n), g9(9 * n), named(17 * n);
  std::vector<int32_t> status(n);
  auto take = [&](const std::vector<double>& v) { absorb(v.data(), v.size() * sizeof(double)); };
  // Targets: the default prices, a third of them raised by 1 %.
  ok(tn_price_american(n, s.S.data(), s.K.data(), s.T.data(), s.r.data(), s.q.data(), s.sigma.data(),
                       s.call.data(), price.data(), nullptr, nullptr),
     "tn_price_american");
  std::vector<double> target(n);
  // Rows 0, 3, 6 and so on are raised: 10.0 becomes 10.1 at i = 3 and stays 10.0 at i = 4. The
  // solver is thus not given only prices made from the input volatilities.
  for (int64_t i = 0; i < n; ++i) target[i] = price[i] * (i % 3 == 0 ? 1.01 : 1.0);
  for (int32_t method : {0, 1, 2}) {
    for (int32_t accuracy : {0, 1, 2}) {
      // Methods 0 and 2 run at three accuracies and method 1 at one, which makes seven settings
      // and, with and without Greeks, fourteen calls.
      if (method == 1 && accuracy != 0) continue;  // the lattice does not read the accuracy
      tn_american_opts o{};
      o.smoothing = 1;
      o.method = method;
      o.accuracy = accuracy;
      for (bool with_greeks : {false, true}) {
        ok(tn_price_american(n, s.S.data(), s.K.data(), s.T.data(), s.r.data(), s.q.data(), s.sigma.data(),
                             s.call.data(), price.data(), with_greeks ? g2.data() : nullptr, &o),
           "tn_price_american");
        // The price is absorbed from both forms, so a price that changes when Greeks are requested
        // changes the digest.
        take(price);
        if (with_greeks) take(g2);
      }
    }
  }
  section("price_american");
  for (int32_t method : {0, 2}) {
    for (int32_t accuracy : {0, 1, 2}) {
      tn_american_opts o{};
      o.smoothing = 1;
      o.method = method;
      o.accuracy = accuracy;
      ok(tn_iv_american(n, target.data(), s.S.data(), s.K.data(), s.T.data(), s.r.data(), s.q.data(),
                        s.call.data(), sigma.data(), nullptr, &o),
         "tn_iv_american");
      take(sigma);
      ok(tn_iv_american_status(n, target.data(), s.S.data(), s.K.data(), s.T.data(), s.r.data(), s.q.data(),
                               s.call.data(), sigma.data(), g3.data(), status.data(), &o),
         "tn_iv_american_status");
      take(sigma);
      take(g3);
      // take accepts doubles alone, so the int32_t statuses go to absorb directly with their own
      // byte count.
      absorb(status.data(), status.size() * sizeof(int32_t));
      ok(tn_iv_greeks_american_alo_status(n, target.data(), s.S.data(), s.K.data(), s.T.data(), s.r.data(),
                                          s.q.data(), s.call.data(), sigma.data(), g9.data(), status.data(),
                                          &o),
         "tn_iv_greeks_american_alo_status");
      take(sigma);
      take(g9);
      absorb(status.data(), status.size() * sizeof(int32_t));
    }
  }
  section("iv_american (ALO)");
  // The lattice route of the implied-volatility forms on a subset (each fallback sweep is a full lattice
  // pricing).
  {
    // The targets here are the subset's default prices without the 1 % rise.
    const Set& l = lattice_subset;
    const int64_t m = l.n();
    std::vector<double> ls(m), lg3(3 * m), lg9(9 * m);
    std::vector<int32_t> lst(m);
    tn_american_opts o{};
    o.smoothing = 1;
    o.method = 1;
    o.order = 3;
    ok(tn_iv_american_status(m, l.price.data(), l.S.data(), l.K.data(), l.T.data(), l.r.data(), l.q.data(),
                             l.call.data(), ls.data(), lg3.data(), lst.data(), &o),
       "tn_iv_american_status (lattice)");
    take(ls);
    take(lg3);
    absorb(lst.data(), lst.size() * sizeof(int32_t));
    ok(tn_iv_greeks_american_alo(m, l.price.data(), l.S.data(), l.K.data(), l.T.data(), l.r.data(),
                                 l.q.data(), l.call.data(), ls.data(), lg9.data(), &o),
       "tn_iv_greeks_american_alo (lattice)");
    take(ls);
    take(lg9);
  }
  section("iv_american (lattice)");
  for (int32_t accuracy : {0, 1, 2}) {
    ok(tn_greeks_american_alo(n, s.S.data(), s.K.data(), s.T.data(), s.r.data(), s.q.data(), s.sigma.data(),
                              s.call.data(), accuracy, g9.data()),
       "tn_greeks_american_alo");
    take(g9);
  }
  section("greeks_american_alo");
  const int32_t nopts[2] = {17, 0};
  ok(tn_greeks_american_named(n, s.S.data(), s.K.data(), s.T.data(), s.r.data(), s.q.data(), s.sigma.data(),
                              s.call.data(), named.data(), nopts),
     "tn_greeks_american_named");
  take(named);
  section("greeks_american_named");
}

}  // namespace

void run(const std::vector<double>& S, const std::vector<double>& K, const std::vector<double>& T,
         const std::vector<double>& r, const std::vector<double>& q, const std::vector<double>& sigma,
         const std::vector<int32_t>& call, Absorb absorb, Section section) {
  // Every fourth option of the inputs and all the edge rows (the inputs' last twelve).
  Set inputs;
  const int64_t total = static_cast<int64_t>(S.size());
  for (int64_t i = 0; i < total; ++i) {
    // With 4,108 rows this keeps 1,024 of the first 4,096 and then rows 4096 to 4107, 1,036 in
    // all. The 12 has to match the number of edge rows the caller appends.
    if (i % 4 != 0 && i < total - 12) continue;
    inputs.S.push_back(S[i]);
    inputs.K.push_back(K[i]);
    inputs.T.push_back(T[i]);
    inputs.r.push_back(r[i]);
    inputs.q.push_back(q[i]);
    inputs.sigma.push_back(sigma[i]);
    inputs.call.push_back(call[i]);
  }
  Set grid;
  tn::testref::for_each_grid900([&](bool c, double S, double K, double T, double r, double q, double sigma) {
    grid.S.push_back(S);
    grid.K.push_back(K);
    grid.T.push_back(T);
    grid.r.push_back(r);
    grid.q.push_back(q);
    grid.sigma.push_back(sigma);
    grid.call.push_back(c ? 1 : 0);
  });
  for (const char* row : {"neon2x2", "scalar"}) {
    // The row must be selected before the pricing below, since the subset's targets come from the
    // same row that is being digested. The scalar row stays selected when run returns.
    if (tn_set_cpu_path(row) != 0) std::exit(1);
    for (Set* s : {&inputs, &grid}) {
      // Every 16th option (and the set's last twelve rows, the edge rows of the inputs) for the lattice
      // route.
      Set sub;
      const int64_t n = s->n();
      std::vector<double> p(n);
      ok(tn_price_american(n, s->S.data(), s->K.data(), s->T.data(), s->r.data(), s->q.data(),
                           s->sigma.data(), s->call.data(), p.data(), nullptr, nullptr),
         "tn_price_american");
      for (int64_t i = 0; i < n; ++i) {
        // For the 1,036 input rows this keeps 64 regular rows and the last twelve, 76 in all. Row
        // order is preserved, which the digest depends on.
        if (i % 16 != 0 && i < n - 12) continue;
        sub.S.push_back(s->S[i]);
        sub.K.push_back(s->K[i]);
        sub.T.push_back(s->T[i]);
        sub.r.push_back(s->r[i]);
        sub.q.push_back(s->q[i]);
        sub.sigma.push_back(s->sigma[i]);
        sub.call.push_back(s->call[i]);
        sub.price.push_back(p[i]);
      }
      run_set(*s, sub, absorb, section);
    }
  }
}

}  // namespace digest_alo
