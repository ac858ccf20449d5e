/*
 * Shows one request tab at a time as a page with a header, a tab strip when there is a choice, and
 * a bench. The constructor creates the page shell once; showBench then fills it from the selected
 * index. A click on the strip is queued to selectTab, which moves the index and calls showBench
 * again.
 */
#include "screens/console/workbench/workbench_page.h"

#include <QVBoxLayout>

#include "screens/console/workbench/bench.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/segmented.h"

namespace tn::console {

WorkbenchPage::WorkbenchPage(app::AppController& app, QString title, QString description, std::vector<BenchTab> tabs,
                             QWidget* parent)
    : QWidget(parent), app_(app), title_(std::move(title)), description_(std::move(description)), tabs_(std::move(tabs)) {
  setObjectName(QStringLiteral("tnWorkbench"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  page_ = new TnPage(std::vector<QWidget*>{});
  l->addWidget(page_);
  // Needs at least one tab: the bench is taken from index 0 without a check for an empty list.
  showBench();
}

void WorkbenchPage::selectTab(const std::string& id) {
  // An unknown id, or the id of the tab already shown, matches nothing here, so the current bench
  // stays as it is.
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].id == id && i != selected_) {
      selected_ = i;
      showBench();
    }
}

void WorkbenchPage::showBench() {
  auto* header = new TnPageHeader({.title = title_, .eyebrow = QStringLiteral("Module"), .description = description_});
  header->setAccessibleName(title_);
  header->setAccessibleDescription(description_);
  std::vector<QWidget*> children = {header};
  if (tabs_.size() >= 2) {
    std::vector<std::pair<std::string, QString>> strip;
    for (const BenchTab& t : tabs_) strip.emplace_back(t.id, QString::fromStdString(t.label));
    // The captions are copied out before strip is moved into the tabs below.
    QStringList labels;
    for (const auto& [id, label] : strip) labels << label;
    auto* tabs = new TnTabs<std::string>({.tabs = std::move(strip),
                                                .value = tabs_[selected_].id,
                                                .onChanged = [this](const std::string& id) {
                                                  // The strip is rebuilt with the page; leave its handler first.
                                                  QMetaObject::invokeMethod(this, [this, id] { selectTab(id); },
                                                                            Qt::QueuedConnection);
                                                }});
    // Each tab is named by its caption, for assistive tools and the scripted shots.
    int i = 0;
    // Captions are paired with hover widgets by position, so this relies on the strip creating
    // them in tab order.
    for (QWidget* w : tabs->findChildren<QWidget*>())
      if (dynamic_cast<TnHover*>(w) && i < labels.size()) w->setAccessibleName(labels[i++]);
    children.push_back(tabs);
    auto* gap = new QWidget;
    gap->setFixedHeight(12);
    children.push_back(gap);
  }
  // A tab change makes a new bench, so a pointer taken earlier from bench() no longer names the
  // one shown.
  bench_ = new Bench(app_, tabs_[selected_]);
  children.push_back(bench_);
  page_->setChildren(children);
}

}  // namespace tn::console
