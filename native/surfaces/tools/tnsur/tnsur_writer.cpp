// The .tnsur writer: magic, header length, header lines, zero padding to a multiple of 8, weights, biases.
#include "tnsur_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace tn::tnsur {

namespace {

// Turns a Spec into the bytes of a .tnsur file and supplies the default specs, test weights and
// corpus that the tests and tnsur_make share. default_spec gives a complete model of a kind, the
// caller changes fields, header_text renders the header and write joins header, padding and
// payload. Nothing here validates a Spec, so write produces malformed files just as readily, which
// the corpus relies on. Code that changes dims has to call fill again, since the payload is sized
// from them.
void append_number(std::string& s, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  s.append(buf, r.ptr);
}

// An empty list still writes its key, as a line without values.
void append_list(std::string& s, const char* key, const double* v, std::size_t n) {
  s += key;
  for (std::size_t i = 0; i < n; ++i) {
    s += ' ';
    append_number(s, v[i]);
  }
  s += '\n';
}

// Days to each grid_T node; default_spec divides them by 365.
const double kDays[12] = {7, 14, 30, 61, 91, 137, 182, 273, 365, 456, 547, 730};

}  // namespace

// The first and last widths belong to the kind, and tnsur_make holds --dims to them. The 204 is 12
// grid_T nodes by 17 grid_k nodes. Any kind outside 1 to 6 gets the widths of kind 7.
std::vector<int> default_dims(int kind) {
  switch (kind) {
    case 1:
    case 2:
      return {8, 16, 16, 1};
    case 3:
    case 4:
      return {5, 16, 16, 1};
    case 5:
      return {5, 32, 32, 204};
    case 6:
      return {4, 32, 32, 204};
    default:
      return {6, 32, 32, 33};
  }
}

int64_t weight_count(const std::vector<int>& dims) {
  int64_t n = 0;
  // One weight per pair of neighbouring nodes: 5, 16, 16, 1 gives 80 + 256 + 16 = 352. The product
  // is taken in 64 bits because two widths of 65536 would overflow an int.
  for (std::size_t l = 0; l + 1 < dims.size(); ++l) n += int64_t{dims[l]} * dims[l + 1];
  return n;
}

int64_t bias_count(const std::vector<int>& dims) {
  int64_t n = 0;
  // One bias per node after the input layer, so 5, 16, 16, 1 gives 33.
  for (std::size_t l = 1; l < dims.size(); ++l) n += dims[l];
  return n;
}

Spec default_spec(int kind) {
  Spec s;
  s.kind = kind;
  s.dims = default_dims(kind);
  s.fc.fill(0.0);
  s.fhw.fill(1.0);
  s.ys = 0.01;
  switch (kind) {
    case 1:
    case 2:
      s.lo = {0.5, 0.02, 0.05, 0.0, 0.0, 0.0};
      s.hi = {1.5, 2.0, 0.8, 0.1, 0.05, 2.0};
      break;
    case 3:
    case 4:
      s.lo = {0.5, 0.02, 0.05, 0.0, 0.0};
      s.hi = {1.5, 2.0, 0.8, 0.1, 0.1};
      break;
    case 5:
      s.lo = {0.0025, 0.1, 0.0025, 0.05, -0.95};
      s.hi = {0.25, 10.0, 0.25, 2.0, 0.5};
      break;
    case 6:
      s.lo = {0.02, 0.5, -0.95, 0.0025};
      s.hi = {0.5, 4.0, 0.0, 0.25};
      break;
    default:
      s.lo = {0.0025, 0.1, 0.0025, 0.05, -0.95, 0.02};
      s.hi = {0.25, 10.0, 0.25, 2.0, 0.5, 2.0};
      break;
  }
  if (kind == 5 || kind == 6) {
    for (double d : kDays) s.grid_T.push_back(d / 365.0);
    for (double T : s.grid_T) {
      // The range widens with the square root of T until it meets -0.5 and 0.3. At 7 days it is
      // about -0.208 to 0.111; at 730 days both limits apply.
      const double lo = std::max(-1.5 * std::sqrt(T), -0.5), hi = std::min(0.8 * std::sqrt(T), 0.3);
      // Seventeen evenly spaced nodes per T, stored row after row, with j = 0 at lo and j = 16 at
      // hi.
      for (int j = 0; j < 17; ++j) s.grid_k.push_back(lo + (hi - lo) * j / 16.0);
    }
  }
  s.err = {{"rmse", 0.001}};
  s.product = "test";
  fill(s, Weights::Zero);
  return s;
}

// Runs from -8/64 to 8/64 in steps of 1/64, all exact in binary. Layer 0, output 1, input 2 gives
// 19 % 17 - 8 = -6, so -0.09375. The unequal factors of o and i make swapped rows and columns
// show.
double pattern_weight(int l, int o, int i) {
  return static_cast<double>((3 * l + 5 * o + 7 * i) % 17 - 8) / 64.0;
}

// Runs from -4/32 to 4/32: layer 1, output 3 gives 7 - 4 = 3, so 0.09375.
double pattern_bias(int l, int o) {
  return static_cast<double>((l + 2 * o) % 9 - 4) / 32.0;
}

// Resizes both arrays to the current dims and sets them to zero or the pattern. Weights go layer
// by layer, then by output node, with that node's inputs side by side; biases follow the same
// order of layers and outputs.
void fill(Spec& s, Weights w) {
  s.weights.assign(static_cast<std::size_t>(weight_count(s.dims)), 0.0);
  s.biases.assign(static_cast<std::size_t>(bias_count(s.dims)), 0.0);
  if (w == Weights::Zero) return;
  std::size_t wi = 0, bi = 0;
  for (std::size_t l = 0; l + 1 < s.dims.size(); ++l)
    for (int o = 0; o < s.dims[l + 1]; ++o) {
      for (int i = 0; i < s.dims[l]; ++i) s.weights[wi++] = pattern_weight(static_cast<int>(l), o, i);
      s.biases[bi++] = pattern_bias(static_cast<int>(l), o);
    }
}

std::string header_text(const Spec& s) {
  std::string h = "kind " + std::to_string(s.kind) + "\n";
  h += "dims";
  for (int d : s.dims) {
    h += ' ';
    h += std::to_string(d);
  }
  h += "\n";
  // fc and fhw are written with all 8 slots whatever the input width of the kind.
  append_list(h, "fc", s.fc.data(), 8);
  append_list(h, "fhw", s.fhw.data(), 8);
  append_list(h, "ys", &s.ys, 1);
  append_list(h, "lo", s.lo.data(), s.lo.size());
  append_list(h, "hi", s.hi.data(), s.hi.size());
  if (s.kind == 5 || s.kind == 6) {
    append_list(h, "grid_T", s.grid_T.data(), s.grid_T.size());
    append_list(h, "grid_k", s.grid_k.data(), s.grid_k.size());
  }
  for (const auto& e : s.err) {
    h += "err " + e.first + " ";
    append_number(h, e.second);
    h += "\n";
  }
  h += "product " + s.product + "\n";
  return h;
}

std::vector<uint8_t> write(const Spec& s) {
  const std::string h = s.header_override ? *s.header_override : header_text(s);
  std::vector<uint8_t> out(12 + h.size());
  std::memcpy(out.data(), "TNSUR001", 8);
  const uint32_t L = static_cast<uint32_t>(h.size());
  // The length is copied in the machine's own byte order; on a little-endian machine 4 becomes 4,
  // 0, 0, 0.
  std::memcpy(out.data() + 8, &L, 4);
  std::memcpy(out.data() + 12, h.data(), h.size());
  // Rounds up to a multiple of 8 with zero bytes: 101 becomes 104, and 104 stays.
  out.resize((out.size() + 7) / 8 * 8, 0);
  const std::size_t at = out.size();
  out.resize(at + 8 * (s.weights.size() + s.biases.size()));
  // An empty vector may return a null pointer, which memcpy must not be given even for zero bytes.
  if (!s.weights.empty()) std::memcpy(out.data() + at, s.weights.data(), 8 * s.weights.size());
  if (!s.biases.empty())
    std::memcpy(out.data() + at + 8 * s.weights.size(), s.biases.data(), 8 * s.biases.size());
  // Grows or cuts the end of the finished file while the header stays the same, so the size no
  // longer agrees with dims.
  if (s.payload_delta > 0) out.resize(out.size() + static_cast<std::size_t>(s.payload_delta), 0);
  if (s.payload_delta < 0) out.resize(out.size() - static_cast<std::size_t>(-s.payload_delta));
  return out;
}

// Two well-formed files per kind, zero and pattern, then the edge cases. The names are used as
// file names by tnsur_make --corpus.
std::vector<std::pair<std::string, std::vector<uint8_t>>> corpus() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> c;
  for (int kind = 1; kind <= 7; ++kind) {
    Spec s = default_spec(kind);
    c.emplace_back("kind" + std::to_string(kind) + "_zero.tnsur", write(s));
    fill(s, Weights::Pattern);
    c.emplace_back("kind" + std::to_string(kind) + "_pattern.tnsur", write(s));
  }
  auto edit = [&](const char* name, int kind, auto change) {
    Spec s = default_spec(kind);
    change(s);
    c.emplace_back(name, write(s));
  };
  {
    std::vector<uint8_t> tiny = {'T', 'N', 'S', 'U', 'R', '0', '0', '1', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
    c.emplace_back("sixteen_bytes.tnsur", tiny);
  }
  edit("empty_header.tnsur", 1, [](Spec& s) { s.header_override = ""; });
  edit("one_byte_more.tnsur", 3, [](Spec& s) { s.payload_delta = 1; });
  edit("one_byte_less.tnsur", 3, [](Spec& s) { s.payload_delta = -1; });
  edit("negative_dims.tnsur", 1, [](Spec& s) {
    // With both arrays cleared the file ends after the header and its padding.
    s.header_override = "kind 1\ndims -1 -1\nys 0.01\nlo 0 0 0 0 0 0\nhi 1 1 1 1 1 1\n";
    s.weights.clear();
    s.biases.clear();
  });
  edit("comma_list.tnsur", 3, [](Spec& s) { s.header_override = header_text(s) + "fc 1,2,3\n"; });
  // Drops the last grid_T node and keeps all 204 grid_k numbers.
  edit("grid_11.tnsur", 5, [](Spec& s) { s.grid_T.pop_back(); });
  edit("flat_grid_row.tnsur", 6, [](Spec& s) {
    // Only the first row is flattened: 17 equal nodes.
    for (int j = 0; j < 17; ++j) s.grid_k[j] = 0.0;
  });
  edit("indented.tnsur", 4, [](Spec& s) { s.header_override = " " + header_text(s); });
  edit("kind_nan.tnsur", 2, [](Spec& s) {
    std::string h = header_text(s);
    // Replaces the 6 characters of "kind 2", which fits because kinds have one digit.
    h.replace(0, 6, "kind nan");
    s.header_override = h;
  });
  return c;
}

}  // namespace tn::tnsur
