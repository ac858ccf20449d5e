#include "valuer.h"

#include "tn_engine/src/engine.h"
#include "tn_engine/src/formulas.h"

namespace tn::workspace {

namespace {

class NativeValuer final : public Valuer {
 public:
  explicit NativeValuer(const Engine& e) : e_(e) {}
  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) override {
    return e_.values(in, american);
  }
  std::vector<double> probItm(const OptionColumns& in) override { return e_.probItm(in); }
  const void* identity() const override { return &e_; }

 private:
  const Engine& e_;
};

class FormulaValuer final : public Valuer {
 public:
  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) override {
    return formulas::formulaValues(in, american);
  }
  std::vector<double> probItm(const OptionColumns& in) override { return formulas::formulaProbItm(in); }
  const void* identity() const override {
    static const char tag = 0;
    return &tag;
  }
};

}  // namespace

std::unique_ptr<Valuer> nativeValuer(const Engine& engine) { return std::make_unique<NativeValuer>(engine); }
std::unique_ptr<Valuer> formulaValuer() { return std::make_unique<FormulaValuer>(); }

}  // namespace tn::workspace
