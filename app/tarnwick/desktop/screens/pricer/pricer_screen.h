// The option pricer (desk route "desk-pricer"): one contract priced at a volatility or at the implied
// volatility of a market price, or a pasted CSV batch priced in at most two engine calls, exported.
// Results carry the sequence number of their calculation; only the latest started is applied.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop/screens/pricer/pricer_batch.h"
#include "tn_engine/tn_engine.h"

class QVBoxLayout;

namespace tn::desk {

class PricerScreen : public QWidget {
 public:
  explicit PricerScreen(QWidget* parent = nullptr);
  void rebuild();

  void setEngine(TnEngine* engine) { engineOverride_ = engine; }  // nullptr: the desk engine
  void setField(const std::string& key, const QString& text) {
    fields_[key] = text;
    rebuild();
  }
  void setCall(bool call) {
    call_ = call;
    rebuild();
  }
  void setAmerican(bool american) {
    american_ = american;
    rebuild();
  }
  void setSolve(bool solve) {
    solve_ = solve;
    rebuild();
  }
  void setBatchMode(bool batch) {
    batchMode_ = batch;
    rebuild();
  }
  void setBatchText(const QString& text) { batchText_ = text; }
  void price();
  void priceBatch();
  void exportBatch();

  struct Result {
    std::vector<std::pair<std::string, double>> values;  // engine order, "price" among them
    double vol = 0;
    bool call = true, american = false;  // what it was computed for
  };
  const std::optional<Result>& result() const { return result_; }
  const std::optional<PricerBatch::Table>& batch() const { return batch_; }
  const QString& error() const { return error_; }
  QString resultSubtitle() const;

 private:
  TnEngine* engine();
  QWidget* single();
  QWidget* batchCard();

  TnEngine* engineOverride_ = nullptr;
  std::map<std::string, QString> fields_{{"S", "100"},  {"K", "100"},      {"T", "0.25"},    {"r", "0.04"},
                                         {"q", "0.01"}, {"sigma", "0.22"}, {"price", "4.80"}};
  bool call_ = true, american_ = false, solve_ = false, batchMode_ = false;
  QString batchText_ = QString::fromUtf8(kPricerSample);
  std::optional<Result> result_;
  std::optional<PricerBatch::Table> batch_;
  std::size_t inputColumns_ = 0;  // of batch_'s header: the pasted columns, before the engine's names
  QString error_;
  std::int64_t elapsedUs_ = 0;
  std::uint64_t sequence_ = 0;  // of the latest calculation started
  // What calculation seq does when it fails while it is the latest: the error shown instead of shown's
  // values.
  template <class Shown>
  auto failureOf(std::uint64_t seq, std::optional<Shown>& shown);

  QVBoxLayout* layout_ = nullptr;
  QWidget* body_ = nullptr;
};

}  // namespace tn::desk
