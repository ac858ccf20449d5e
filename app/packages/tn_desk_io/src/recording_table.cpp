/*
 * Holds a recording's frames as columns that append extends by one file's table at a time. The
 * first file fixes the names, their order and each column's kind; later files are matched by name,
 * with extra columns ignored and missing ones filled with nones. A text column is one arena plus
 * row offsets, and an empty present list means that the column holds no none yet. The readers do
 * not check row or column, so callers keep both in range.
 */
#include "tn_desk_io/recording_table.h"

#include <algorithm>
#include <limits>

namespace tn::recording {

namespace {
constexpr double kNoNumber = std::numeric_limits<double>::quiet_NaN();

// Room for n more; at least doubling, since a reserve of the exact size at every file would copy the
// whole column again for each frame appended.
template <class V>
void growFor(V& v, std::size_t n) {
  // With 8 of 8 slots used and one more wanted, this reserves 16.
  if (v.capacity() - v.size() < n) v.reserve(std::max(v.size() + n, v.capacity() * 2));
}
}

std::size_t RecordingTable::columnIndex(std::string_view name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return i;
  return npos;
}

double RecordingTable::number(std::size_t row, std::size_t col) const {
  const Column& c = cols_[col];
  if (c.text || isNone(row, col)) return kNoNumber;
  return c.numbers[row];
}

// The view points into the column's arena, so it must not be kept across an append. An empty text
// and a none both give an empty view; isNone tells them apart.
std::string_view RecordingTable::text(std::size_t row, std::size_t col) const {
  const Column& c = cols_[col];
  if (!c.text || isNone(row, col)) return {};
  return std::string_view(c.arena).substr(c.offsets[row], c.offsets[row + 1] - c.offsets[row]);
}

PqValue RecordingTable::value(std::size_t row, std::size_t col) const {
  if (isNone(row, col)) return std::monostate{};
  if (cols_[col].text) return std::string(text(row, col));
  return cols_[col].numbers[row];
}

std::string RecordingTable::cellText(std::size_t row, std::size_t col) const {
  if (isNone(row, col)) return {};
  if (cols_[col].text) return std::string(text(row, col));
  return pq::numberText(cols_[col].numbers[row]);
}

std::string RecordingTable::summary() const {
  if (leftOut_.empty()) return {};
  return std::to_string(leftOut_.size()) + (leftOut_.size() == 1 ? " frame" : " frames") +
         " left out of the history. First: " + leftOut_.front();
}

void RecordingTable::markPresent(Column& c) {
  if (!c.present.empty()) c.present.push_back(1);
}

void RecordingTable::pushNone(Column& c) {
  // The row count before this cell: one entry per row already held.
  const std::size_t held = c.text ? c.offsets.size() - 1 : c.numbers.size();
  // Flags start only at the first none, so the rows before it are marked here: with three held,
  // present becomes 1, 1, 1, 0.
  if (c.present.empty()) c.present.assign(held, 1);
  c.present.push_back(0);
  // A none still takes a slot, a repeated offset or a NaN, so that row numbers stay aligned.
  if (c.text)
    c.offsets.push_back(c.arena.size());
  else
    c.numbers.push_back(kNoNumber);
}

void RecordingTable::append(const PqTable& file) {
  if (!fixed_) {
    fixed_ = true;
    names_ = file.columns();
    cols_.resize(names_.size());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      cols_[i].name = names_[i];
      cols_[i].text = file.kind(i) != PqColumnKind::Double;
    }
  }
  const std::size_t n = file.rowCount();
  for (std::size_t ci = 0; ci < cols_.size(); ++ci) {
    Column& c = cols_[ci];
    const std::size_t src = file.columnIndex(c.name);
    // Same kind and no nones on either side: the whole column at once.
    if (src != PqTable::npos && c.present.empty() && file.column(src).present.empty()) {
      const PqColumnData& d = file.column(src);
      if (!c.text && d.kind == PqColumnKind::Double && d.numbers.size() >= n) {
        c.numbers.insert(c.numbers.end(), d.numbers.begin(), d.numbers.begin() + static_cast<std::ptrdiff_t>(n));
        continue;
      }
      if (c.text && d.kind == PqColumnKind::Text && d.offsets.size() > n) {
        // Shifts the file's offsets to the arena's end: with 10 bytes held and a first offset of
        // 4, base is 6 and offset 9 becomes 15.
        const std::uint64_t base = c.arena.size() - d.offsets[0];
        c.arena.append(d.arena, d.offsets[0], d.offsets[n] - d.offsets[0]);
        growFor(c.offsets, n);
        for (std::size_t r = 1; r <= n; ++r) c.offsets.push_back(d.offsets[r] + base);
        continue;
      }
    }
    if (c.text) {
      growFor(c.offsets, n);
    } else {
      growFor(c.numbers, n);
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (src == PqTable::npos || file.isNone(r, src)) {
        pushNone(c);
        continue;
      }
      const PqColumnKind kind = file.kind(src);
      if (c.text) {
        if (kind == PqColumnKind::Text)
          c.arena.append(file.text(r, src));
        else
          c.arena.append(file.cellText(r, src));
        c.offsets.push_back(c.arena.size());
        markPresent(c);
      } else if (kind == PqColumnKind::Double) {
        c.numbers.push_back(file.number(r, src));
        markPresent(c);
      } else {
        // Text met in a number column becomes a none, even if it reads as a number.
        pushNone(c);
      }
    }
  }
  rows_ += n;
}

}  // namespace tn::recording
