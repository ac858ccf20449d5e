// The console pages' own display controls: painted plain-text lines, job status chips, identifiers with a
// copy button, placeholders, status rows and the demo banner. Server text is always drawn as plain text.
#pragma once

#include <QWidget>
#include <optional>

#include "tn_core/console_records.h"
#include "tn_design_system/tokens.h"

class TnBadge;
class TnCopyButton;

namespace tn::console {

TnTone toTnTone(int tone);  // from console::Tone

// One line of plain painted text in a style, cut with "…"; the accessible name holds the whole text.
class TextLine : public QWidget {
 public:
  TextLine(QString text, TnStyleFn style, QWidget* parent = nullptr);
  const QString& text() const { return text_; }
  void setText(QString text);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  TnStyleFn style_;
  // Measuring and cutting a text shapes it: both are kept for the text, font and width they were made for.
  mutable QFont measuredFont_;
  mutable int measuredWidth_ = -1;
  QFont elidedFont_;
  int elidedFor_ = -1;
  QString elided_;
};

class StatusChip : public QWidget {
 public:
  explicit StatusChip(const Job& job, Time now, QWidget* parent = nullptr);
  // Shows another job's state (a table reusing its cells).
  void setJob(const Job& job, Time now);

 private:
  TnBadge* badge_;
  TextLine* detail_;
};

class IdCell : public QWidget {
 public:
  IdCell(QString id, std::optional<QString> label = {}, bool accent = false,
         QString copyTip = QStringLiteral("Copy"), QWidget* parent = nullptr);
  // Shows and copies another id (a table reusing its cells).
  void setId(QString id, std::optional<QString> label = {});

 private:
  TextLine* text_;
  TnCopyButton* copy_;
};

class Dash : public TextLine {
 public:
  explicit Dash(QString text, QWidget* parent = nullptr);
};

class ModuleCell : public QWidget {
 public:
  explicit ModuleCell(const Job& job, QWidget* parent = nullptr);
};

class StatusRow : public QWidget {
 public:
  struct Props {
    TnTone tone = TnTone::neutral;
    QString title, detail, value;
    bool last = false, monoTitle = false, monoDetail = false, monoValue = false;
  };
  explicit StatusRow(Props props, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool last_;
};

class DemoBanner : public QWidget {
 public:
  explicit DemoBanner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

class EmptyJobs : public QWidget {
 public:
  explicit EmptyJobs(QWidget* parent = nullptr);
};

}  // namespace tn::console
