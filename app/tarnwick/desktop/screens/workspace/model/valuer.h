// How the workspace values contracts synchronously: the native library of the local engine, or the closed
// forms otherwise (the hosted engine is never asked for these numbers).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tn_engine/records.h"

namespace tn {
class Engine;
}

namespace tn::workspace {

class Valuer {
 public:
  virtual ~Valuer() = default;
  virtual std::vector<double> values(const OptionColumns& in, const std::vector<int32_t>& american) = 0;
  virtual std::vector<double> probItm(const OptionColumns& in) = 0;
  virtual const void* identity() const = 0;  // part of cache keys
};

// The engine must outlive the valuer.
std::unique_ptr<Valuer> nativeValuer(const Engine& engine);
std::unique_ptr<Valuer> formulaValuer();

}  // namespace tn::workspace
