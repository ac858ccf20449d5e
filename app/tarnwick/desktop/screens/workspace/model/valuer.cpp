#include "valuer.h"

#include "tn_engine/engine.h"
#include "tn_engine/formulas.h"

namespace tn::workspace {

namespace {

// The valuer's calls come from the interface thread: while a book job holds the engine's pool they run
// their blocks on this thread instead of queueing behind the job (the values are the same either way).
// A library without the switch waits as before.
class NativeValuer final : public Valuer {
 public:
  explicit NativeValuer(const Engine& e)
      : e_(e), setWait_(reinterpret_cast<int32_t (*)(int32_t)>(e.symbol("tn_set_pool_wait"))) {}
  std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) override {
    NoWait guard(setWait_);
    return e_.values(in, american);
  }
  std::vector<double> probItm(const OptionColumns& in) override {
    NoWait guard(setWait_);
    return e_.probItm(in);
  }
  const void* identity() const override { return &e_; }

 private:
  struct NoWait {
    explicit NoWait(int32_t (*set)(int32_t)) : set_(set) {
      if (set_ != nullptr) set_(0);
    }
    ~NoWait() {
      if (set_ != nullptr) set_(1);
    }
    int32_t (*set_)(int32_t);
  };
  const Engine& e_;
  int32_t (*setWait_)(int32_t);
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
