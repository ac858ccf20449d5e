/*
 * Computes option values, probabilities and Greeks with the program's own closed-form and tree
 * functions, without an engine. Each function checks that the columns agree in length, then works
 * row by row, so entry i of a result belongs to input row i and empty input gives empty output.
 */
#include "tn_engine/formulas.h"

#include "tn_core/closed_form.h"
#include "tn_engine/engine_error.h"

namespace tn::formulas {

std::vector<double> formulaValues(const OptionColumns& in, const std::vector<int32_t>& american) {
  if (!in.consistent() || american.size() != in.size()) throwLengthMismatch("formulaValues");
  std::vector<double> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const bool call = in.call[i] != 0;
    // The style is chosen per row, so one list may mix both: american = {0, 1} prices the first
    // row by formula and the second on the tree.
    out[i] = american[i] != 0
                 ? crrAmerican(call, in.S[i], in.K[i], in.T[i], in.r[i], in.q[i], in.sigma[i], 120)
                 : bsmPrice(call, in.S[i], in.K[i], in.T[i], in.r[i], in.q[i], in.sigma[i]);
  }
  return out;
}

std::vector<double> formulaProbItm(const OptionColumns& in) {
  if (!in.consistent()) throwLengthMismatch("formulaProbItm");
  std::vector<double> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i] = bsmProbItm(in.call[i] != 0, in.S[i], in.K[i], in.T[i], in.r[i], in.q[i], in.sigma[i]);
  }
  return out;
}

DeltaGamma formulaDeltaGamma(const OptionColumns& in) {
  if (!in.consistent()) throwLengthMismatch("formulaDeltaGamma");
  DeltaGamma out;
  out.delta.resize(in.size());
  out.gamma.resize(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    out.delta[i] = bsmDelta(in.call[i] != 0, in.S[i], in.K[i], in.T[i], in.r[i], in.q[i], in.sigma[i]);
    // Gamma takes no call flag because a European call and put with the same terms have the same
    // gamma.
    out.gamma[i] = bsmGamma(in.S[i], in.K[i], in.T[i], in.r[i], in.q[i], in.sigma[i]);
  }
  return out;
}

}  // namespace tn::formulas
