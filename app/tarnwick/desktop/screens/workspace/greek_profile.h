// The "Greeks by spot" view: the structure's Δ, Γ, ν and Θ across spots, each summed over the legs, with the
// Greeks of every row from the desk's engine. It waits for the engine, so it keeps its own state.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "legs.h"
#include "tn_engine/records.h"

class TnPlotView;

namespace tn {
class TnEngine;
}

namespace tn::workspace {

struct GreekProfileInput {
  std::shared_ptr<const Dataset> dataset;
  std::vector<Leg> legs;
  std::vector<double> spots;
  double t = 0, volShift = 0, marker = 0;
};

// The request rows of one exercise style, leg-major, and where they go back in the merged order.
struct ProfileRequest {
  OptionColumns rows;
  bool american = false;
  std::vector<std::size_t> legPositions;  // positions in the structure of the legs in this request
};
std::vector<ProfileRequest> profileRequests(const GreekProfileInput& in);
// Σ qty × 100 × unit(name, value) per spot for "delta", "gamma", "vega", "theta" (labels "Δ", "Γ", "ν/pt",
// "Θ/day"); a name missing from any answer is skipped.
std::vector<std::pair<std::string, std::vector<double>>> profilesOf(const GreekProfileInput& in,
                                                                    const std::vector<ProfileRequest>& requests,
                                                                    const std::vector<NamedSeries>& answers);
std::string profileKey(const GreekProfileInput& in);

class GreekProfileView : public QWidget {
 public:
  GreekProfileView(TnEngine* engine, QWidget* parent = nullptr);
  void setInput(GreekProfileInput in);
  const std::optional<std::string>& errorText() const { return error_; }
  std::size_t chartCount() const { return charts_.size(); }

 private:
  void run(const std::string& key);
  void show();
  TnEngine* engine_;
  GreekProfileInput in_;
  std::optional<std::string> key_, error_;
  std::optional<std::vector<std::pair<std::string, std::vector<double>>>> profiles_;
  std::vector<TnPlotView*> charts_;
  QWidget* body_ = nullptr;
};

}  // namespace tn::workspace
