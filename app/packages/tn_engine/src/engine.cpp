/*
 * Turns the native library's C entry points into typed C++ calls. The pricing and fitting methods
 * share one path: check the lengths and the needed exports, pack the input into columns, make one
 * or more native calls, raise a negative status as an exception with the library's own error text,
 * and reshape the flat output. An unsolved volatility is NaN throughout. Loading a key and
 * verifying a certificate report their failures in the returned value instead. The library keeps
 * its last error and its certificate state per thread, so an error text must be fetched before the
 * next native call on that thread.
 */
#include "tn_engine/engine.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>

#include "tn_core/format.h"

namespace tn {

namespace {

// The largest key accepted, in bytes; loadCertKey reads up to one byte more to notice a longer
// file.
constexpr std::size_t kMaxKeyBytes = 65536;
constexpr int32_t kDetailsCap = 8192;

std::string_view familyName(Family f) {
  switch (f) {
    case Family::American:
      return "American options";
    case Family::Surfaces:
      return "volatility surfaces";
    case Family::Exposure:
      return "dealer exposure";
    case Family::ExactIndicators:
      return "exact indicators";
  }
  return "";
}

// The rows of idx as separate columns; flag is the call flag, or 1 − call flag (a kind) when kind is set.
struct Rows {
  std::vector<double> S, K, T, r, q, sigma;
  std::vector<int32_t> flag;
};
// Copies the chosen rows in the order of idx, so entry k of a native result belongs to input row
// idx[k] and the caller can scatter it back.
Rows gather(const OptionColumns& in, const std::vector<std::size_t>& idx, bool kind) {
  Rows o;
  const std::size_t n = idx.size();
  for (auto* v : {&o.S, &o.K, &o.T, &o.r, &o.q, &o.sigma}) v->reserve(n);
  o.flag.reserve(n);
  for (std::size_t i : idx) {
    o.S.push_back(in.S[i]);
    o.K.push_back(in.K[i]);
    o.T.push_back(in.T[i]);
    o.r.push_back(in.r[i]);
    o.q.push_back(in.q[i]);
    o.sigma.push_back(in.sigma[i]);
    const int32_t call = in.call[i] != 0 ? 1 : 0;
    o.flag.push_back(kind ? 1 - call : call);
  }
  return o;
}

// Cleans a key buffer on every way out.
struct Wipe {
  // Only a reference: the vector must be declared before the guard, so that it outlives it, and
  // must not reallocate, since the bytes left in the old block would not be cleansed.
  std::vector<char>& buf;
  ~Wipe() { OPENSSL_cleanse(buf.data(), buf.size()); }
};

}  // namespace

// Gives unsolved rows a single mark: zero, negative, infinite and NaN values all become NaN, so
// callers need only test isnan.
double normaliseSigma(double sigma) {
  return std::isfinite(sigma) && sigma > 0 ? sigma : kNaN;
}

// version_ is read through lib_, so lib_ has to be initialised first. Members are initialised in
// the order the class declares them, not in the order written here.
Engine::Engine(std::filesystem::path path, std::unique_ptr<NativeLibrary> lib)
    : path_(std::move(path)), lib_(std::move(lib)), version_(utf8Lossy(lib_->exports().version())) {}

std::unique_ptr<Engine> Engine::open(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) {
    // Never a bare name: the loader would search its path list for it.
    throw EngineException(kEngineUnusable,
                          "The Tarnwick engine could not be opened from " + path.string() + " (" +
                              ec.message() +
                              "). Set TARNWICK_LIB to the library's path, or reinstall Tarnwick.");
  }
  auto lib = std::make_unique<NativeLibrary>(absolute);
  return std::unique_ptr<Engine>(new Engine(absolute, std::move(lib)));
}

std::string Engine::cpuPath() const {
  return utf8Lossy(exports().cpuPath());
}

// A family counts as present only when all the entry points listed for it were found, so a build
// with just one of the two American ones reports false.
bool Engine::has(Family family) const {
  const Exports& x = exports();
  switch (family) {
    case Family::American:
      return x.ivAmerican != nullptr && x.priceAmerican != nullptr;
    case Family::Surfaces:
      return x.surfaceFitSvi != nullptr && x.sviCalendarViolations != nullptr && x.surfaceFitSsvi != nullptr;
    case Family::Exposure:
      return x.gexExposure != nullptr;
    case Family::ExactIndicators:
      return x.indicatorsRollingVar != nullptr;
  }
  return false;
}

// Raises a negative native status as an exception and never returns, which lets callers use their
// output buffers right after the status check.
void Engine::fail(int32_t status) const {
  // Read at once, on this thread: the next native call would replace it.
  throw EngineException(status, utf8Lossy(exports().lastError()));
}

void Engine::missing(std::string_view exportName, std::string_view what, Family family) {
  throw EngineException(kEngineNoExport, "This engine build has no " + std::string(exportName) + ", which " +
                                             std::string(what) +
                                             " needs. Install an engine build that includes " +
                                             std::string(familyName(family)) + ".");
}

// Lists the names of a set, 0 for European and 1 for American as the callers here use it. The
// order matters: name k labels block k of the buffer the named Greek calls fill.
std::vector<std::string> Engine::namedSet(int32_t set) const {
  const int32_t count = exports().greeksNamedCount(set);
  if (count < 0) fail(count);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const char* name = exports().greeksNamedName(set, k);
    if (name == nullptr)
      throw EngineException(-2, "greeks_named_name: no name for index " + std::to_string(k));
    names.push_back(utf8Lossy(name));
  }
  return names;
}

// Model prices for a mixed list. The rows are split by style, each group is priced in one call,
// and the prices are scattered back to their input positions. For american = {0, 1, 0}, eu is {0,
// 2} and am is {1}.
std::vector<double> Engine::values(const OptionColumns& in, const std::vector<int32_t>& american) const {
  if (!in.consistent() || american.size() != in.size()) throwLengthMismatch("values");
  std::vector<std::size_t> eu, am;
  for (std::size_t i = 0; i < in.size(); ++i) (american[i] != 0 ? am : eu).push_back(i);
  const Exports& x = exports();
  if (!am.empty() && x.priceAmerican == nullptr)
    missing("tn_price_american", "pricing American contracts", Family::American);

  std::vector<double> out(in.size(), kNaN);
  if (!eu.empty()) {
    Rows e = gather(in, eu, true);
    // One value per row, while greeksNamed, which passes no options, needs room for the whole set.
    // The options and the size of this buffer must therefore change together.
    std::vector<double> price(eu.size());
    const int32_t opts[2] = {1, 0};
    const int32_t st =
        x.greeksEuropeanNamed(static_cast<int64_t>(eu.size()), e.S.data(), e.K.data(), e.T.data(), e.r.data(),
                              e.q.data(), e.sigma.data(), e.flag.data(), price.data(), opts);
    if (st < 0) fail(st);
    for (std::size_t k = 0; k < eu.size(); ++k) out[eu[k]] = price[k];
  }
  if (!am.empty()) {
    Rows a = gather(in, am, false);
    std::vector<double> price(am.size());
    const int32_t st =
        x.priceAmerican(static_cast<int64_t>(am.size()), a.S.data(), a.K.data(), a.T.data(), a.r.data(),
                        a.q.data(), a.sigma.data(), a.flag.data(), price.data(), nullptr, nullptr);
    if (st < 0) fail(st);
    for (std::size_t k = 0; k < am.size(); ++k) out[am[k]] = price[k];
  }
  return out;
}

// Finds the chance of finishing in the money from the first derivative of the call price in the
// strike. It first asks the engine which coefficient that is, then values all rows as calls and
// takes the complement for puts.
std::vector<double> Engine::probItm(const OptionColumns& in) const {
  if (!in.consistent()) throwLengthMismatch("probItm");
  const std::size_t n = in.size();
  if (n == 0) return {};
  const Exports& x = exports();
  const int32_t ncoef = x.greeksNcoef(6, 1);
  if (ncoef < 0) fail(ncoef);
  int32_t strikeIndex = -1;
  // Each coefficient is described by its exponents in the six variables. The strike comes sixth,
  // so {0, 0, 0, 0, 0, 1} is the wanted one. Searching for it avoids relying on a fixed position
  // in the engine's output.
  for (int32_t c = 0; c < ncoef && strikeIndex < 0; ++c) {
    int32_t e[6];
    const int32_t st = x.greeksMonomial(6, 1, c, e);
    if (st < 0) fail(st);
    if (e[0] == 0 && e[1] == 0 && e[2] == 0 && e[3] == 0 && e[4] == 0 && e[5] == 1) strikeIndex = c;
  }
  if (strikeIndex < 0) throw EngineException(-2, "probItm: the engine has no strike derivative");

  std::vector<double> T(n), sigma(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Keeps zero and negative times and volatilities just above zero. The input value stands first
    // in std::max so that a NaN is returned unchanged and not replaced by the floor.
    T[i] = std::max(in.T[i], 1e-9);
    sigma[i] = std::max(in.sigma[i], 1e-9);
  }
  // Kind 0 is a call, whatever the row holds, because the formula below needs the derivative of
  // the call price.
  const std::vector<int32_t> kind(n, 0);
  std::vector<double> out(n * static_cast<std::size_t>(ncoef));
  const int32_t st = x.greeksEuropean(static_cast<int64_t>(n), in.S.data(), in.K.data(), T.data(),
                                      in.r.data(), in.q.data(), sigma.data(), kind.data(), 6, 1, out.data());
  if (st < 0) fail(st);
  std::vector<double> p(n);
  for (std::size_t i = 0; i < n; ++i) {
    // −∂C/∂K is the discounted probability of finishing above the strike.
    const double value = -out[i * static_cast<std::size_t>(ncoef) + static_cast<std::size_t>(strikeIndex)];
    // Undoes the discounting, and the clamp removes what rounding pushes outside 0 to 1. With r =
    // 0.05, T = 1 and value = 0.5, the call gets about 0.526 and a put at the same strike 0.474. T
    // here is the floored time, the same one the engine used.
    const double call = std::clamp(std::exp(in.r[i] * T[i]) * value, 0.0, 1.0);
    p[i] = in.call[i] != 0 ? call : 1 - call;
  }
  return p;
}

NamedSeries Engine::greeksNamed(const OptionColumns& in, bool american) const {
  if (!in.consistent()) throwLengthMismatch("greeks");
  NamedSeries out;
  out.names = namedSet(american ? 1 : 0);
  const std::size_t n = in.size(), count = out.names.size();
  out.values.assign(count, std::vector<double>(n, kNaN));
  // An empty input still returns the names, each with an empty column.
  if (n == 0) return out;
  std::vector<std::size_t> all(n);
  std::iota(all.begin(), all.end(), std::size_t{0});
  Rows rows = gather(in, all, !american);
  std::vector<double> buf(count * n);
  const auto fn = american ? exports().greeksAmericanNamed : exports().greeksEuropeanNamed;
  const int32_t st = fn(static_cast<int64_t>(n), rows.S.data(), rows.K.data(), rows.T.data(), rows.r.data(),
                        rows.q.data(), rows.sigma.data(), rows.flag.data(), buf.data(), nullptr);
  if (st < 0) fail(st);
  // The native buffer is grouped by name, not by row: block k starts at k * n and holds that
  // name's value for each row.
  for (std::size_t k = 0; k < count; ++k)
    std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(k * n), n, out.values[k].begin());
  return out;
}

std::vector<double> Engine::impliedVol(const std::vector<double>& prices, const OptionColumns& in,
                                       bool american) const {
  if (!in.consistent() || prices.size() != in.size()) throwLengthMismatch("impliedVol");
  const Exports& x = exports();
  // Tested before the empty case, so an American request without rows also throws on a build that
  // lacks the solver.
  if (american && x.ivAmerican == nullptr) {
    missing("tn_iv_american", "solving American implied volatilities", Family::American);
  }
  const std::size_t n = in.size();
  std::vector<double> sigma(n, kNaN);
  if (n == 0) return sigma;
  std::vector<int32_t> isCall(n);
  for (std::size_t i = 0; i < n; ++i) isCall[i] = in.call[i] != 0 ? 1 : 0;
  const int32_t st =
      american
          ? x.ivAmerican(static_cast<int64_t>(n), prices.data(), in.S.data(), in.K.data(), in.T.data(),
                         in.r.data(), in.q.data(), isCall.data(), sigma.data(), nullptr, nullptr)
          : x.ivEuropeanSpot(static_cast<int64_t>(n), prices.data(), in.S.data(), in.K.data(), in.T.data(),
                             in.r.data(), in.q.data(), isCall.data(), sigma.data(), nullptr, nullptr);
  if (st < 0) fail(st);
  // Applied after the call so that whatever the solver leaves in a failed row reaches the caller
  // as NaN.
  for (double& s : sigma) s = normaliseSigma(s);
  return sigma;
}

// Returns, for each quote, the price and its partial derivatives up to third order in five
// variables, with a table of exponents saying which coefficient is which. The engine's layout is
// checked before any quote is valued.
Partials Engine::partials(const std::vector<Quote>& quotes, const std::vector<double>& vols) const {
  if (quotes.size() != vols.size()) throwLengthMismatch("partials");
  const Exports& x = exports();
  const int32_t ncoef = x.greeksNcoef(5, 3);
  if (ncoef < 0) fail(ncoef);
  // Five variables up to total order 3 give 8 * 7 * 6 / 6 = 56 coefficients. The sizes below are
  // fixed at 56, so another count would make the native call write a different amount than buf
  // holds.
  if (ncoef != 56) {
    throw EngineException(-2, "partials: the engine reports " + std::to_string(ncoef) +
                                  " coefficients of order 3 in five variables, not 56");
  }
  Partials out;
  out.exponents.resize(56);
  for (int32_t c = 0; c < 56; ++c) {
    const int32_t st = x.greeksMonomial(5, 3, c, out.exponents[static_cast<std::size_t>(c)].data());
    if (st < 0) fail(st);
  }
  const auto order = [](const std::array<int32_t, 5>& e) { return e[0] + e[1] + e[2] + e[3] + e[4]; };
  if (order(out.exponents[0]) != 0) {
    throw EngineException(-2, "partials: the engine's first coefficient is not the price");
  }
  // Total order may not fall from one coefficient to the next: orders 0, 1, 1, 2 pass, while 0, 2,
  // 1 is refused. The arrangement within one order is left to the engine and read from the
  // exponents.
  for (std::size_t c = 1; c < 56; ++c) {
    if (order(out.exponents[c]) < order(out.exponents[c - 1])) {
      throw EngineException(-2, "partials: the engine's coefficients are not in graded order");
    }
  }
  const std::size_t n = quotes.size();
  out.values.assign(n, std::vector<double>(56, kNaN));
  if (n == 0) return out;
  std::vector<double> S(n), K(n), T(n), r(n), q(n);
  std::vector<int32_t> kind(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Quote& qt = quotes[i];
    S[i] = qt.spot;
    K[i] = qt.strike;
    T[i] = qt.T;
    r[i] = qt.r;
    q[i] = qt.q;
    // The opposite of the call flag: 0 for a call and 1 for a put.
    kind[i] = qt.call ? 0 : 1;
  }
  std::vector<double> buf(n * 56);
  const int32_t st = x.greeksEuropean(static_cast<int64_t>(n), S.data(), K.data(), T.data(), r.data(),
                                      q.data(), vols.data(), kind.data(), 5, 3, buf.data());
  if (st < 0) fail(st);
  // Unlike the named Greeks, this buffer is grouped by row: quote i owns the 56 values that start
  // at i * 56.
  for (std::size_t i = 0; i < n; ++i)
    std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(i * 56), 56, out.values[i].begin());
  return out;
}

namespace {

// Requires one time per slice and, within a slice, as many volatilities as k values. Slices may
// differ in length from one another.
void checkSlices(std::string_view op, const std::vector<std::vector<double>>& k,
                 const std::vector<std::vector<double>>& iv, const std::vector<double>& T) {
  if (k.size() != iv.size() || k.size() != T.size()) throwLengthMismatch(op);
  for (std::size_t e = 0; e < k.size(); ++e) {
    if (k[e].size() != iv[e].size()) throwLengthMismatch(op);
  }
}

}  // namespace

// Fits each expiry on its own and then checks the fits against one another in time order. Both
// exports are demanded up front, even for a single expiry that needs no calendar check.
SviResult Engine::fitSvi(const std::vector<std::vector<double>>& k,
                         const std::vector<std::vector<double>>& iv, const std::vector<double>& T) const {
  checkSlices("fitSvi", k, iv, T);
  const Exports& x = exports();
  if (x.surfaceFitSvi == nullptr)
    missing("tn_surface_fit_svi", "fitting volatility smiles", Family::Surfaces);
  if (x.sviCalendarViolations == nullptr) {
    missing("tn_svi_calendar_violations", "checking smiles for calendar arbitrage", Family::Surfaces);
  }
  const std::size_t nexp = k.size();
  std::vector<tn_svi_fit> records(nexp);
  for (std::size_t e = 0; e < nexp; ++e) {
    const int32_t st = x.surfaceFitSvi(static_cast<int64_t>(k[e].size()), nonNull(k[e]), nonNull(iv[e]),
                                       nullptr, &records[e], T[e]);
    if (st < 0) fail(st);
  }
  SviResult out;
  // With fewer than two expiries there is no pair to compare, and calendarViolations keeps its
  // initial value.
  if (nexp >= 2) {
    std::vector<std::size_t> order(nexp);
    // Sorts positions and not the records, so the fits can still be returned in input order. T =
    // {0.5, NaN, 0.25} gives order {2, 0, 1}.
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Times ascending, every NaN time after every number (NaNs equal): plain `<` is not a strict weak
    // ordering once a NaN appears, and the calendar check would see an order that depends on its place.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      if (std::isnan(T[a])) return false;
      return std::isnan(T[b]) || T[a] < T[b];
    });
    std::vector<tn_svi_fit> sorted;
    std::vector<double> sortedT;
    for (std::size_t e : order) {
      sorted.push_back(records[e]);
      sortedT.push_back(T[e]);
    }
    const int64_t violations =
        x.sviCalendarViolations(static_cast<int32_t>(nexp), sorted.data(), sortedT.data(), -0.5, 0.5, 101);
    // The return value is a count when it is zero or more and a status code when negative.
    if (violations < 0) fail(static_cast<int32_t>(violations));
    out.calendarViolations = violations;
  }
  for (const tn_svi_fit& r : records) {
    SviFit f;
    f.status = r.status;
    // For a status of -1 the parameters are not copied, so the fit keeps its default values and
    // only the status tells what happened.
    if (r.status != -1) {
      f.a = r.a;
      f.b = r.b;
      f.rho = r.rho;
      f.m = r.m;
      f.s = r.sigma;
      f.rmse = r.rmse;
      f.minG = r.min_g;
    }
    out.fits.push_back(f);
  }
  return out;
}

// Fits one surface to all expiries together. The slices are joined end to end, and the offsets
// tell the library where each begins.
SsviFit Engine::fitSsvi(const std::vector<std::vector<double>>& k, const std::vector<std::vector<double>>& iv,
                        const std::vector<double>& T) const {
  checkSlices("fitSsvi", k, iv, T);
  const Exports& x = exports();
  if (x.surfaceFitSsvi == nullptr)
    missing("tn_surface_fit_ssvi", "fitting a volatility surface", Family::Surfaces);
  const std::size_t nexp = k.size();
  // Holds nexp + 1 entries, so slice e covers offsets[e] up to but not including offsets[e + 1].
  // Slices of 3 and 2 points give {0, 3, 5}, and an empty slice repeats an offset.
  std::vector<int64_t> offsets{0};
  std::vector<double> kAll, ivAll;
  for (std::size_t e = 0; e < nexp; ++e) {
    kAll.insert(kAll.end(), k[e].begin(), k[e].end());
    ivAll.insert(ivAll.end(), iv[e].begin(), iv[e].end());
    offsets.push_back(static_cast<int64_t>(kAll.size()));
  }
  tn_ssvi_fit record{};
  SsviFit out;
  // Sized before the call because the library writes one theta per expiry straight into it.
  out.theta.assign(nexp, kNaN);
  const int32_t st = x.surfaceFitSsvi(static_cast<int32_t>(nexp), offsets.data(), nonNull(kAll),
                                      nonNull(ivAll), nullptr, nonNull(T), &record, nonNull(out.theta));
  if (st < 0) fail(st);
  out.rho = record.rho;
  out.eta = record.eta;
  out.gamma = record.gamma;
  out.rmse = record.rmse;
  out.status = record.status;
  return out;
}

void Engine::certBegin(const std::string& label) const {
  const int32_t st = exports().certBegin(label.c_str());
  if (st < 0) fail(st);
}

std::string Engine::certEnd() const {
  const char* text = nullptr;
  const int32_t st = exports().certEnd(&text);
  if (st < 0) fail(st);
  // Copied at once: the library's text lives only until this thread's next certificate call.
  return text != nullptr ? std::string(text) : std::string();
}

// Runs inside a catch block, where a second exception would replace the one being handled, so it
// must not throw.
void Engine::certAbort() const noexcept {
  exports().certAbort();
}

// Reads a signing key into a buffer that is wiped on return and hands it to the library. File and
// library failures are reported in message with loaded left unset.
KeyLoad Engine::loadCertKey(const std::filesystem::path& file) const {
  const std::string where = file.string();
  KeyLoad out;
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the file type is
  // checked. O_CLOEXEC keeps the descriptor out of programs started with exec.
  const int fd = ::open(where.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.message = "The signing key " + where + " could not be read (" + std::strerror(errno) + ").";
    return out;
  }
  struct stat st {};
  // Asks the open descriptor and not the path, so the file that is checked is the one that is
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.message = "The signing key " + where + " is not a regular file.";
    return out;
  }
  // Allocated at full size at once, so it never moves while it holds key bytes. The extra byte
  // tells a file of exactly 65536 bytes, which is accepted, from a longer one.
  std::vector<char> buf(kMaxKeyBytes + 1);
  Wipe wipe{buf};
  std::size_t len = 0;
  int readError = 0;
  // read may return fewer bytes than asked for, so it repeats until end of file, a full buffer or
  // an error. An interrupted call is simply tried again.
  while (len < buf.size()) {
    const ssize_t got = ::read(fd, buf.data() + len, buf.size() - len);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved here because close may change errno before the message is built.
      readError = errno;
      break;
    }
    if (got == 0) break;
    len += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (readError != 0) {
    out.message = "The signing key " + where + " could not be read (" + std::strerror(readError) + ").";
    return out;
  }
  if (len > kMaxKeyBytes) {
    out.message = "The signing key " + where + " is larger than 64 KB; it is not a Tarnwick signing key.";
    return out;
  }
  const int32_t status = exports().certLoadKeyFromMemory(buf.data(), static_cast<int64_t>(len));
  if (status < 0) {
    out.message = utf8Lossy(exports().lastError());
    return out;
  }
  out.loaded = true;
  // Only a warning, as the key is already loaded. Read permission for the group or for others is
  // enough: mode 0640 warns, 0600 does not.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    out.warning =
        "The signing key " + where + " can be read by other users of this computer. Run chmod 600 on it.";
  }
  return out;
}

// A certificate that fails is an ordinary result here and not an exception: valid is false and
// details["error"] holds the reason.
CertVerdict Engine::verifyCertificate(std::string_view text) const {
  CertVerdict out;
  if (text.find('\0') != std::string_view::npos) {
    // The library reads up to the first NUL; a text that goes on past it is not one certificate.
    out.details["error"] = "cert_verify: the text holds a NUL byte";
    return out;
  }
  // A string_view need not end in NUL, which the C call relies on to find the end of the text.
  const std::string copy(text);
  std::vector<char> details(static_cast<std::size_t>(kDetailsCap), '\0');
  const int32_t st = exports().certVerifySignature(copy.c_str(), details.data(), kDetailsCap);
  const std::string error = st < 0 ? utf8Lossy(exports().lastError()) : std::string();
  // Guarantees that the text handed to the parser ends inside the buffer, even if the library
  // filled it completely.
  details.back() = '\0';
  std::optional<Json> parsed = parseJsonBounded(details.data());
  // Falls back to an empty object when the details do not parse or are not an object, so the
  // "error" key can be added below. The verdict rests on the status alone.
  out.details = parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
  out.valid = st >= 0;
  if (st < 0) out.details["error"] = error;
  return out;
}

}  // namespace tn
