/*
 * Builds a dealer exposure grid over hours and spots from option quotes. planGrid picks the
 * contracts that count and flattens every hour, spot and contract into option columns, European
 * and American apart; the two Greeks functions evaluate those columns through the native exports,
 * and aggregateGrid sums the results into grids. The steps share one flat index order, so a change
 * to the loops in planGrid must be matched in aggregateGrid. gridNative runs them in sequence.
 */
#include "tn_engine/batch.h"

#include <algorithm>
#include <cmath>

namespace tn {

namespace {

// Signed contracts held by the dealer. The default branch serves code 4, since planGrid rejects
// anything but 0, 1 and 4 first. Missing or non-finite open interest or own position becomes 0,
// which makes planGrid drop the quote.
double positionOf(const Quote& q, int32_t positioning) {
  const double oi = q.oi && std::isfinite(*q.oi) ? *q.oi : 0.0;
  switch (positioning) {
    case 0:
      return q.call ? oi : -oi;
    case 1:
      return q.call ? -oi : oi;
    default:
      return q.dealerPos && std::isfinite(*q.dealerPos) ? *q.dealerPos : 0.0;
  }
}

void reserve(OptionColumns& c, std::size_t n) {
  for (auto* v : {&c.S, &c.K, &c.T, &c.r, &c.q, &c.sigma}) v->reserve(n);
  c.call.reserve(n);
}

std::vector<std::vector<double>> zeros(std::size_t rows, std::size_t cols) {
  return std::vector<std::vector<double>>(rows, std::vector<double>(cols, 0.0));
}

}  // namespace

// Years left at a grid row, with 8760 hours to the year. With T = 0.01, hoursToClose = 6 and hours
// = 2, four hours have passed and the result is 0.01 - 4/8760, about 0.00954. The lower bound is
// five minutes, so a row at or past expiry still has positive time.
double gridTime(double T, double hoursToClose, double hours) {
  return std::clamp(T - (hoursToClose - hours) / 8760, 9.512937595129377e-6, 100.0);
}

GridPlan planGrid(const GridSpec& spec) {
  if (spec.iv.size() != spec.quotes.size()) throwLengthMismatch("grid");
  if (spec.positioning != 0 && spec.positioning != 1 && spec.positioning != 4) {
    throw EngineException(-2, "grid: positioning must be 0, 1 or 4, not " + std::to_string(spec.positioning));
  }
  GridPlan plan;
  plan.rows = spec.hours.size();
  plan.cols = spec.spots.size();
  for (std::size_t c = 0; c < spec.quotes.size(); ++c) {
    const Quote& q = spec.quotes[c];
    const double sigma = spec.iv[c];
    const double position = positionOf(q, spec.positioning);
    // Tested before the clamp below, which would otherwise lift a zero or negative volatility to
    // 0.01 and let the contract in.
    if (!std::isfinite(sigma) || sigma <= 0 || position == 0 || !std::isfinite(position)) continue;
    // Inputs no engine can evaluate (and the hosted engine cannot even send).
    if (!std::isfinite(q.strike) || !std::isfinite(q.T) || !std::isfinite(q.r) || !std::isfinite(q.q))
      continue;
    const double shifted = std::clamp(sigma + spec.volShift, 0.01, 5.0);
    // A NaN volShift passes through std::clamp unchanged, so it is caught here.
    if (std::isnan(shifted)) continue;
    // The count before the increment becomes the contract's index within its own group: European,
    // American, European quotes get 0, 0, 1.
    std::size_t& count = q.american ? plan.americanCount : plan.europeanCount;
    plan.contracts.push_back({c, position, shifted, q.american, count});
    ++count;
  }
  for (bool american : {false, true}) {
    OptionColumns& el = american ? plan.american : plan.european;
    const std::size_t count = american ? plan.americanCount : plan.europeanCount;
    const std::size_t total = plan.rows * plan.cols * count;
    reserve(el, total);
    // Pointers into plan.contracts, valid because that vector no longer grows at this point.
    std::vector<const GridPlan::Contract*> mine;
    for (const auto& k : plan.contracts) {
      if (k.american == american) mine.push_back(&k);
    }
    // Hour outermost, then spot, then contract: the order aggregateGrid's index relies on.
    for (std::size_t i = 0; i < plan.rows; ++i) {
      for (std::size_t j = 0; j < plan.cols; ++j) {
        for (const GridPlan::Contract* k : mine) {
          const Quote& q = spec.quotes[k->quote];
          el.S.push_back(spec.spots[j]);
          el.K.push_back(q.strike);
          el.T.push_back(gridTime(q.T, spec.hoursToClose, spec.hours[i]));
          el.r.push_back(q.r);
          el.q.push_back(q.q);
          el.sigma.push_back(k->sigma);
          el.call.push_back(q.call ? 1 : 0);
        }
      }
    }
  }
  return plan;
}

GridResult aggregateGrid(const GridSpec& spec, const GridPlan& plan, const GridGreeks& european,
                         const GridGreeks& american) {
  const std::size_t rows = plan.rows, cols = plan.cols;
  auto gex = zeros(rows, cols), dex = zeros(rows, cols), vex = zeros(rows, cols);
  for (const GridPlan::Contract& k : plan.contracts) {
    const GridGreeks& g = k.american ? american : european;
    const std::size_t count = k.american ? plan.americanCount : plan.europeanCount;
    for (std::size_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < cols; ++j) {
        // With 3 columns and 2 contracts in the group, row 1, column 2, local 1 is entry (1 * 3 +
        // 2) * 2 + 1 = 11.
        const std::size_t e = (i * cols + j) * count + k.local;
        const double S = spec.spots[j];
        // Dollar gamma for a 1% spot move at 100 shares a contract: position 10, gamma 0.02 and
        // spot 100 give 2000.
        gex[i][j] += k.position * g.gamma[e] * 100 * (S * S) / 100;
        dex[i][j] += k.position * 100 * g.delta[e] * S;
        // Dollar delta change per volatility point. The 0.01 divisor must equal the bump added to
        // sigma in both Greeks functions.
        vex[i][j] += k.position * 100 * ((g.deltaUp[e] - g.delta[e]) / 0.01) * S / 100;
      }
    }
  }
  // Changes along the hours (falling) and along the spots; the last row or column uses the one before.
  auto cex = zeros(rows, cols), color = zeros(rows, cols), speed = zeros(rows, cols);
  if (rows >= 2) {
    for (std::size_t i = 0; i < rows; ++i) {
      // Three rows use the pairs 0-1, 1-2 and 1-2 again. The rows >= 2 test keeps rows - 2 from
      // wrapping around.
      const std::size_t a = i + 1 < rows ? i : rows - 2, b = a + 1;
      const double days = (spec.hours[a] - spec.hours[b]) / 24;
      // Equal hours leave the row at 0 instead of dividing by zero.
      if (days == 0) continue;
      for (std::size_t j = 0; j < cols; ++j) {
        cex[i][j] = (dex[b][j] - dex[a][j]) / days;
        color[i][j] = (gex[b][j] - gex[a][j]) / days;
      }
    }
  }
  if (cols >= 2) {
    for (std::size_t j = 0; j < cols; ++j) {
      const std::size_t a = j + 1 < cols ? j : cols - 2, b = a + 1;
      const double pct = (spec.spots[b] - spec.spots[a]) / spec.spots[a] * 100;
      if (pct == 0) continue;
      for (std::size_t i = 0; i < rows; ++i) speed[i][j] = (gex[i][b] - gex[i][a]) / pct;
    }
  }
  return {{"gex", std::move(gex)}, {"dex", std::move(dex)},     {"vex", std::move(vex)},
          {"cex", std::move(cex)}, {"speed", std::move(speed)}, {"color", std::move(color)}};
}

namespace {

GridGreeks europeanGreeks(const Engine& engine, const OptionColumns& el) {
  const std::vector<std::string> names = engine.namedSet(0);
  const auto at = [&](const char* name) {
    // The bound of 7 matches the seven blocks in the output buffer, so a slice at the found index
    // stays inside it.
    for (std::size_t k = 0; k < names.size() && k < 7; ++k) {
      if (names[k] == name) return k;
    }
    throw EngineException(-2, std::string("grid: the engine's first seven named Greeks lack ") + name);
  };
  const std::size_t iDelta = at("delta"), iGamma = at("gamma");
  const std::size_t n = el.size();
  std::vector<int32_t> kind(n);
  // This export takes 0 for a call and 1 for a put, the reverse of the call column.
  for (std::size_t e = 0; e < n; ++e) kind[e] = 1 - el.call[e];
  std::vector<double> up(el.sigma);
  for (double& s : up) s += 0.01;
  GridGreeks g;
  std::vector<double> out(7 * n);
  const int32_t opts[2] = {7, 0};
  const std::vector<double>* sigmas[2] = {&el.sigma, &up};
  for (const std::vector<double>* sigma : sigmas) {
    const int32_t st = engine.exports().greeksEuropeanNamed(static_cast<int64_t>(n), el.S.data(), el.K.data(),
                                                            el.T.data(), el.r.data(), el.q.data(),
                                                            sigma->data(), kind.data(), out.data(), opts);
    if (st < 0) engine.fail(st);
    // Output is one block of n values per Greek: with n = 3, block 1 is entries 3 to 5.
    const auto slice = [&](std::size_t k) {
      return std::vector<double>(out.begin() + static_cast<std::ptrdiff_t>(k * n),
                                 out.begin() + static_cast<std::ptrdiff_t>((k + 1) * n));
    };
    // Comparing addresses tells the base pass from the bumped one, which supplies only deltaUp.
    if (sigma == &el.sigma) {
      g.delta = slice(iDelta);
      g.gamma = slice(iGamma);
    } else {
      g.deltaUp = slice(iDelta);
    }
  }
  return g;
}

GridGreeks americanGreeks(const Engine& engine, const OptionColumns& el) {
  // An optional export, so the pointer can be null.
  const auto fn = engine.exports().greeksAmericanAlo;
  if (fn == nullptr) {
    Engine::missing("tn_greeks_american_alo", "the exposure grid of American contracts", Family::American);
  }
  const std::size_t n = el.size();
  std::vector<double> up(el.sigma);
  for (double& s : up) s += 0.01;
  GridGreeks g;
  g.delta.resize(n);
  g.gamma.resize(n);
  g.deltaUp.resize(n);
  std::vector<double> out(9 * n);
  const std::vector<double>* sigmas[2] = {&el.sigma, &up};
  for (const std::vector<double>* sigma : sigmas) {
    const int32_t st = fn(static_cast<int64_t>(n), el.S.data(), el.K.data(), el.T.data(), el.r.data(),
                          el.q.data(), sigma->data(), el.call.data(), 0, out.data());
    if (st < 0) engine.fail(st);
    for (std::size_t e = 0; e < n; ++e) {
      if (sigma == &el.sigma) {
        // Here the nine values of one contract lie together, unlike the European blocks: contract
        // 2 has delta at 19 and gamma at 20.
        g.delta[e] = out[e * 9 + 1];
        g.gamma[e] = out[e * 9 + 2];
      } else {
        g.deltaUp[e] = out[e * 9 + 1];
      }
    }
  }
  return g;
}

}  // namespace

GridResult gridNative(const Engine& engine, const GridSpec& spec) {
  const GridPlan plan = planGrid(spec);
  GridGreeks eu, am;
  // An empty group is skipped, so a grid without American contracts works on a library lacking the
  // American export. Its empty Greeks are never indexed.
  if (!plan.european.S.empty()) eu = europeanGreeks(engine, plan.european);
  if (!plan.american.S.empty()) am = americanGreeks(engine, plan.american);
  return aggregateGrid(spec, plan, eu, am);
}

}  // namespace tn
