// The exposure grid: per spot and hours-before-close cell, the dealer exposures of a set of contracts.
// Both engines build the same plan, evaluate delta and gamma their own way and aggregate alike.
#pragma once

#include <cstddef>
#include <vector>

#include "tn_engine/engine.h"

namespace tn {

struct GridPlan {
  struct Contract {
    std::size_t quote;  // index into GridSpec::quotes
    double position;    // signed contracts
    double sigma;       // σ' = clamp(σ + shift, 0.01, 5)
    bool american;
    std::size_t local;  // index among the contracts of its style
  };
  std::vector<Contract> contracts;  // in quote order
  std::size_t rows = 0, cols = 0;
  // One element per (row i, spot j, contract c of the style) at index (i·cols + j)·count + c, at σ'.
  OptionColumns european, american;
  std::size_t europeanCount = 0, americanCount = 0;
};

// Delta and gamma at σ', and delta at σ' + 0.01, per element of one style.
struct GridGreeks {
  std::vector<double> delta, gamma, deltaUp;
};

// Skips contracts with a non-finite or non-positive σ, a zero position or inputs that are not finite.
// Throws EngineException(-2) for lists of unequal length or an unknown positioning code.
GridPlan planGrid(const GridSpec& spec);
GridResult aggregateGrid(const GridSpec& spec, const GridPlan& plan, const GridGreeks& european,
                         const GridGreeks& american);

// The grid on the native engine: one native call per style and σ.
GridResult gridNative(const Engine& engine, const GridSpec& spec);

// T of a row: clamp(T − (hoursToClose − hours) / 8760, 9.512937595129377e-6, 100).
double gridTime(double T, double hoursToClose, double hours);

}  // namespace tn
