#include "tn_data/csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "tn_data/memory_hint.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace tn {

namespace {

constexpr uint64_t kMaxText = uint64_t{1} << 32;

// Cuts ASCII blanks, tabs and U+00A0 (C2 A0) from both ends.
std::string trimHeader(std::string_view s) {
  for (;;) {
    if (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
      s.remove_prefix(1);
    } else if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0xC2 &&
               static_cast<unsigned char>(s[1]) == 0xA0) {
      s.remove_prefix(2);
    } else {
      break;
    }
  }
  for (;;) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
      s.remove_suffix(1);
    } else if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2 &&
               static_cast<unsigned char>(s[s.size() - 1]) == 0xA0) {
      s.remove_suffix(2);
    } else {
      break;
    }
  }
  return std::string(s);
}

char chooseDelimiter(std::string_view text) {
  size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '\n' || c == '\r') break;
      if (c == ',') ++comma;
      if (c == ';') ++semicolon;
      if (c == '\t') ++tab;
    }
  }
  if (comma >= semicolon && comma >= tab) return ',';
  if (semicolon >= tab) return ';';
  return '\t';
}

// The ends of unquoted cells (delimiter, CR or LF), found 64 bytes at a time: one mask of a block's stop
// bytes serves every cell that ends in it, so a cell costs a bit scan rather than a load and a compare of
// its own. Only bytes at or after the position asked for are read from the mask, and the quoted-cell reader
// rewrites bytes only before the position it leaves, so a mask made earlier stays true where it is read.
class CellEnds {
 public:
  CellEnds(const char* data, size_t n, char delim) : data_(data), n_(n), delim_(delim) {
    stop_[static_cast<unsigned char>(delim)] = stop_[static_cast<unsigned char>('\n')] =
        stop_[static_cast<unsigned char>('\r')] = true;
  }

  // The first stop byte at or after pos (< n), or n.
  size_t next(size_t pos) {
    if (pos - base_ >= 64) load(pos & ~size_t{63});
    for (;;) {
      const uint64_t m = mask_ & (~uint64_t{0} << (pos - base_));
      if (m != 0) return base_ + static_cast<size_t>(__builtin_ctzll(m));
      if (base_ + 64 >= n_) return n_;
      load(base_ + 64);
      pos = base_;
    }
  }

 private:
  void load(size_t base) {
    base_ = base;
    mask_ = 0;
    const size_t count = std::min(size_t{64}, n_ - base);
#ifdef __SSE2__
    if (count == 64) {
      const __m128i d = _mm_set1_epi8(delim_), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
      for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + base + 16 * k));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, d), _mm_cmpeq_epi8(x, lf)), _mm_cmpeq_epi8(x, cr));
        mask_ |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
      }
      return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
      if (stop_[static_cast<unsigned char>(data_[base + i])]) mask_ |= uint64_t{1} << i;
  }

  const char* data_;
  size_t n_;
  char delim_;
  bool stop_[256] = {};
  size_t base_ = size_t{0} - 64;  // no block read yet: every place is 64 or more past it
  uint64_t mask_ = 0;
};

}  // namespace

void checkCsvSize(std::size_t bytes) {
  if (bytes >= kMaxText) throw CsvError(kCsvTooLarge);
}

struct CsvBlocks::State {
  State(char* d, size_t size, size_t start, char dl)
      : data(d), n(size), pos(start), delim(dl), ends(d, size, dl) {}
  char* data;
  size_t n;
  size_t pos;
  char delim;
  CellEnds ends;
  bool headerDone = false;
  uint64_t rowFirst = 0;
  bool atRowStart = true;
  bool finished = false;
  size_t unclosedIndex = TextTable::kNoRow;  // data row of the unclosed cell, from the text's first
  size_t unclosedLines = 0;                  // lines it spans
};

CsvBlocks::CsvBlocks(std::string text) {
  checkCsvSize(text.size());
  t_.text_ = std::move(text);
  char* data = t_.text_.data();
  const size_t n = t_.text_.size();
  size_t pos = 0;
  if (n >= 3 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
      static_cast<unsigned char>(data[2]) == 0xBF)
    pos = 3;
  const char delim = chooseDelimiter(std::string_view(t_.text_).substr(pos));
  s_ = std::make_unique<State>(data, n, pos, delim);
}

CsvBlocks::~CsvBlocks() = default;

bool CsvBlocks::atEnd() const {
  return s_->finished;
}

// Room for the cells held and those of the rest of the text, from the cell density of its next 64 KiB, so
// that the cell list grows once at most.
void CsvBlocks::reserveAll() {
  const State& s = *s_;
  const size_t sample = std::min(s.n - s.pos, size_t{65536});
  size_t seps = 1;
  for (size_t i = s.pos; i < s.pos + sample; ++i)
    if (s.data[i] == s.delim || s.data[i] == '\n') ++seps;
  if (sample > 0)
    t_.cells_.reserve(t_.cells_.size() +
                      static_cast<size_t>(static_cast<double>(seps) * (s.n - s.pos) / sample * 1.02) + 16);
  detail::adviseHugePages(t_.cells_.data(), t_.cells_.capacity() * sizeof(TextTable::Span));
}

void CsvBlocks::release() {
  const size_t held = t_.rowCount();
  before_ += held;
  t_.cells_.clear();
  t_.rowStart_.clear();
  s_->rowFirst = 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
// rowsAtMost's count 32 bytes at a time on processors with AVX2 (the build's baseline has 16): the LF
// bytes and the CR bytes not followed by LF in [i, n - 1), up to a whole number of 32 bytes; moves i on.
__attribute__((target("avx2"))) size_t lineEndsAvx2(const char* d, size_t& i, size_t n) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'), zero = _mm256_setzero_si256();
  size_t ends = 0;
  while (i + 33 <= n) {
    __m256i counts = zero;
    for (int k = 0; k < 255 && i + 33 <= n; ++k, i += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i + 1));
      const __m256i loneCr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(x, cr));
      counts = _mm256_sub_epi8(counts, _mm256_or_si256(_mm256_cmpeq_epi8(x, lf), loneCr));
    }
    const __m256i sums = _mm256_sad_epu8(counts, zero);
    ends += static_cast<size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                                _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
  }
  return ends;
}
}  // namespace
#endif

size_t CsvBlocks::rowsAtMost() const {
  const State& s = *s_;
  const char* d = s.data;
  // LF bytes, and CR bytes not followed by LF. Each byte's match (0 or -1) is subtracted into a byte counter,
  // summed into the total before a counter can pass 255 (no bit count: the baseline processor has none).
  size_t ends = 0;
  size_t i = s.pos;
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx2")) ends += lineEndsAvx2(d, i, s.n);
#endif
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  while (i + 17 <= s.n) {
    __m128i counts = zero;
    for (int k = 0; k < 255 && i + 17 <= s.n; ++k, i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 1));
      const __m128i loneCr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(x, cr));
      counts = _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(x, lf), loneCr));
    }
    const __m128i sums = _mm_sad_epu8(counts, zero);
    ends += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  for (; i < s.n; ++i)
    if (d[i] == '\n' || (d[i] == '\r' && !(i + 1 < s.n && d[i + 1] == '\n'))) ++ends;
  return before_ + t_.rowCount() + ends + 1;
}

TextTable CsvBlocks::take() && {
  return std::move(t_);
}

void CsvBlocks::read(size_t wanted) {
  State& s = *s_;
  if (s.finished) return;
  char* const data = s.data;
  const size_t n = s.n;
  const char delim = s.delim;
  std::vector<TextTable::Span>& cells = t_.cells_;
  std::vector<uint64_t>& rows = t_.rowStart_;
  if (!rows.empty()) rows.pop_back();  // the end mark of the rows held, set again below
  const size_t target = wanted > SIZE_MAX - rows.size() ? SIZE_MAX : rows.size() + wanted;
  size_t pos = s.pos;
  CellEnds ends = s.ends;  // held here, not behind the state, for the loop's every cell

  auto endRow = [&]() __attribute__((always_inline)) {
    const uint64_t count = cells.size() - s.rowFirst;
    const bool blank = count == 1 && cells.back().length == 0;
    if (blank) {
      cells.pop_back();
    } else if (!s.headerDone) {
      s.headerDone = true;
      // The header's cells stay at the front of the cell list; data rows index past them.
      t_.header_.reserve(count);
      for (size_t i = 0; i < count; ++i)
        t_.header_.push_back(trimHeader(std::string_view(data + cells[i].offset, cells[i].length)));
    } else {
      rows.push_back(s.rowFirst);
    }
    s.rowFirst = cells.size();
  };

  bool atRowStart = s.atRowStart;
  for (;;) {
    // The end and the row count are looked at where a row starts: inside a row the text goes on.
    if (atRowStart && (pos >= n || rows.size() >= target)) break;
    // One cell starting at pos.
    TextTable::Span span{static_cast<uint32_t>(pos), 0};
    if (data[pos] == '"') {
      size_t read = pos + 1;
      size_t write = read;
      span.offset = static_cast<uint32_t>(read);
      size_t lineEnds = 0;
      for (;;) {
        if (read >= n) {  // unclosed: runs to the end
          if (s.headerDone) s.unclosedIndex = before_ + rows.size();
          const bool endsWithLineEnd = read > span.offset && (data[n - 1] == '\n' || data[n - 1] == '\r');
          s.unclosedLines = 1 + lineEnds - (endsWithLineEnd ? 1 : 0);
          break;
        }
        char c = data[read];
        if (c == '\n' || (c == '\r' && !(read + 1 < n && data[read + 1] == '\n'))) ++lineEnds;
        if (c == '"') {
          if (read + 1 < n && data[read + 1] == '"') {
            data[write++] = '"';
            read += 2;
            continue;
          }
          ++read;  // closing quote; what follows up to the delimiter is kept as it is
          while (read < n && data[read] != delim && data[read] != '\n' && data[read] != '\r')
            data[write++] = data[read++];
          break;
        }
        data[write++] = c;
        ++read;
      }
      span.length = static_cast<uint32_t>(write - span.offset);
      pos = read;
    } else {
      // Unquoted cells one after another, the shape of nearly every row: each ends at a delimiter followed
      // by another unquoted cell, or leaves the last one to the steps below.
      for (;;) {
        const size_t i = ends.next(pos);
        span.length = static_cast<uint32_t>(i - pos);
        if (i + 1 >= n || data[i] != delim || data[i + 1] == '"') {
          pos = i;
          break;
        }
        cells.push_back(span);
        pos = i + 1;
        span.offset = static_cast<uint32_t>(pos);
      }
    }
    cells.push_back(span);
    atRowStart = false;
    if (pos >= n) {
      endRow();
      atRowStart = true;
      break;
    }
    char c = data[pos];
    if (c == delim) {
      ++pos;
      if (pos >= n) {  // a trailing delimiter ends the text with one more empty cell
        cells.push_back(TextTable::Span{static_cast<uint32_t>(pos), 0});
        endRow();
        atRowStart = true;
        break;
      }
      continue;
    }
    // CR, LF or CR LF
    ++pos;
    if (c == '\r' && pos < n && data[pos] == '\n') ++pos;
    endRow();
    atRowStart = true;
  }
  s.pos = pos;
  s.ends = ends;
  s.atRowStart = atRowStart;
  if (!rows.empty()) rows.push_back(cells.size());
  if (pos < n || !atRowStart) return;
  s.finished = true;
  // The unclosed cell's row is the last one, unless it held nothing but the quote (a blank row, dropped).
  if (s.unclosedIndex != TextTable::kNoRow && s.unclosedIndex - before_ + 1 < rows.size()) {
    t_.unclosedRow_ = s.unclosedIndex;
    t_.linesNotRead_ = s.unclosedLines;
  }
}

TextTable parseCsv(std::string text) {
  CsvBlocks blocks(std::move(text));
  blocks.reserveAll();
  blocks.read();
  return std::move(blocks).take();
}

TextTable TextTable::fromRows(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
  TextTable t;
  size_t total = 0, count = 0;
  for (auto& r : rows) {
    count += r.size();
    for (auto& c : r) total += c.size();
  }
  checkCsvSize(total);
  t.text_.reserve(total);
  t.cells_.reserve(count);
  t.rowStart_.reserve(rows.size() + 1);
  for (auto& r : rows) {
    t.rowStart_.push_back(t.cells_.size());
    for (auto& c : r) {
      t.cells_.push_back(Span{static_cast<uint32_t>(t.text_.size()), static_cast<uint32_t>(c.size())});
      t.text_ += c;
    }
  }
  if (!rows.empty()) t.rowStart_.push_back(t.cells_.size());
  t.header_.reserve(header.size());
  for (auto& h : header) t.header_.push_back(trimHeader(h));
  return t;
}

TextTable TextTable::fromPlacedCells(std::vector<std::string> header, std::string text,
                                     const std::vector<PlacedCell>& cells,
                                     const std::vector<uint64_t>& rowStart) {
  checkCsvSize(text.size());
  TextTable t;
  t.text_ = std::move(text);
  const size_t rows = rowStart.size();
  auto endOf = [&](size_t r) { return r + 1 < rows ? rowStart[r + 1] : cells.size(); };
  uint64_t count = 0;
  for (size_t r = 0; r < rows; ++r) {
    uint32_t width = 0;
    for (uint64_t i = rowStart[r]; i < endOf(r); ++i) width = std::max(width, cells[i].column + 1);
    count += width;
  }
  t.cells_.assign(count, Span{0, 0});
  t.rowStart_.reserve(rows + 1);
  uint64_t at = 0;
  for (size_t r = 0; r < rows; ++r) {
    t.rowStart_.push_back(at);
    uint32_t width = 0;
    for (uint64_t i = rowStart[r]; i < endOf(r); ++i) {
      const PlacedCell& c = cells[i];
      t.cells_[at + c.column] = Span{c.offset, c.length};
      width = std::max(width, c.column + 1);
    }
    at += width;
  }
  if (rows != 0) t.rowStart_.push_back(at);
  t.header_.reserve(header.size());
  for (auto& h : header) t.header_.push_back(trimHeader(h));
  return t;
}

std::size_t TextTable::storageBytes() const {
  size_t b = text_.capacity() + cells_.capacity() * sizeof(Span) + rowStart_.capacity() * sizeof(uint64_t);
  for (auto& h : header_) b += sizeof(std::string) + (h.size() > 15 ? h.capacity() : 0);
  return b;
}

std::string csvCellText(const CellValue& v) {
  switch (v.index()) {
    case 0:
      return "";
    case 1: {
      double x = std::get<double>(v);
      if (!std::isfinite(x)) return "";
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, x);
      std::string s(buf, r.ptr);
      if (s.find_first_of(".e") == std::string::npos) s += ".0";
      return s;
    }
    case 2:
      return std::to_string(std::get<int64_t>(v));
    case 3:
      return std::get<bool>(v) ? "true" : "false";
    default:
      return std::get<std::string>(v);
  }
}

namespace {

void appendEscaped(std::string& out, const std::string& s) {
  if (s.find_first_of("\",\n\r") == std::string::npos) {
    out += s;
    return;
  }
  out.push_back('"');
  for (char c : s) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string writeCsv(const std::vector<std::string>& header,
                     const std::vector<std::vector<CellValue>>& rows) {
  std::string out;
  for (size_t i = 0; i < header.size(); ++i) {
    if (i) out.push_back(',');
    appendEscaped(out, header[i]);
  }
  out.push_back('\n');
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out.push_back(',');
      appendEscaped(out, csvCellText(row[i]));
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace tn
