/*
 * Hands arbitrary bytes to the surrogate loader and, if a model comes out, reads its info and
 * error bound and evaluates it at small fixed inputs. The kind picks the export and the buffer
 * sizes, and the main evaluation runs once without and once with its derivative output, so both
 * paths are reached. Results are ignored, and the model is freed at the end.
 */
#include "tnsur_fuzz_bodies.h"

#include <vector>

#include "tarnwick.h"

namespace tn::fuzz {

void tnsur_load_body(const uint8_t* data, std::size_t size) {
  tn_surrogate* m = nullptr;
  if (tn_surrogate_load_mem(data, static_cast<int64_t>(size), &m) != 0) return;
  int32_t kind = 0, nin = 0, nout = 0;
  char sha[65];
  tn_surrogate_info(m, &kind, &nin, &nout, sha);
  double v = 0;
  tn_surrogate_error_bound(m, "rmse", &v);
  if (kind <= 4) {
    const double cols[6][2] = {{1.0, 0.9}, {0.5, 1.0}, {0.2, 0.3}, {0.03, 0.01}, {0.01, 0.0}, {0.1, 0.6}};
    const double* in[6] = {cols[0], cols[1], cols[2], cols[3], cols[4], cols[5]};
    double price[2], greeks[10];
    tn_surrogate_price(m, 2, in, price, nullptr);
    tn_surrogate_price(m, 2, in, price, greeks);
  } else if (kind <= 6) {
    // Only kinds 5 and 6 get here: 5 reads the five values of p, 6 the four of rb.
    const double p[5] = {0.04, 1.5, 0.05, 0.6, -0.5};
    const double rb[4] = {0.1, 1.5, -0.5, 0.04};
    std::vector<double> iv(204), jac(204 * 5);
    tn_surrogate_vol_grid(m, 1, kind == 5 ? p : rb, iv.data(), nullptr);
    tn_surrogate_vol_grid(m, 1, kind == 5 ? p : rb, iv.data(), jac.data());
    const double k[2] = {0.0, -0.1}, T[2] = {0.5, 1.0};
    double piv[2], pj[10];
    tn_surrogate_iv(m, kind == 5 ? p : rb, 2, k, T, piv, pj);
  } else {
    const double x[6] = {0.04, 1.5, 0.05, 0.6, -0.5, 0.5};
    std::vector<double> iv(33), jac(165);
    tn_surrogate_curve(m, 1, x, iv.data(), nullptr);
    tn_surrogate_curve(m, 1, x, iv.data(), jac.data());
    const double k[2] = {0.0, -0.1}, T[2] = {0.5, 0.5};
    double piv[2], pj[10];
    tn_surrogate_iv(m, x, 2, k, T, piv, pj);
  }
  tn_surrogate_free(m);
}

}  // namespace tn::fuzz
