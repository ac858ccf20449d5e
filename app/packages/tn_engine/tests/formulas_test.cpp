// The closed-form wrappers: the American flag per row, the floors of T and σ, the probability convention.
#include "tn_engine/formulas.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tn_core/closed_form.h"
#include "tn_engine/engine_error.h"

namespace tn {
namespace {

TEST(Formulas, RowFlagsAndFloors) {
  OptionColumns c{{100, 100, 100, 100, 100},
                  {110, 110, 95, 100, 100},
                  {0.5, 0.5, 0.0, 0.25, 1.0},
                  {0.05, 0.05, 0.03, 0.02, 0.02},
                  {0.0, 0.0, 0.01, 0.0, 0.0},
                  {0.3, 0.3, 0.2, 0.0, 0.25},
                  {0, 0, 1, 1, 0}};
  const std::vector<int32_t> american{1, 0, 0, 1, 0};
  const std::vector<double> v = formulas::formulaValues(c, american);
  EXPECT_DOUBLE_EQ(v[0], crrAmerican(false, 100, 110, 0.5, 0.05, 0.0, 0.3, 120));
  EXPECT_DOUBLE_EQ(v[1], bsmPrice(false, 100, 110, 0.5, 0.05, 0.0, 0.3));
  EXPECT_GT(v[0], v[1]);  // early exercise is worth something for a put
  // T = 0 and σ = 0 are floored at 1e-9: intrinsic values.
  EXPECT_NEAR(v[2], 5.0, 1e-6);
  EXPECT_DOUBLE_EQ(v[3], crrAmerican(true, 100, 100, 0.25, 0.02, 0.0, 1e-9, 120));
  EXPECT_DOUBLE_EQ(v[2], bsmPrice(true, 100, 95, 1e-9, 0.03, 0.01, 0.2));

  const std::vector<double> p = formulas::formulaProbItm(c);
  EXPECT_DOUBLE_EQ(p[0], bsmProbItm(false, 100, 110, 0.5, 0.05, 0.0, 0.3));
  EXPECT_EQ(p[2], 1.0);  // a call 5 in the money at expiry
  EXPECT_NEAR(p[0] + bsmProbItm(true, 100, 110, 0.5, 0.05, 0.0, 0.3), 1.0, 1e-15);

  const formulas::DeltaGamma dg = formulas::formulaDeltaGamma(c);
  EXPECT_DOUBLE_EQ(dg.delta[4], bsmDelta(false, 100, 100, 1.0, 0.02, 0.0, 0.25));
  EXPECT_DOUBLE_EQ(dg.gamma[4], bsmGamma(100, 100, 1.0, 0.02, 0.0, 0.25));

  c.q.pop_back();
  EXPECT_THROW(formulas::formulaValues(c, american), EngineException);
  EXPECT_THROW(formulas::formulaProbItm(c), EngineException);
}

}  // namespace
}  // namespace tn
