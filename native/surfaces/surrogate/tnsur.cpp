// The .tnsur reader. Layout: "TNSUR001", u32 header length L, L bytes of header lines, zero padding to a
// multiple of 8, then the weights (layer by layer, row by row) and all biases as little-endian doubles;
// the file ends exactly after the biases.
//
// The reader never reads past the given length, copies every header line to its own string before a
// number is read, and reads numbers with strtod in the C locale (the application sets the process locale,
// and a decimal comma would misread every file). Kind and widths are range-checked as doubles before any
// integer conversion; widths, the kind's input and output widths, the output scale and the grid rows are
// all checked at load time, so evaluation can rely on them.
#include "surrogate/tnsur.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Numbers of a value text, as repeated strtod conversions until one fails.
std::vector<double> number_list(const char* text) {
  std::vector<double> out;
  const char* p = text;
  for (;;) {
    char* end = nullptr;
    const double v = strtod_l(p, &end, c_locale());
    if (end == p) break;
    out.push_back(v);
    p = end;
  }
  return out;
}

struct HeaderState {
  bool bad = false;           // a structural fault found while reading
  bool kind_seen = false;     // a kind line with a number
  bool kind_empty = false;    // a kind line without one
  double kind = 0;
  std::vector<double> dims;
  bool dims_bad = false;
  bool ys_seen = false, ys_empty = false;
};

const char* kBadHeader = "bad .tnsur header";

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
  } else if (key == "err") {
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
  } else if (key == "kind") {
    const std::vector<double> v = number_list(value);
    if (v.empty()) {
      st.kind_empty = true;
    } else {
      st.kind_seen = true;
      st.kind = v[0];
    }
  } else if (key == "dims") {
    for (double v : number_list(value)) {
      if (st.dims.size() >= static_cast<std::size_t>(kMaxDims)) {
        st.bad = true;  // a ninth width: no unbounded list
        return;
      }
      if (!(v >= 1.0 && v < kMaxWidth + 1.0)) st.dims_bad = true;
      st.dims.push_back(v);
    }
  } else if (key == "fc" || key == "fhw") {
    double* dst = key == "fc" ? m.fc : m.fhw;
    const std::vector<double> v = number_list(value);
    for (std::size_t j = 0; j < v.size() && j < 8; ++j) dst[j] = v[j];
  } else if (key == "ys") {
    const std::vector<double> v = number_list(value);
    if (v.empty()) {
      st.ys_empty = true;
    } else {
      st.ys_seen = true;
      m.ys = v[0];
    }
  } else if (key == "lo") {
    m.lo = number_list(value);
  } else if (key == "hi") {
    m.hi = number_list(value);
  } else if (key == "grid_T") {
    m.grid_T = number_list(value);
  } else if (key == "grid_k") {
    m.grid_k = number_list(value);
  }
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
    if (nl == nullptr) break;
    pos = end + 1;
  }
  // Step 4: the widths and the kind, then the checks the kind implies.
  if (st.dims.size() < 2 || st.dims.size() > static_cast<std::size_t>(kMaxDims) || !st.kind_seen ||
      st.kind_empty || !(st.kind >= 1.0 && st.kind < 8.0) || st.dims_bad || !st.ys_seen || st.ys_empty)
    return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
  m->kind = static_cast<int32_t>(st.kind);
  m->nl = static_cast<int32_t>(st.dims.size()) - 1;
  for (std::size_t j = 0; j < st.dims.size(); ++j) m->d[j] = static_cast<int32_t>(st.dims[j]);
  const KindShape shape = kind_shape(m->kind);
  if (m->d[0] != shape.d0 || m->d[m->nl] != shape.dlast) return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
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
  // Step 6: the payload and its digest.
  m->weights.resize(static_cast<std::size_t>(nw));
  m->biases.resize(static_cast<std::size_t>(nb));
  if (nw > 0) std::memcpy(m->weights.data(), data + P, static_cast<std::size_t>(nw) * 8);
  if (nb > 0) std::memcpy(m->biases.data(), data + P + 8 * nw, static_cast<std::size_t>(nb) * 8);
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
    if (!grid_rows_ok(m->grid_k)) return set_last_error(TN_ERR_BAD_ARG, kBadHeader);
  } else {
    m->grid_T.clear();
    m->grid_k.clear();
  }
  if (m->lo.size() != static_cast<std::size_t>(m->ninputs) || m->hi.size() != static_cast<std::size_t>(m->ninputs))
    return set_last_error(TN_ERR_BAD_ARG, "domain missing");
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
