/*
 * Turns an option structure and a row of spots into engine requests, then sums the answers into
 * one curve per Greek and draws each as a chart. setInput compares a text key of the input with
 * the last one and asks the engine only when it differs; either way it rebuilds the body from the
 * state held. Answers arrive later and carry the key they were asked under, so one that no longer
 * matches is dropped. The row order laid down when the requests are built is the order the summing
 * relies on.
 */
#include "greek_profile.h"

#include <QFuture>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "chain_model.h"
#include "tn_api/context_future.h"
#include "tn_charts/plot_view.h"
#include "tn_charts_finance/options_charts.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/note.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/tn_engine.h"

namespace tn::workspace {

namespace {

// to_chars without a precision writes the shortest text that reads back as the same double, so two
// different values can't produce the same key part. 64 bytes are more than any double needs in
// this form.
std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A missing series, a short one or a non-finite entry all give 0.2, so a leg without an implied
// volatility still gets its rows.
double ivAt(const Dataset& d, std::size_t i) {
  const auto* iv = d.seriesOf("iv");
  const double v = iv != nullptr && i < iv->size() ? (*iv)[i] : kNaN;
  return std::isfinite(v) ? v : 0.2;
}

const std::pair<const char*, const char*> kLabels[] = {{"delta", "Δ"}, {"gamma", "Γ"}, {"vega", "ν/pt"}, {"theta", "Θ/day"}};

}  // namespace

// The dataset must not be null. Legs 12 (+1) and 15 (-2) with t 0 and volShift 0.01 begin the key
// "12:1,15:-2/0/0.01". The marker is left out because only the drawing uses it: moving it redraws
// the charts without asking the engine.
std::string profileKey(const GreekProfileInput& in) {
  std::string k;
  for (std::size_t i = 0; i < in.legs.size(); ++i)
    k += (i ? "," : "") + std::to_string(in.legs[i].index) + ":" + std::to_string(in.legs[i].qty);
  k += "/" + shortest(in.t) + "/" + shortest(in.volShift);
  if (!in.spots.empty()) k += "/" + shortest(in.spots.front()) + "/" + shortest(in.spots.back());
  // The data set's identity, so a new book run or a refresh asks again.
  const Dataset& d = *in.dataset;
  k += "/" + d.name() + "/" + std::to_string(d.loadTime().time_since_epoch().count()) + "/" +
       std::to_string(d.quotesVersion()) + "/" + std::to_string(d.seriesVersion());
  return k;
}

// The engine takes one exercise style per call, so legs are split, American first, and
// legPositions remembers where each came from. With 3 spots, legs 0 and 2 American and leg 1
// European, the first request has 6 rows and positions {0, 2}, the second 3 rows and {1}. Legs
// without a usable quote add no rows, and a style without legs makes no request.
std::vector<ProfileRequest> profileRequests(const GreekProfileInput& in) {
  std::vector<ProfileRequest> out;
  for (bool american : {true, false}) {
    ProfileRequest r;
    r.american = american;
    for (std::size_t p = 0; p < in.legs.size(); ++p) {
      const Quote* q = legQuote(*in.dataset, in.legs[p]);
      if (q == nullptr || !usable(*q) || q->american != american) continue;
      r.legPositions.push_back(p);
      for (double s : in.spots) {
        r.rows.S.push_back(s);
        r.rows.K.push_back(q->strike);
        // Keeps the time to expiry above zero when t reaches or passes a leg's expiry.
        r.rows.T.push_back(std::max(q->T - in.t, 1e-6));
        r.rows.r.push_back(q->r);
        r.rows.q.push_back(q->q);
        // The floor guards against a large downward shift: 0.2 with a shift of -0.25 would be
        // -0.05 and becomes 0.01.
        r.rows.sigma.push_back(std::max(0.01, ivAt(*in.dataset, in.legs[p].index) + in.volShift));
        r.rows.call.push_back(q->call ? 1 : 0);
      }
    }
    if (!r.legPositions.empty()) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::pair<std::string, std::vector<double>>> profilesOf(const GreekProfileInput& in,
                                                                    const std::vector<ProfileRequest>& reqs,
                                                                    const std::vector<NamedSeries>& answers) {
  std::vector<std::pair<std::string, std::vector<double>>> out;
  const std::size_t n = in.spots.size();
  for (const auto& [name, label] : kLabels) {
    bool everywhere = true;
    for (const NamedSeries& a : answers)
      if (a.find(name) == nullptr) everywhere = false;
    // A Greek that one answer lacks is dropped whole, since a sum without that request's legs
    // would look like a full total. This test also makes the dereference of find below valid.
    if (!everywhere || answers.empty()) continue;
    std::vector<double> sum(n, 0.0);
    for (std::size_t r = 0; r < reqs.size() && r < answers.size(); ++r) {
      const std::vector<double>& v = *answers[r].find(name);
      for (std::size_t k = 0; k < reqs[r].legPositions.size(); ++k) {
        const int32_t qty = in.legs[reqs[r].legPositions[k]].qty;
        for (std::size_t j = 0; j < n; ++j) {
          // Undoes the leg-major order of profileRequests: with 3 spots, row 4 is the request's
          // second leg at the second spot. A row beyond the answer's end counts as NaN, which
          // turns that spot's sum into NaN instead of a partial total. A quantity of -2 with a
          // theta of -36.5 adds -2 × 100 × -0.1 = 20.
          const std::size_t row = k * n + j;
          sum[j] += qty * 100.0 * greekUnit(name, row < v.size() ? v[row] : kNaN);
        }
      }
    }
    out.push_back({label, std::move(sum)});
  }
  return out;
}

GreekProfileView::GreekProfileView(TnEngine* engine, QWidget* parent) : QWidget(parent), engine_(engine) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
}

void GreekProfileView::setInput(GreekProfileInput in) {
  in_ = std::move(in);
  const std::string key = profileKey(in_);
  if (key != key_) {
    key_ = key;
    run(key);
  }
  show();
}

void GreekProfileView::run(const std::string& key) {
  if (engine_ == nullptr) {
    error_ = "The desk engine has not started.";
    return;
  }
  const auto reqs = profileRequests(in_);
  if (reqs.empty()) {
    error_ = "The structure has no leg in the open data.";
    return;
  }
  auto answers = std::make_shared<std::vector<NamedSeries>>(reqs.size());
  auto left = std::make_shared<std::size_t>(reqs.size());
  auto failed = std::make_shared<bool>(false);
  // The answers must be summed with the legs and spots they were asked for, and in_ may have been
  // replaced by the time they arrive.
  const GreekProfileInput in = in_;
  QPointer<GreekProfileView> self(this);
  for (std::size_t r = 0; r < reqs.size(); ++r) {
    QFuture<NamedSeries> f;
    try {
      f = engine_->greeks(reqs[r].rows, reqs[r].american);
    } catch (const std::exception& e) {
      error_ = e.what();
      return;
    }
    // The requests of one run share answers, left and failed through shared pointers. The first
    // failure sets failed, and the run's later answers are then ignored.
    f | tn::then(this, [self, key, r, answers, left, failed, reqs, in](QFuture<NamedSeries> done) {
      if (!self || *failed) return;
      try {
        (*answers)[r] = done.result();
      } catch (const std::exception& e) {
        *failed = true;
        // An answer for an older structure is dropped, failure or not.
        if (self->key_ == key) {
          self->error_ = e.what();
          self->show();
        }
        return;
      }
      // The count drops before the key is compared, and only the answer that brings it to zero
      // merges them all, so the order of arrival doesn't matter.
      if (--*left > 0 || self->key_ != key) return;
      self->profiles_ = profilesOf(in, reqs, *answers);
      self->error_.reset();
      self->show();
    }) | tn::onFailed(this, [] {});
  }
}

void GreekProfileView::show() {
  // Deleting the body also deletes the charts inside it, so the raw pointers in charts_ must be
  // cleared along with it.
  delete body_;
  charts_.clear();
  body_ = new QWidget;
  auto* l = new QVBoxLayout(body_);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  // An error takes precedence over profiles that may still be held from an earlier run; the
  // spinner shows only when there is neither.
  if (error_) {
    body_->setMinimumHeight(220);
    l->addWidget(new TnNote({.text = QString::fromStdString(*error_), .tone = TnTone::bad}));
    l->addStretch(1);
  } else if (!profiles_) {
    body_->setMinimumHeight(220);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(new TnSpinner({.size = 16}));
    row->addStretch(1);
    l->addStretch(1);
    l->addLayout(row);
    l->addStretch(1);
  } else {
    int i = 0;
    for (const auto& [label, values] : *profiles_) {
      auto props = greekProfileChart(this, i++, {{"Σ " + QString::fromStdString(label), values}}, in_.spots, in_.marker);
      auto* v = new TnPlotView(std::move(props));
      charts_.push_back(v);
      l->addWidget(v);
    }
  }
  layout()->addWidget(body_);
}

}  // namespace tn::workspace
