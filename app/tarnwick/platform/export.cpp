/*
 * Turns a dataset or a ready table into a file that the user saves. For a dataset, exportRows has
 * ExportRowsLayout lay out the columns and cells, then hands the copied table to exportTable,
 * where callers with their own table start. exportTable cleans the stem, settles the kinds and
 * opens the chooser; the pick leads to exportTableAs, which encodes in memory and passes the bytes
 * to saveBytes. Chooser and save both finish later, so callbacks own what they need and hold the
 * widget through a QPointer. Header, kinds and row cells are matched by column position.
 */
#include "platform/export.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <stdexcept>

#include "desktop/app/desk_kit.h"
#include "platform/files.h"
#include "tn_api/context_future.h"
#include "tn_data/csv.h"
#include "tn_data/xlsx/xlsx.h"
#include "tn_design_system/button.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

namespace {

bool stemChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '=' || c == '-';
}

// Time becomes ISO text; any other alternative of PqIn must convert to CellValue as it is, or this
// stops compiling. The return type is spelled out because std::visit needs the same one for every
// alternative.
CellValue csvCell(const PqIn& v) {
  return std::visit(
      [](const auto& x) -> CellValue {
        using X = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<X, Time>)
          return isoUtc(x, 6);
        else
          return x;
      },
      v);
}

const char* extensionOf(ExportFormat f) {
  return f == ExportFormat::xlsx ? "xlsx" : f == ExportFormat::csv ? "csv" : "parquet";
}
QString mimeOf(ExportFormat f) {
  return f == ExportFormat::xlsx ? QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet")
         : f == ExportFormat::csv ? QStringLiteral("text/csv")
                                  : QStringLiteral("application/vnd.apache.parquet");
}

// The "Export as" chooser on the overlay; done gets the format, or nothing when dismissed.
void chooseFormat(QWidget* context, std::function<void(ExportFormat)> done) {
  TnOverlay* ov = TnOverlay::find(context);
  // With no overlay to show the card on, done is not called, just as when the chooser is
  // dismissed.
  if (ov == nullptr) return;
  // addBarrier needs close before the barrier exists, so close reaches it through this shared
  // pointer, filled in afterwards. Once the barrier is deleted the QPointer reads null and a
  // further close does nothing.
  auto holder = std::make_shared<QPointer<QWidget>>();
  auto close = [holder] {
    // Deferred because close also runs from the click handlers of buttons inside the barrier;
    // deleting at once would destroy a button during its own click.
    if (*holder) (*holder)->deleteLater();
  };
  QWidget* barrier = ov->addBarrier(TnTokens::of(context).scrim, true, close);
  *holder = barrier;
  auto* card = new TnOverlayCard(barrier);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(18, 16, 18, 16);
  l->setSpacing(10);
  l->addWidget(new tn::desk::Label(QStringLiteral("Export as"), [](const TnTokens& k) { return k.h2(); }));
  const std::pair<ExportFormat, QString> choices[] = {{ExportFormat::xlsx, QStringLiteral("Excel workbook (.xlsx)")},
                                                      {ExportFormat::csv, QStringLiteral("CSV (.csv)")},
                                                      {ExportFormat::parquet, QStringLiteral("Parquet (.parquet)")}};
  for (const auto& [f, label] : choices) {
    // The barrier is only scheduled for deletion by close(), so the handler and the done it
    // captured still exist for the call after it. Each handler keeps its own copy of the format.
    auto* b = new TnButton({.label = label, .onPressed = [close, done, f = f] {
                              close();
                              done(f);
                            },
                            .expand = true});
    b->setAccessibleName(label);
    l->addWidget(b);
  }
  auto* cancel = new TnButton({.label = QStringLiteral("Cancel"), .onPressed = close, .kind = TnButtonKind::ghost});
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  l->addWidget(cancel, 0, Qt::AlignRight);
  card->setFixedWidth(300);
  // The card needs its final height before it can be placed below.
  card->adjustSize();
  const QRect area = ov->layerRect();
  // Centred across, with a third of the spare height above and at least 24 pixels. A 300 by 220
  // card in a 900 by 700 area goes to (300, 160); in an area 250 high, 30 / 3 = 10 is raised to
  // 24.
  card->move((area.width() - card->width()) / 2, std::max(24, (area.height() - card->height()) / 3));
  card->show();
}

}  // namespace

std::string cleanStem(std::string_view stem) {
  std::string out;
  // True while the last character written stands for a run of replaced ones. A "-" from the input
  // is kept and ends the run, so "a b//c" gives "a-b-c" but "a -b" gives "a--b". A multi-byte
  // UTF-8 character also comes out as a single "-", and an empty stem stays empty.
  bool run = false;
  for (char c : stem) {
    if (stemChar(c)) {
      out.push_back(c);
      run = false;
    } else if (!run) {
      out.push_back('-');
      run = true;
    }
  }
  return out;
}

std::vector<std::string> exportKinds(const std::vector<std::string>& header,
                                     const std::vector<std::vector<PqIn>>& rows) {
  std::vector<std::string> kinds;
  for (std::size_t c = 0; c < header.size(); ++c) {
    bool text = false, allIso = true;
    for (const auto& row : rows) {
      // Rows may be shorter than the header; a missing cell has no say in the column's kind.
      if (c >= row.size()) continue;
      if (const auto* s = std::get_if<std::string>(&row[c])) {
        text = true;
        // An empty text still makes this a text column but does not stop it from being a time
        // column, so "ts" with "" and ISO times stays "ts". One other text turns it into "string".
        if (!s->empty() && !parseIso(*s)) allIso = false;
      }
    }
    const bool timeHeader = header[c] == "ts" || header[c] == "time";
    // Without a text the header name does not matter: a "ts" column holding numbers, or a table
    // with no rows, gives "double".
    kinds.push_back(!text ? "double" : (timeHeader && allIso) ? "ts" : "string");
  }
  return kinds;
}

// The kinds matter to the Parquet and Excel writers and are ignored for CSV; the stem goes to the
// Excel writer alone.
std::vector<std::uint8_t> exportBytes(ExportFormat format, const std::string& stem,
                                      const std::vector<std::string>& header,
                                      const std::vector<std::vector<PqIn>>& rows,
                                      const std::vector<std::string>& kinds) {
  switch (format) {
    case ExportFormat::csv: {
      std::vector<std::vector<CellValue>> cells;
      cells.reserve(rows.size());
      for (const auto& row : rows) {
        std::vector<CellValue> r;
        for (const PqIn& v : row) r.push_back(csvCell(v));
        cells.push_back(std::move(r));
      }
      const std::string text = writeCsv(header, cells);
      return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    case ExportFormat::parquet:
      return writeParquet(header, kinds, rows);
    case ExportFormat::xlsx:
      return writeXlsx(header, rows, stem, &kinds);
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// Uses the stem as given, since exportTable has already cleaned it. Encoding runs here on the
// calling thread, before the save dialog, so a table that cannot be encoded ends in a toast and no
// dialog opens.
void exportTableAs(QWidget* context, ExportFormat format, std::string stem, std::vector<std::string> header,
                   std::vector<std::vector<PqIn>> rows, std::vector<std::string> kinds) {
  std::vector<std::uint8_t> bytes;
  try {
    bytes = exportBytes(format, stem, header, rows, kinds);
  } catch (const std::exception& e) {
    tnToast(context, QString::fromUtf8(e.what()), TnTone::bad);
    return;
  }
  // The widget may be gone by the time the user has chosen a path and the file is written, so the
  // callback checks this pointer before each toast.
  QPointer<QWidget> ctx(context);
  const std::size_t n = rows.size();
  // QByteArray copies the buffer; bytes itself ends with this function, while the write happens
  // later. A stem "iv" saved as CSV is offered as "iv.csv".
  saveBytes(context, QString::fromStdString(stem + "." + extensionOf(format)),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
            mimeOf(format)) |
      tn::then(context, [ctx, n](QFuture<std::optional<QString>> done) {
        std::optional<QString> path;
        try {
          // Rethrows what the save failed with; a cancelled dialog gives an empty path instead and
          // ends without a toast.
          path = done.result();
        } catch (const std::exception& e) {
          if (ctx) tnToast(ctx, QString::fromUtf8(e.what()), TnTone::bad);
          return;
        }
        if (path && ctx)
          tnToast(ctx, QStringLiteral("Saved %1 rows to %2").arg(static_cast<qulonglong>(n)).arg(*path),
                  TnTone::neutral, 4000);
      });
}

void exportTable(QWidget* context, std::string stem, std::vector<std::string> header,
                 std::vector<std::vector<PqIn>> rows, std::optional<std::vector<std::string>> kinds) {
  std::string clean = cleanStem(stem);
  // Has to come before header and rows are moved away below.
  std::vector<std::string> k = kinds ? *kinds : exportKinds(header, rows);
  QPointer<QWidget> ctx(context);
  // The callback is copied into the handler of every format button; sharing one tuple keeps those
  // copies from each duplicating the whole table.
  auto shared = std::make_shared<std::tuple<std::string, std::vector<std::string>, std::vector<std::vector<PqIn>>,
                                            std::vector<std::string>>>(std::move(clean), std::move(header),
                                                                       std::move(rows), std::move(k));
  chooseFormat(context, [ctx, shared](ExportFormat f) {
    if (!ctx) return;
    // These names refer into the shared tuple, so exportTableAs receives copies and the tuple
    // stays intact.
    auto& [s, h, r, kk] = *shared;
    exportTableAs(ctx, f, s, h, r, kk);
  });
}

ExportRowsLayout::ExportRowsLayout(const Dataset& ds, const std::vector<std::string>& keys,
                                   const std::map<std::string, std::map<std::size_t, double>>* extra)
    : dataset_(ds), iv_(ds.seriesOf("iv")) {
  header_ = {"underlying", "expiry", "contract", "strike", "right", "style", "S",
             "T",          "r",      "q",        "bid",    "ask",   "price", "iv"};
  // The search covers the fixed names and the keys already added, so keys "iv", "delta", "delta"
  // add a single column, "delta", at index 14.
  for (const std::string& k : keys)
    if (std::find(header_.begin(), header_.end(), k) == header_.end()) {
      header_.push_back(k);
      further_.push_back(k);
    }
  kinds_.assign(6, "string");
  kinds_.resize(header_.size(), "double");
  // Looked up once: a cell is read for every row of every column.
  for (const std::string& k : further_) {
    // extraOf_ and seriesOf_ grow in step with further_, one entry per key. Extra values win over
    // the dataset's series of the same name, and the stored pointers lead into the caller's map,
    // which must outlive this layout.
    extraOf_.push_back(extra != nullptr && extra->count(k) != 0 ? &extra->at(k) : nullptr);
    seriesOf_.push_back(extraOf_.back() == nullptr ? ds.seriesOf(k) : nullptr);
  }
}

// The case numbers are positions in header_ as the constructor fills it, so the two must change
// together. Values that are absent come back as a default PqIn.
PqIn ExportRowsLayout::cell(std::size_t i, std::size_t column) const {
  const auto& quotes = dataset_.quotes();
  if (i >= quotes.size())
    throw std::out_of_range("The export asked for row " + std::to_string(i) +
                            ", which this dataset does not have.");
  const Quote& q = quotes[i];
  const auto opt = [](const std::optional<double>& v) -> PqIn { return v ? PqIn(*v) : PqIn(); };
  switch (column) {
    case 0:
      return PqIn(std::in_place_type<std::string>, q.underlying);
    case 1:
      return PqIn(std::in_place_type<std::string>, q.expiry);
    case 2:
      return PqIn(std::in_place_type<std::string>, q.contract.value_or(""));
    case 3:
      return q.strike;
    case 4:
      return PqIn(std::in_place_type<std::string>, q.call ? "C" : "P");
    case 5:
      return PqIn(std::in_place_type<std::string>, q.american ? "american" : "european");
    case 6:
      return q.spot;
    case 7:
      return q.T;
    case 8:
      return q.r;
    case 9:
      return q.q;
    case 10:
      return opt(q.bid);
    case 11:
      return opt(q.ask);
    case 12:
      return q.price;
    case 13:
      // The series may be missing or shorter than the quotes; such rows get an empty cell.
      return iv_ != nullptr && i < iv_->size() ? PqIn((*iv_)[i]) : PqIn();
    default:
      break;
  }
  // Further columns start after the 14 fixed ones, so column 15 is entry 1 of extraOf_ and
  // seriesOf_.
  const std::size_t f = column - 14;
  // at() rejects a column past the header with std::out_of_range, which also covers the unchecked
  // index into seriesOf_ below. A row that the extra values lack stays empty; there is no fallback
  // to the dataset.
  if (const auto* m = extraOf_.at(f)) {
    auto it = m->find(i);
    return it == m->end() ? PqIn() : PqIn(it->second);
  }
  if (const std::vector<double>* s = seriesOf_[f]; s != nullptr && i < s->size()) return (*s)[i];
  return PqIn();
}

std::vector<PqIn> ExportRowsLayout::row(std::size_t i) const {
  std::vector<PqIn> r;
  r.reserve(header_.size());
  for (std::size_t c = 0; c < header_.size(); ++c) r.push_back(cell(i, c));
  return r;
}

ExportRowsTable exportRowsTable(const Dataset& ds, const std::vector<std::size_t>& rows,
                                const std::vector<std::string>& keys,
                                const std::map<std::string, std::map<std::size_t, double>>* extra) {
  // The layout refers to ds and extra and ends with this function; the table returned holds its
  // own cells. Rows keep the order given, and an index given twice appears twice.
  const ExportRowsLayout layout(ds, keys, extra);
  ExportRowsTable t;
  t.header = layout.header();
  t.kinds = layout.kinds();
  t.rows.reserve(rows.size());
  for (std::size_t i : rows) t.rows.push_back(layout.row(i));
  return t;
}

void exportRows(QWidget* context, std::string stem, const Dataset& ds, const std::vector<std::size_t>& rows,
                const std::vector<std::string>& keys,
                const std::map<std::string, std::map<std::size_t, double>>* extra) {
  ExportRowsTable t;
  try {
    // The table is complete before the chooser opens, so the dataset and the extra values need not
    // outlive this call. One bad row index stops the whole export.
    t = exportRowsTable(ds, rows, keys, extra);
  } catch (const std::out_of_range& e) {
    tnToast(context, QString::fromUtf8(e.what()), TnTone::bad);
    return;
  }
  exportTable(context, std::move(stem), std::move(t.header), std::move(t.rows), std::move(t.kinds));
}

}  // namespace tn::app
