// The .tnsur reader. Layout: "TNSUR001", u32 header length L, L bytes of header lines, zero padding to a
// multiple of 8, then the weights (layer by layer, row by row) and all biases as little-endian doubles;
// the file ends exactly after the biases.
//
// The reader never reads past the given length, copies every header line to its own string before a
// number is read, and reads numbers with strtod in the C locale (the application sets the process locale,
// and a decimal comma would misread every file). A number list holds decimal numbers and nothing else (no
// hexadecimal, no NaN or infinity words, no trailing letters); kind and widths must be whole numbers and
// are range-checked as doubles before any integer conversion. The widths, the kind's input and output
// widths, the output scale (finite, above 0), the half-widths of the network's inputs (finite, above 0),
// the raw-input bounds (finite, lo <= hi), the grid axes, every weight and bias (finite) and the zero
// padding are all checked at load time, so evaluation can rely on them. A fault of one field says which.
#include "surrogate/tnsur.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "calib/boundary.h"
#include "frame.h"
#include "sha256.h"

namespace tn::surrogate {

KindShape kind_shape(int32_t kind) noexcept {
  switch (kind) {
    case 1:
    case 2:
      return {6, 0, 6, 8, 1};
    case 3:
    case 4:
      return {5, 0, 3, 5, 1};
    case 5:
      return {5, 5, 0, 5, 204};
    case 6:
      return {4, 4, 0, 4, 204};
    case 7:
      return {6, 5, 0, 6, 33};
    default:
      return {0, 0, 0, 0, 0};
  }
}

namespace {

locale_t c_locale() noexcept {
  static std::once_flag once;
  static locale_t loc = nullptr;
  std::call_once(once, [] { loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr)); });
  return loc;
}

bool is_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number token: an optional sign, digits with an optional point (one digit at least), an
// optional exponent. No hexadecimal form, no infinity or NaN words, nothing after it.
bool decimal_token(const char* p, const char* end) noexcept {
  if (p < end && (*p == '+' || *p == '-')) ++p;
  int digits = 0;
  while (p < end && *p >= '0' && *p <= '9') ++p, ++digits;
  if (p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') ++p, ++digits;
  }
  if (digits == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    int exp = 0;
    while (p < end && *p >= '0' && *p <= '9') ++p, ++exp;
    if (exp == 0) return false;
  }
  return p == end;
}

// The numbers of a value text: white-space separated decimal tokens, read with strtod in the C locale (a
// magnitude beyond the doubles reads as an infinity, which the checks of each field refuse). False when any
// token is not a decimal number ("0x10", "1abc", "nan", "1,2").
bool number_list(const char* text, std::vector<double>& out) {
  out.clear();
  const char* p = text;
  for (;;) {
    while (*p != 0 && is_space(*p)) ++p;
    if (*p == 0) return true;
    const char* q = p;
    while (*q != 0 && !is_space(*q)) ++q;
    if (!decimal_token(p, q)) return false;
    const std::string token(p, q);
    out.push_back(strtod_l(token.c_str(), nullptr, c_locale()));
    p = q;
  }
}

// The number lists of the header. A file gives kind, dims and ys once: a second line would append widths
// to a network or change what it computes. A later fc or fhw line overwrites the entries it gives; a later
// lo, hi or grid line replaces the list.
enum NumberKey { kKind, kDims, kFc, kFhw, kYs, kLo, kHi, kGridT, kGridK, kNumberKeys };
const char* const kNumberKeyNames[kNumberKeys] = {"kind", "dims", "fc",     "fhw",   "ys",
                                                  "lo",   "hi",   "grid_T", "grid_k"};

struct HeaderState {
  bool bad = false;             // a structural fault that the format's own message names
  const char* fault = nullptr;  // else a fault of one field, said after "bad .tnsur header: "
  bool seen[kNumberKeys] = {};
  std::vector<double> values[kNumberKeys];
  std::size_t fhw_given = 0;  // fhw[0..fhw_given) were written by some line
};

const char* kBadHeader = "bad .tnsur header";

bool all_finite(const std::vector<double>& v) noexcept {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

void read_line(const std::string& line, tn_surrogate& m, HeaderState& st) {
  if (line.empty()) return;
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  if (i == line.size()) return;  // blank (a lone CR included)
  if (i > 0) {
    st.bad = true;  // an indented line does not follow the format
    return;
  }
  std::size_t k = 0;
  while (k < line.size() && !is_space(line[k])) ++k;
  if (k > 63) return;  // an over-long key is an unknown key
  const std::string key = line.substr(0, k);
  const char* value = line.c_str() + k;
  if (key == "product") {
    const char* p = value;
    while (*p != 0 && is_space(*p)) ++p;
    const char* q = p;
    while (*q != 0 && !is_space(*q)) ++q;
    if (q - p > 63) return;
    m.product.assign(p, q);
    return;
  }
  if (key == "err") {
    const char* p = value;
    while (*p != 0 && is_space(*p)) ++p;
    const char* q = p;
    while (*q != 0 && !is_space(*q)) ++q;
    if (q == p || q - p > 63) return;
    char* end = nullptr;
    const double v = strtod_l(q, &end, c_locale());
    if (end == q) return;
    std::string name(p, q);
    for (auto& e : m.err)
      if (e.first == name) {
        e.second = v;
        return;
      }
    m.err.emplace_back(std::move(name), v);
    return;
  }
  for (int f = 0; f < kNumberKeys; ++f) {
    if (key != kNumberKeyNames[f]) continue;
    static const char* const kNotNumbers[kNumberKeys] = {"kind is not a decimal number",
                                                         "dims is not a list of decimal numbers",
                                                         "fc is not a list of decimal numbers",
                                                         "fhw is not a list of decimal numbers",
                                                         "ys is not a decimal number",
                                                         "lo is not a list of decimal numbers",
                                                         "hi is not a list of decimal numbers",
                                                         "grid_T is not a list of decimal numbers",
                                                         "grid_k is not a list of decimal numbers"};
    if (st.seen[f] && (f == kKind || f == kDims || f == kYs)) {
      st.fault = f == kKind ? "two kind lines" : f == kDims ? "two dims lines" : "two ys lines";
      return;
    }
    st.seen[f] = true;
    if (!number_list(value, st.values[f])) {
      st.fault = kNotNumbers[f];
    } else if (f == kFc || f == kFhw) {
      const std::vector<double>& v = st.values[f];
      if (!all_finite(v))
        st.fault = f == kFc ? "fc must hold finite numbers" : "fhw must hold finite numbers above 0";
      double* dst = f == kFc ? m.fc : m.fhw;
      for (std::size_t j = 0; j < v.size() && j < 8; ++j) dst[j] = v[j];
      if (f == kFhw) st.fhw_given = std::max(st.fhw_given, std::min<std::size_t>(v.size(), 8));
    }
    return;
  }
}

bool whole(double v) noexcept {
  return std::isfinite(v) && v == std::trunc(v);
}

// The fields the kind and widths decide, checked once both are known: the output scale, the feature
// scaling of the network's d[0] inputs and the axes of a vol grid. A fault's text, or none.
const char* field_fault(const tn_surrogate& m, const HeaderState& st) noexcept {
  const std::vector<double>& ys = st.values[kYs];
  if (!st.seen[kYs] || ys.empty()) return "ys is missing";
  if (ys.size() > 1) return "ys must be one number";
  if (!(std::isfinite(ys[0]) && ys[0] > 0)) return "ys must be a finite number above 0";
  const std::size_t d0 = static_cast<std::size_t>(m.d[0]);
  if (st.fhw_given < d0) return "fhw must give a half-width for every network input";
  for (std::size_t j = 0; j < d0; ++j)
    if (!(m.fhw[j] > 0)) return "fhw must hold finite numbers above 0";
  if (m.kind == 5 || m.kind == 6) {
    const std::vector<double>& gT = st.values[kGridT];
    if (!all_finite(gT) || !all_finite(st.values[kGridK]))
      return "grid_T and grid_k must hold finite numbers";
    for (std::size_t j = 0; j < gT.size(); ++j)
      if (!(gT[j] > 0) || (j > 0 && !(gT[j] > gT[j - 1]))) return "grid_T must rise from above 0";
  }
  return nullptr;
}

// A grid row keeps its first node and every node strictly above the last kept one; the spline needs two.
bool grid_rows_ok(const std::vector<double>& grid_k) noexcept {
  for (int r = 0; r < kGridRows; ++r) {
    const double* row = grid_k.data() + r * kGridCols;
    int kept = 1;
    double last = row[0];
    for (int j = 1; j < kGridCols; ++j)
      if (row[j] > last) {
        last = row[j];
        ++kept;
      }
    if (kept < 2) return false;
  }
  return true;
}

int32_t parse(const unsigned char* data, int64_t len, tn_surrogate** out) {
  if (len < 16 || std::memcmp(data, "TNSUR001", 8) != 0)
    return set_last_error(TN_ERR_BAD_ARG, "not an .tnsur model");
  uint32_t L = 0;
  std::memcpy(&L, data + 8, 4);  // little-endian on every supported target
  if (int64_t{12} + L > len) return set_last_error(TN_ERR_BAD_ARG, "truncated .tnsur header");
  const char* text = reinterpret_cast<const char*>(data + 12);
  if (std::memchr(text, 0, L) != nullptr) return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
  auto m = std::make_unique<tn_surrogate>();
  HeaderState st;
  std::size_t pos = 0;
  while (pos <= L) {
    const void* nl = pos < L ? std::memchr(text + pos, '\n', L - pos) : nullptr;
    const std::size_t end = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) : L;
    read_line(std::string(text + pos, end - pos), *m, st);
    if (st.bad) return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
    if (st.fault != nullptr) return set_last_error(TN_ERR_BAD_ARG, kBadHeader, st.fault);
    if (nl == nullptr) break;
    pos = end + 1;
  }
  // Step 4: the widths and the kind, then the checks the kind implies. Both are whole numbers as written: a
  // kind of 1.9 or a width of 16.7 is no model, not one to truncate.
  const std::vector<double>& kind = st.values[kKind];
  const std::vector<double>& dims = st.values[kDims];
  if (kind.size() > 1) return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "kind must be one number");
  if (!kind.empty() && std::isfinite(kind[0]) && !whole(kind[0]))
    return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "kind must be a whole number");
  for (double v : dims)
    if (std::isfinite(v) && !whole(v))
      return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "dims must be whole numbers");
  if (dims.size() < 2 || dims.size() > static_cast<std::size_t>(kMaxDims) || kind.empty() ||
      !(kind[0] >= 1.0 && kind[0] < 8.0))
    return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
  for (double v : dims)
    if (!(v >= 1.0 && v <= kMaxWidth))
      return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "dims must be widths from 1 to 65536");
  m->kind = static_cast<int32_t>(kind[0]);
  m->nl = static_cast<int32_t>(dims.size()) - 1;
  for (std::size_t j = 0; j < dims.size(); ++j) m->d[j] = static_cast<int32_t>(dims[j]);
  const KindShape shape = kind_shape(m->kind);
  if (m->d[0] != shape.d0 || m->d[m->nl] != shape.dlast)
    return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "dims must start and end with the widths the kind has");
  if (const char* fault = field_fault(*m, st)) return set_last_error(TN_ERR_BAD_ARG, kBadHeader, fault);
  m->ys = st.values[kYs][0];
  m->lo = std::move(st.values[kLo]);
  m->hi = std::move(st.values[kHi]);
  m->grid_T = std::move(st.values[kGridT]);
  m->grid_k = std::move(st.values[kGridK]);
  // Step 5: the payload size, in checked 64-bit arithmetic.
  int64_t nw = 0, nb = 0;
  m->w_off.resize(m->nl);
  m->b_off.resize(m->nl);
  for (int l = 0; l < m->nl; ++l) {
    int64_t cells = 0;
    m->w_off[l] = nw;
    m->b_off[l] = nb;
    if (__builtin_mul_overflow(int64_t{m->d[l]}, int64_t{m->d[l + 1]}, &cells) ||
        __builtin_add_overflow(nw, cells, &nw) || __builtin_add_overflow(nb, int64_t{m->d[l + 1]}, &nb))
      return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
  }
  const int64_t P = (int64_t{L} + 19) / 8 * 8;
  int64_t bytes = 0, total = 0;
  if (__builtin_add_overflow(nw, nb, &total) || __builtin_mul_overflow(total, int64_t{8}, &bytes) ||
      __builtin_add_overflow(bytes, P, &bytes) || bytes != len)
    return set_last_error(TN_ERR_BAD_ARG, "bad .tnsur payload size");
  // The writer pads with zeros: other bytes there mean the header length or the layout is not what it says.
  for (int64_t b = 12 + int64_t{L}; b < P; ++b)
    if (data[b] != 0)
      return set_last_error(TN_ERR_BAD_ARG, "bad .tnsur padding: the bytes before the weights must be zero");
  // Step 6: the payload and its digest.
  m->weights.resize(static_cast<std::size_t>(nw));
  m->biases.resize(static_cast<std::size_t>(nb));
  if (nw > 0) std::memcpy(m->weights.data(), data + P, static_cast<std::size_t>(nw) * 8);
  if (nb > 0) std::memcpy(m->biases.data(), data + P + 8 * nw, static_cast<std::size_t>(nb) * 8);
  if (!all_finite(m->weights))
    return set_last_error(TN_ERR_BAD_ARG, "bad .tnsur payload: a weight is not finite");
  if (!all_finite(m->biases))
    return set_last_error(TN_ERR_BAD_ARG, "bad .tnsur payload: a bias is not finite");
  {
    Sha256 sha;
    sha.update(data + P, static_cast<std::size_t>(8 * total));
    sha.final_hex(m->sha);
  }
  // Step 7: the counts of the kind.
  m->ninputs = shape.ninputs;
  m->nparams = shape.nparams;
  m->noutputs = shape.noutputs != 0 ? shape.noutputs : m->d[m->nl];
  // Steps 8 and 9: grid and domain.
  if (m->kind == 5 || m->kind == 6) {
    if (m->grid_T.size() != static_cast<std::size_t>(kGridRows) ||
        m->grid_k.size() != static_cast<std::size_t>(kGridSize))
      return set_last_error(TN_ERR_BAD_ARG, "vol grid missing");
    if (!grid_rows_ok(m->grid_k))
      return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "every grid_k row needs two rising nodes");
  } else {
    m->grid_T.clear();
    m->grid_k.clear();
  }
  if (m->lo.size() != static_cast<std::size_t>(m->ninputs) || m->hi.size() != static_cast<std::size_t>(m->ninputs))
    return set_last_error(TN_ERR_BAD_ARG, "domain missing");
  for (int32_t j = 0; j < m->ninputs; ++j)
    if (!(std::isfinite(m->lo[j]) && std::isfinite(m->hi[j]) && m->lo[j] <= m->hi[j]))
      return set_last_error(TN_ERR_BAD_ARG, kBadHeader, "lo and hi must be finite bounds with lo at most hi");
  *out = m.release();
  return 0;
}

}  // namespace

int32_t surrogate_parse(const unsigned char* data, int64_t len, tn_surrogate** out) noexcept {
  return models::surrogate_guard("tn_surrogate_load", [&] { return parse(data, len, out); });
}

int32_t surrogate_grid_view(const tn_surrogate* model, int32_t* kind, int32_t* n_T, int32_t* n_k,
                            const double** grid_T, const double** grid_k, const double** lo, const double** hi,
                            const char** sha) noexcept {
  if (model == nullptr || (model->kind != 5 && model->kind != 6)) return TN_ERR_BAD_ARG;
  *kind = model->kind;
  *n_T = kGridRows;
  *n_k = kGridCols;
  *grid_T = model->grid_T.data();
  *grid_k = model->grid_k.data();
  *lo = model->lo.data();
  *hi = model->hi.data();
  *sha = model->sha;
  return 0;
}

}  // namespace tn::surrogate

extern "C" TN_API int32_t tn_surrogate_load_mem(const void* data, int64_t len, tn_surrogate** out) {
  if (data == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument");
  return tn::surrogate::surrogate_parse(static_cast<const unsigned char*>(data), len, out);
}

extern "C" TN_API int32_t tn_surrogate_load_file(const char* path, tn_surrogate** out) {
  if (path == nullptr || out == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument");
  // Non-blocking open and fstat first: a FIFO or device must not block the call, and only a regular file
  // has a size to trust.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return tn::set_last_error(TN_ERR_BAD_ARG, "cannot open model file");
  struct stat sb;
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    ::close(fd);
    return tn::set_last_error(TN_ERR_BAD_ARG, "cannot open model file");
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    ::close(fd);
    return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
  }
  const int64_t size = static_cast<int64_t>(sb.st_size);
  unsigned char* buf = static_cast<unsigned char*>(tn::xmalloc(static_cast<std::size_t>(size > 0 ? size : 1)));
  if (buf == nullptr) {
    std::fclose(f);
    return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
  }
  int64_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(buf + got, 1, static_cast<std::size_t>(size - got), f);
    if (n == 0) break;
    got += static_cast<int64_t>(n);
  }
  std::fclose(f);
  int32_t rc;
  if (got < size) {
    rc = tn::set_last_error(TN_ERR_BAD_ARG, "short read");
  } else {
    rc = tn::surrogate::surrogate_parse(buf, size, out);
  }
  tn::xfree(buf);
  return rc;
}

extern "C" TN_API void tn_surrogate_free(tn_surrogate* model) {
  delete model;
}

extern "C" TN_API int32_t tn_surrogate_info(const tn_surrogate* model, int32_t* kind, int32_t* ninputs,
                                            int32_t* noutputs, char* sha256_hex) {
  if (model == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "NULL model");
  if (kind != nullptr) *kind = model->kind;
  if (ninputs != nullptr) *ninputs = model->ninputs;
  if (noutputs != nullptr) *noutputs = model->noutputs;
  if (sha256_hex != nullptr) std::memcpy(sha256_hex, model->sha, 65);
  return 0;
}

extern "C" TN_API int32_t tn_surrogate_error_bound(const tn_surrogate* model, const char* metric, double* value) {
  if (model == nullptr || metric == nullptr || value == nullptr)
    return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument");
  for (const auto& e : model->err)
    if (e.first == metric) {
      *value = e.second;
      return 0;
    }
  return tn::set_last_error(TN_ERR_BAD_ARG, "no such error metric in this model");
}
