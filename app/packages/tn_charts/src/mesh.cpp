#include "tn_charts/mesh.h"

#include <QBrush>
#include <QImage>
#include <QLineF>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRgba64>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <limits>
#include <vector>

void TnVertexMesh::triangle(QPointF a, QRgb ca, QPointF b, QRgb cb, QPointF c, QRgb cc) {
  positions.ensure(positions.length() + 6);
  colors.ensure(colors.length() + 3);
  positions.add2(static_cast<float>(a.x()), static_cast<float>(a.y()));
  positions.add2(static_cast<float>(b.x()), static_cast<float>(b.y()));
  positions.add2(static_cast<float>(c.x()), static_cast<float>(c.y()));
  for (QRgb v : {ca, cb, cc}) {
    colors.ensure(colors.length() + 1);
    colors.data()[colors.length()] = static_cast<int32_t>(v);
    colors.setLength(colors.length() + 1);
  }
}

void TnVertexMesh::clear() {
  positions.clear();
  colors.clear();
}

void tnDrawVertexMesh(QPainter& p, const TnVertexMesh& mesh, bool antialias) {
  const int64_t n = std::min(mesh.positions.length() / 6, mesh.colors.length() / 3) * 3;
  tn::detail::drawTriangles(p, {mesh.positions.data(), static_cast<size_t>(n * 2)},
                            {mesh.colors.data(), static_cast<size_t>(n)}, antialias);
}

namespace tn::detail {

namespace {

bool gDirectAllowed = true;
int gSupersampling = 2;  // s = 4 costs about 3.5 × as much for no visible gain at chart sizes

// x × a / 255 per channel of a packed pixel, rounded as the raster engine rounds.
inline uint32_t byteMul(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ffu) * a;
  t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
  t &= 0xff00ffu;
  uint32_t u = ((x >> 8) & 0xff00ffu) * a;
  u = u + ((u >> 8) & 0xff00ffu) + 0x800080u;
  u &= 0xff00ff00u;
  return u | t;
}

inline void blend(uint32_t& d, uint32_t s) {
  const uint32_t a = s >> 24;
  if (a == 255)
    d = s;
  else if (a != 0)
    d = s + byteMul(d, 255 - a);
}

// The premultiplied form of a colour, as the raster engine makes it for a solid fill.
inline uint32_t premul(uint32_t argb) { return QRgba64::fromArgb32(argb).premultiplied().toArgb32(); }

struct Target {
  uint32_t* bits;
  qsizetype stride;  // in pixels
  int x0, y0, x1, y1;  // writable device pixels, end exclusive
  int ox = 0, oy = 0;  // device pixel of bits[0]
  uint32_t& at(int x, int y) { return bits[(y - oy) * stride + (x - ox)]; }
};

struct Xf {
  double sx, sy, tx, ty;
};

// Device pixels whose centres lie in [a, b): ceil(a − 0.5) … ceil(b − 0.5) − 1, clamped to lo … hi.
inline void centreSpan(double a, double b, int lo, int hi, int& from, int& to) {
  const double f = std::ceil(a - 0.5), t = std::ceil(b - 0.5);
  from = f < lo ? lo : f > hi ? hi : static_cast<int>(f);
  to = t < lo ? lo : t > hi ? hi : static_cast<int>(t);
}

// The clip as device pixels, or false when it is not one rectangle.
bool rectClip(const QPainter& p, const QTransform& dev, QRect& out, int w, int h) {
  out = QRect(0, 0, w, h);
  if (!p.hasClipping()) return true;
  const QPainterPath cp = p.clipPath();
  const QRectF br = cp.boundingRect();
  if (cp.elementCount() > 5) return false;
  for (int k = 0; k < cp.elementCount(); ++k) {
    const auto e = cp.elementAt(k);
    if ((e.x != br.left() && e.x != br.right()) || (e.y != br.top() && e.y != br.bottom())) return false;
  }
  const QRectF d = dev.mapRect(br);
  int x0, x1, y0, y1;
  centreSpan(d.left(), d.right(), 0, w, x0, x1);
  centreSpan(d.top(), d.bottom(), 0, h, y0, y1);
  out = QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1));
  return true;
}

bool scaleTranslate(const QTransform& t) {
  return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
}

// Source-over of one premultiplied colour over a run of pixels, with the rounding of blend();
// a translucent colour four pixels at a time where SSE2 is there (large translucent fills, such as the
// studio's floor, are a run per row).
void blendRun(uint32_t* row, int n, uint32_t pm) {
  const uint32_t a = pm >> 24;
  if (a == 255) {
    std::fill(row, row + n, pm);
    return;
  }
  if (a == 0) return;
  const uint32_t ia = 255 - a;
  int x = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128(), k = _mm_set1_epi16(static_cast<short>(ia)),
                half = _mm_set1_epi16(0x80), src = _mm_set1_epi32(static_cast<int>(pm));
  // Per channel (d·ia + (d·ia >> 8) + 0x80) >> 8 in 16-bit lanes (at most 65,407, so nothing wraps), then
  // the source added byte-wise (a premultiplied sum never carries).
  const auto scale = [&](__m128i v) {
    v = _mm_mullo_epi16(v, k);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), half), 8);
  };
  for (; x + 4 <= n; x += 4) {
    auto* at = reinterpret_cast<__m128i*>(row + x);
    const __m128i d = _mm_loadu_si128(at);
    const __m128i out = _mm_packus_epi16(scale(_mm_unpacklo_epi8(d, zero)), scale(_mm_unpackhi_epi8(d, zero)));
    _mm_storeu_si128(at, _mm_add_epi8(out, src));
  }
#endif
  for (; x < n; ++x) row[x] = pm + byteMul(row[x], ia);
}

void fillSpanRect(Target& tg, int x0, int x1, int y0, int y1, uint32_t pm) {
  for (int y = y0; y < y1; ++y) blendRun(&tg.at(x0, y), x1 - x0, pm);
}

// One row's run [from, to) of a shaded triangle. `start` holds the premultiplied channels (alpha, red, green,
// blue, each + 0.5 for rounding) at the run's first pixel and `step` their change per pixel. The channels
// go in fixed point (16 fraction bits) stepping by `fixedStep`, the triangle's step, so a pixel costs a few
// integer adds; where that step's rounding would leave 0 … 255 by the run's end (or the step is huge, on a
// sliver), the run takes its step from its own two ends, truncated toward zero so that it stays between them.
void shadeRun(uint32_t* row, int from, int to, const double start[4], const double step[4],
              const int32_t fixedStep[4], bool opaque) {
  constexpr int32_t kTop = static_cast<int32_t>(255.99 * 65536);
  const auto fixed = [](double v) {
    return static_cast<int32_t>(std::min(std::max(0.0, v), 255.99) * 65536);  // NaN as 0
  };
  int32_t f[4], g[4] = {0, 0, 0, 0};
  for (int q = opaque ? 1 : 0; q < 4; ++q) {
    f[q] = fixed(start[q]);
    g[q] = fixedStep[q];
    const int64_t last = f[q] + static_cast<int64_t>(g[q]) * (to - from - 1);
    if (last < 0 || last > kTop)
      g[q] = static_cast<int32_t>(static_cast<double>(fixed(start[q] + step[q] * (to - from - 1)) - f[q]) /
                                  (to - from - 1));
  }
  if (opaque) {
    int x = from;
#ifdef __SSE2__
    // Four pixels at a time: each channel's four lanes step by four steps.
    if (to - x >= 8) {
      const auto lanes = [](int32_t v, int32_t d) { return _mm_setr_epi32(v, v + d, v + 2 * d, v + 3 * d); };
      __m128i r = lanes(f[1], g[1]), gr = lanes(f[2], g[2]), b = lanes(f[3], g[3]);
      const __m128i dr = _mm_set1_epi32(4 * g[1]), dg = _mm_set1_epi32(4 * g[2]), db = _mm_set1_epi32(4 * g[3]);
      const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u)), red = _mm_set1_epi32(0xff0000),
                    green = _mm_set1_epi32(0xff00);
      const int start = x;
      for (; x + 4 <= to; x += 4) {
        __m128i px = _mm_or_si128(alpha, _mm_and_si128(r, red));
        px = _mm_or_si128(px, _mm_and_si128(_mm_srli_epi32(gr, 8), green));
        px = _mm_or_si128(px, _mm_srli_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), px);
        r = _mm_add_epi32(r, dr), gr = _mm_add_epi32(gr, dg), b = _mm_add_epi32(b, db);
      }
      for (int q = 1; q < 4; ++q) f[q] += g[q] * (x - start);
    }
#endif
    for (; x < to; ++x) {
      row[x] = 0xff000000u | (static_cast<uint32_t>(f[1]) & 0xff0000u) |
               ((static_cast<uint32_t>(f[2]) >> 8) & 0xff00u) | (static_cast<uint32_t>(f[3]) >> 16);
      f[1] += g[1], f[2] += g[2], f[3] += g[3];
    }
    return;
  }
  for (int x = from; x < to; ++x) {
    const uint32_t a = static_cast<uint32_t>(f[0]) >> 16;
    uint32_t px = a << 24;
    for (int q = 1; q < 4; ++q) px |= std::min(static_cast<uint32_t>(f[q]) >> 16, a) << (24 - 8 * q);
    blend(row[x], px);
    for (int q = 0; q < 4; ++q) f[q] += g[q];
  }
}

// shadeRun's opaque case for a run of `n` pixels from `row`, the same pixels written with less work per run
// (the heat map's cells are some 70,000 runs of about 18 pixels a paint): no alpha channel, the lanes made
// in registers, and past four pixels the run's last four go in one store that may overlap the one before it
// (each pixel's value is its own f + k·g), so that no run ends in a pixel-at-a-time tail.
[[gnu::always_inline]] inline void shadeOpaqueRun(uint32_t* row, int n, const double start[4], const double step[4],
                                                  const int32_t fixedStep[4]) {
  constexpr int32_t kTop = static_cast<int32_t>(255.99 * 65536);
  const auto fixed = [](double v) {
    return static_cast<int32_t>(std::min(std::max(0.0, v), 255.99) * 65536);  // NaN as 0
  };
  int32_t f[4], g[4];
  for (int q = 1; q < 4; ++q) {
    f[q] = fixed(start[q]);
    g[q] = fixedStep[q];
    const int64_t last = f[q] + static_cast<int64_t>(g[q]) * (n - 1);
    if (last < 0 || last > kTop) [[unlikely]]
      g[q] = static_cast<int32_t>(static_cast<double>(fixed(start[q] + step[q] * (n - 1)) - f[q]) / (n - 1));
  }
#ifdef __SSE2__
  if (n >= 4) {
    // A channel's four lanes from pixel k on: f + (k + {0, 1, 2, 3})·g, wrapping as the running sums do.
    const __m128i odd = _mm_setr_epi32(0, -1, 0, -1), high = _mm_setr_epi32(0, 0, -1, -1);
    const auto lanes = [&](int q, int k) {
      const __m128i gv = _mm_set1_epi32(g[q]);
      const __m128i ramp = _mm_add_epi32(_mm_and_si128(gv, odd), _mm_and_si128(_mm_add_epi32(gv, gv), high));
      const uint32_t base = static_cast<uint32_t>(f[q]) + static_cast<uint32_t>(g[q]) * static_cast<uint32_t>(k);
      return _mm_add_epi32(_mm_set1_epi32(static_cast<int>(base)), ramp);
    };
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u)), red = _mm_set1_epi32(0xff0000),
                  green = _mm_set1_epi32(0xff00);
    const auto store = [&](int k, __m128i r, __m128i gr, __m128i b) {
      __m128i px = _mm_or_si128(alpha, _mm_and_si128(r, red));
      px = _mm_or_si128(px, _mm_and_si128(_mm_srli_epi32(gr, 8), green));
      px = _mm_or_si128(px, _mm_srli_epi32(b, 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), px);
    };
    __m128i r = lanes(1, 0), gr = lanes(2, 0), b = lanes(3, 0);
    const __m128i dr = _mm_slli_epi32(_mm_set1_epi32(g[1]), 2), dg = _mm_slli_epi32(_mm_set1_epi32(g[2]), 2),
                  db = _mm_slli_epi32(_mm_set1_epi32(g[3]), 2);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      store(k, r, gr, b);
      r = _mm_add_epi32(r, dr), gr = _mm_add_epi32(gr, dg), b = _mm_add_epi32(b, db);
    }
    if (k < n) store(n - 4, lanes(1, n - 4), lanes(2, n - 4), lanes(3, n - 4));
    return;
  }
#endif
  for (int k = 0; k < n; ++k) {
    row[k] = 0xff000000u | (static_cast<uint32_t>(f[1]) & 0xff0000u) | ((static_cast<uint32_t>(f[2]) >> 8) & 0xff00u) |
             (static_cast<uint32_t>(f[3]) >> 16);
    f[1] += g[1], f[2] += g[2], f[3] += g[3];
  }
}

#ifdef __SSE2__
// One plane of an opaque shaded rectangle pair with its per-pixel steps laid out for shadeOpaqueRunX: red and
// green in one register, blue in the low lane of another, and each channel's fixed step as four lanes.
struct OpaquePlane {
  __m128d gx12, gx3, gy12, gy3;  // the channels' steps along x and y
  __m128d fix12, fix3;           // the fixed steps, as doubles for the range check
  __m128i ramp[3], step4[3];     // (0, 1, 2, 3)·g and 4·g per channel
  const double* gx;
  const int32_t* fix;
  OpaquePlane(const double* x, const double* y, const int32_t* f) : gx(x), fix(f) {
    gx12 = _mm_loadu_pd(x + 1), gx3 = _mm_set_sd(x[3]);
    gy12 = _mm_loadu_pd(y + 1), gy3 = _mm_set_sd(y[3]);
    fix12 = _mm_setr_pd(f[1], f[2]), fix3 = _mm_set_sd(f[3]);
    const __m128i odd = _mm_setr_epi32(0, -1, 0, -1), high = _mm_setr_epi32(0, 0, -1, -1);
    for (int q = 0; q < 3; ++q) {
      const __m128i gv = _mm_set1_epi32(f[q + 1]);
      ramp[q] = _mm_add_epi32(_mm_and_si128(gv, odd), _mm_and_si128(_mm_add_epi32(gv, gv), high));
      step4[q] = _mm_slli_epi32(gv, 2);
    }
  }
};

// shadeOpaqueRun with its start (`first12` red and green, `first3` blue in the low lane) and range check in
// vector registers; a run whose fixed steps would leave 0 … 255 goes to shadeOpaqueRun with the same start.
// `Inside` leaves the clamp and the check out, for a cell where neither can act (see rasterRectPair).
template <bool Inside>
[[gnu::always_inline]] inline void shadeOpaqueRunX(uint32_t* row, int n, __m128d first12, __m128d first3,
                                                   const OpaquePlane& pl) {
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.99), scale = _mm_set1_pd(65536);
  __m128i f12, f3;
  if constexpr (Inside) {
    f12 = _mm_cvttpd_epi32(_mm_mul_pd(first12, scale)), f3 = _mm_cvttpd_epi32(_mm_mul_pd(first3, scale));
    if (n < 4) [[unlikely]] {
      int32_t f[3] = {_mm_cvtsi128_si32(f12), _mm_cvtsi128_si32(_mm_srli_si128(f12, 4)), _mm_cvtsi128_si32(f3)};
      for (int k = 0; k < n; ++k) {
        row[k] = 0xff000000u | (static_cast<uint32_t>(f[0]) & 0xff0000u) |
                 ((static_cast<uint32_t>(f[1]) >> 8) & 0xff00u) | (static_cast<uint32_t>(f[2]) >> 16);
        f[0] += pl.fix[1], f[1] += pl.fix[2], f[2] += pl.fix[3];
      }
      return;
    }
  } else {
    // min(max(0, v), 255.99) · 65536 truncated, as shadeRun's `fixed` (a NaN gives 0).
    const __m128d d12 = _mm_mul_pd(_mm_min_pd(_mm_max_pd(first12, zero), top), scale);
    const __m128d d3 = _mm_mul_pd(_mm_min_pd(_mm_max_pd(first3, zero), top), scale);
    f12 = _mm_cvttpd_epi32(d12), f3 = _mm_cvttpd_epi32(d3);
    // The run's last value f + (n − 1)·g, exact in doubles, must stay in 0 … 255.99 (as fixed point).
    const __m128d last = _mm_set1_pd(n - 1), kTop = _mm_set1_pd(static_cast<int32_t>(255.99 * 65536));
    const __m128d l12 = _mm_add_pd(_mm_cvtepi32_pd(f12), _mm_mul_pd(pl.fix12, last));
    const __m128d l3 = _mm_add_pd(_mm_cvtepi32_pd(f3), _mm_mul_pd(pl.fix3, last));
    const __m128d out = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(l12, zero), _mm_cmpgt_pd(l12, kTop)),
                                  _mm_or_pd(_mm_cmplt_pd(l3, zero), _mm_cmpgt_pd(l3, kTop)));
    if (_mm_movemask_pd(out) != 0 || n < 4) [[unlikely]] {
      double first[4] = {0, 0, 0, 0};
      _mm_storeu_pd(first + 1, first12);
      _mm_store_sd(first + 3, first3);
      shadeOpaqueRun(row, n, first, pl.gx, pl.fix);
      return;
    }
  }
  __m128i r = _mm_add_epi32(_mm_shuffle_epi32(f12, 0x00), pl.ramp[0]);
  __m128i gr = _mm_add_epi32(_mm_shuffle_epi32(f12, 0x55), pl.ramp[1]);
  __m128i b = _mm_add_epi32(_mm_shuffle_epi32(f3, 0x00), pl.ramp[2]);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u)), red = _mm_set1_epi32(0xff0000),
                green = _mm_set1_epi32(0xff00);
  const auto store = [&](int k, __m128i rr, __m128i gg, __m128i bb) {
    __m128i px = _mm_or_si128(alpha, _mm_and_si128(rr, red));
    px = _mm_or_si128(px, _mm_and_si128(_mm_srli_epi32(gg, 8), green));
    px = _mm_or_si128(px, _mm_srli_epi32(bb, 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), px);
  };
  // The last four pixels' lanes: the first four's moved on by (n − 4)·g, wrapping as the running sums do.
  const uint32_t back = static_cast<uint32_t>(n - 4);
  const __m128i tr = _mm_add_epi32(r, _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(pl.fix[1]) * back)));
  const __m128i tg = _mm_add_epi32(gr, _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(pl.fix[2]) * back)));
  const __m128i tb = _mm_add_epi32(b, _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(pl.fix[3]) * back)));
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    store(k, r, gr, b);
    r = _mm_add_epi32(r, pl.step4[0]), gr = _mm_add_epi32(gr, pl.step4[1]), b = _mm_add_epi32(b, pl.step4[2]);
  }
  if (k < n) store(n - 4, tr, tg, tb);
}
#endif

inline void fixedSteps(const double step[4], int32_t out[4]) {
  for (int q = 0; q < 4; ++q) out[q] = static_cast<int32_t>(std::clamp(step[q], -256.0, 256.0) * 65536);
}

// A colour's premultiplied channels (alpha, red, green, blue) as doubles.
inline void channels(uint32_t argb, double out[4]) {
  const double al = qAlpha(argb);
  out[0] = al;
  out[1] = qRed(argb) * al / 255.0;
  out[2] = qGreen(argb) * al / 255.0;
  out[3] = qBlue(argb) * al / 255.0;
}

struct V {
  double x, y;
};

inline bool topLeft(V a, V b) {
  const double dy = b.y - a.y, dx = b.x - a.x;
  return dy < 0 || (dy == 0 && dx > 0);
}

// One triangle in device coordinates into the target.
void rasterTriangle(Target& tg, V a, V b, V c, uint32_t ca, uint32_t cb, uint32_t cc) {
  double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (!(area != 0) || !std::isfinite(area)) return;
  if (area < 0) {
    std::swap(b, c);
    std::swap(cb, cc);
    area = -area;
  }
  int px0, px1, py0, py1;
  centreSpan(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}) + 1, tg.x0, tg.x1, px0, px1);
  centreSpan(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}) + 1, tg.y0, tg.y1, py0, py1);
  if (px0 >= px1 || py0 >= py1) return;
  const bool uniform = ca == cb && cb == cc;
  const bool opaque = qAlpha(ca) == 255 && qAlpha(cb) == 255 && qAlpha(cc) == 255;
  const uint32_t pm = premul(ca);
  if (uniform && (pm >> 24) == 0) return;
  // Premultiplied vertex colours for interpolation.
  double col[3][4];
  channels(ca, col[0]);
  channels(cb, col[1]);
  channels(cc, col[2]);
  const bool tl0 = topLeft(b, c), tl1 = topLeft(c, a), tl2 = topLeft(a, b);
  // Edge functions: e0 opposite a (edge b→c), e1 opposite b (c→a), e2 opposite c (a→b); each steps by a
  // constant per pixel, and so does every interpolated channel (a plane over the triangle), so a channel is
  // the edge functions weighted by the vertex values over the area.
  const double e0dx = -(c.y - b.y), e1dx = -(a.y - c.y), e2dx = -(b.y - a.y);
  const int span = px1 - px0;
  const double dxs[3] = {e0dx, e1dx, e2dx};
  // Reciprocals for the run estimates only: the edge tests below settle every pixel exactly.
  const double rdx[3] = {e0dx != 0 ? 1 / e0dx : 0, e1dx != 0 ? 1 / e1dx : 0, e2dx != 0 ? 1 / e2dx : 0};
  const bool tls[3] = {tl0, tl1, tl2};
  // Each channel's step along a row, and its weights on the edge functions.
  double weight[3][4], step[4];
  for (int q = 0; q < 4; ++q) {
    for (int i = 0; i < 3; ++i) weight[i][q] = col[i][q] / area;
    step[q] = dxs[0] * weight[0][q] + dxs[1] * weight[1][q] + dxs[2] * weight[2][q];
  }
  int32_t fixedStep[4];
  fixedSteps(step, fixedStep);
  for (int y = py0; y < py1; ++y) {
    const double cy = y + 0.5, cx = px0 + 0.5;
    const double es[3] = {(c.x - b.x) * (cy - b.y) - (c.y - b.y) * (cx - b.x),
                          (a.x - c.x) * (cy - c.y) - (a.y - c.y) * (cx - c.x),
                          (b.x - a.x) * (cy - a.y) - (b.y - a.y) * (cx - a.x)};
    // A pixel k of the row is inside when every edge function, evaluated at its centre, is above 0 (or 0 on
    // a top or left edge). Along a row each edge function is monotone in k, so the pixels passing one edge
    // are a prefix or a suffix of the row: its end is estimated from the edge's zero crossing and settled
    // by testing that edge alone, and the run is where all three overlap. No pixel outside is visited.
    const auto passes = [&](int i, int k) {
      const double e = es[i] + dxs[i] * k;
      return e > 0 || (e == 0 && tls[i]);
    };
    int from = 0, to = span;
    for (int i = 0; i < 3 && from < to; ++i) {
      if (dxs[i] == 0) {
        if (!passes(i, 0)) to = 0;
        continue;
      }
      // The first pixel past the zero crossing: usually right, so two tests settle it.
      double z = -es[i] * rdx[i] + 1;
      if (!(z >= 0)) z = 0;  // also NaN
      if (!(z <= span)) z = span;
      int k = static_cast<int>(z);
      if (dxs[i] > 0) {  // passes from some k on
        while (k < span && !passes(i, k)) ++k;
        while (k > 0 && passes(i, k - 1)) --k;
        from = std::max(from, k);
      } else {  // passes up to some k
        while (k > 0 && !passes(i, k - 1)) --k;
        while (k < span && passes(i, k)) ++k;
        to = std::min(to, k);
      }
    }
    if (from >= to) continue;
    uint32_t* row = &tg.at(px0, y);
    if (uniform) {
      blendRun(row + from, to - from, pm);
      continue;
    }
    double first[4];
    for (int q = 0; q < 4; ++q)
      first[q] = es[0] * weight[0][q] + es[1] * weight[1][q] + es[2] * weight[2][q] + 0.5 + step[q] * from;
    shadeRun(row, from, to, first, step, fixedStep, opaque);
  }
}

inline bool isRectGroup(const float* v, const int32_t* c) {
  if (!(c[0] == c[1] && c[0] == c[2] && c[0] == c[3] && c[0] == c[4] && c[0] == c[5])) return false;
  // (l,t) (r,t) (r,b) (l,t) (r,b) (l,b)
  return v[1] == v[3] && v[2] == v[4] && v[0] == v[6] && v[1] == v[7] && v[4] == v[8] && v[5] == v[9] &&
         v[0] == v[10] && v[5] == v[11];
}

// Two triangles (l,t) (r,t) (r,b) and (l,t) (r,b) (l,b) of an axis-aligned rectangle cut along that diagonal,
// with the shared corners in the same colours: the heat map's cells.
inline bool isShadedRectPair(const float* v, const int32_t* c) {
  return c[3] == c[0] && c[4] == c[2] && v[1] == v[3] && v[2] == v[4] && v[0] == v[6] && v[1] == v[7] &&
         v[4] == v[8] && v[5] == v[9] && v[0] == v[10] && v[5] == v[11];
}

// A shaded rectangle pair in one pass over its rows: the rectangle's own columns (centres in [left, right),
// as the top-left rule gives for its sides), split where the diagonal crosses each row, so that no pixel is
// tested against edges and each row is set up once for both triangles.
void rasterRectPair(Target& tg, double X0, double Y0, double X1, double Y1, uint32_t c0, uint32_t c1, uint32_t c2,
                    uint32_t c5) {
  if (!(X0 != X1) || !(Y0 != Y1)) return;
  int rx0, rx1, ry0, ry1;
  centreSpan(std::min(X0, X1), std::max(X0, X1), tg.x0, tg.x1, rx0, rx1);
  centreSpan(std::min(Y0, Y1), std::max(Y0, Y1), tg.y0, tg.y1, ry0, ry1);
  if (rx0 >= rx1 || ry0 >= ry1) return;
  double k0[4], k1[4], k2[4], k5[4];
  channels(c0, k0), channels(c1, k1), channels(c2, k2), channels(c5, k5);
  // Planes: the triangle at (r,t) (A) and the one at (l,b) (B), both through (l,t) in c0.
  double ax[4], ay[4], bx[4], by[4];
  int32_t afix[4], bfix[4];
  for (int q = 0; q < 4; ++q) {
    ax[q] = (k1[q] - k0[q]) / (X1 - X0), ay[q] = (k2[q] - k1[q]) / (Y1 - Y0);
    bx[q] = (k2[q] - k5[q]) / (X1 - X0), by[q] = (k5[q] - k0[q]) / (Y1 - Y0);
  }
  fixedSteps(ax, afix);
  fixedSteps(bx, bfix);
  const bool opaqueA = qAlpha(c0) == 255 && qAlpha(c1) == 255 && qAlpha(c2) == 255;
  const bool opaqueB = qAlpha(c0) == 255 && qAlpha(c2) == 255 && qAlpha(c5) == 255;
  const double slope = (X1 - X0) / (Y1 - Y0);
  // Centres left of the diagonal belong to the triangle on the left of it: split = ⌈xd − 0.5⌉ in the row.
  const auto splitAt = [&](double cy) {
    const double sd = X0 + (cy - Y0) * slope - 0.5;
    if (sd >= rx1) return rx1;
    if (!(sd > rx0)) return rx0;
    int split = static_cast<int>(sd);
    return split + (split < sd);
  };
#ifdef __SSE2__
  if (opaqueA && opaqueB) {
    // The plane left of the diagonal and the one right of it; the left run always starts at rx0, so its
    // first term is the same every row. Each start is worked out as the general rows below work it out,
    // k0 + gx·(from + 0.5 − X0) + gy·(cy − Y0) + 0.5, two channels to a register.
    const bool bLeft = X1 > X0;
    const OpaquePlane left(bLeft ? bx : ax, bLeft ? by : ay, bLeft ? bfix : afix),
        right(bLeft ? ax : bx, bLeft ? ay : by, bLeft ? afix : bfix);
    const __m128d k12 = _mm_loadu_pd(k0 + 1), k3 = _mm_set_sd(k0[3]), half = _mm_set1_pd(0.5);
    const __m128d lx0 = _mm_set1_pd(rx0 + 0.5 - X0);
    const __m128d lead12 = _mm_add_pd(k12, _mm_mul_pd(left.gx12, lx0)), lead3 = _mm_add_pd(k3, _mm_mul_pd(left.gx3, lx0));
    // Every start is a mean of the corners' channels (0 … 255) plus 0.5, to within rounding, at a pixel centre
    // of its triangle; with steps under 255 a pixel (so not cut to ±256) the run's fixed-point values stay
    // more than 30,000 steps' rounding (a step's rounding is under one) inside 0 … 255.99 over a run shorter
    // than that: no start is clamped and no run leaves the range, and both tests can go. Coordinates are
    // bounded so that their rounding stays far below a channel's unit.
    bool inside = rx1 - rx0 < 30000 && std::fabs(X0) < 1e6 && std::fabs(X1) < 1e6 && std::fabs(Y0) < 1e6 &&
                  std::fabs(Y1) < 1e6;
    for (int q = 1; q < 4; ++q) inside = inside && std::fabs(ax[q]) < 255 && std::fabs(bx[q]) < 255;
    const auto rows = [&]<bool Inside>() {
    for (int y = ry0; y < ry1; ++y) {
      const double cy = y + 0.5;
      const int split = splitAt(cy);
      const __m128d dy = _mm_set1_pd(cy - Y0);
      if (rx0 < split)
        shadeOpaqueRunX<Inside>(&tg.at(rx0, y), split - rx0,
                                _mm_add_pd(_mm_add_pd(lead12, _mm_mul_pd(left.gy12, dy)), half),
                                _mm_add_pd(_mm_add_pd(lead3, _mm_mul_pd(left.gy3, dy)), half), left);
      if (split < rx1) {
        const __m128d dx = _mm_set1_pd(split + 0.5 - X0);
        shadeOpaqueRunX<Inside>(
            &tg.at(split, y), rx1 - split,
            _mm_add_pd(_mm_add_pd(_mm_add_pd(k12, _mm_mul_pd(right.gx12, dx)), _mm_mul_pd(right.gy12, dy)), half),
            _mm_add_pd(_mm_add_pd(_mm_add_pd(k3, _mm_mul_pd(right.gx3, dx)), _mm_mul_pd(right.gy3, dy)), half), right);
      }
    }
    };
    if (inside)
      rows.template operator()<true>();
    else
      rows.template operator()<false>();
    return;
  }
#endif
  for (int y = ry0; y < ry1; ++y) {
    const double cy = y + 0.5;
    const int split = splitAt(cy);
    const auto run = [&](int from, int to, const double* gx, const double* gy, const int32_t* fix, bool opaque) {
      if (from >= to) return;
      double first[4];
      for (int q = 0; q < 4; ++q) first[q] = k0[q] + gx[q] * (from + 0.5 - X0) + gy[q] * (cy - Y0) + 0.5;
      shadeRun(&tg.at(from, y), 0, to - from, first, gx, fix, opaque);
    };
    if (X1 > X0) {
      run(rx0, split, bx, by, bfix, opaqueB);
      run(split, rx1, ax, ay, afix, opaqueA);
    } else {
      run(rx0, split, ax, ay, afix, opaqueA);
      run(split, rx1, bx, by, bfix, opaqueB);
    }
  }
}

// Draws triangle i (or the rect group starting at it) into a target; returns the vertices consumed.
size_t drawInto(Target& tg, const Xf& m, std::span<const float> xy, std::span<const int32_t> argb, size_t i,
                bool rectFast) {
  const float* v = xy.data() + 2 * i;
  const int32_t* c = argb.data() + i;
  if (rectFast && i + 6 <= argb.size() && isRectGroup(v, c)) {
    const double X0 = m.sx * v[0] + m.tx, X1 = m.sx * v[2] + m.tx;
    const double Y0 = m.sy * v[1] + m.ty, Y1 = m.sy * v[5] + m.ty;
    if (std::isfinite(X0) && std::isfinite(X1) && std::isfinite(Y0) && std::isfinite(Y1)) {
      const uint32_t pm = premul(static_cast<uint32_t>(c[0]));
      int x0, x1, y0, y1;
      centreSpan(std::min(X0, X1), std::max(X0, X1), tg.x0, tg.x1, x0, x1);
      centreSpan(std::min(Y0, Y1), std::max(Y0, Y1), tg.y0, tg.y1, y0, y1);
      if (x0 < x1 && y0 < y1 && (pm >> 24) != 0) fillSpanRect(tg, x0, x1, y0, y1, pm);
    }
    return 6;
  }
  if (rectFast && i + 6 <= argb.size() && isShadedRectPair(v, c)) {
    const double X0 = m.sx * v[0] + m.tx, X1 = m.sx * v[2] + m.tx;
    const double Y0 = m.sy * v[1] + m.ty, Y1 = m.sy * v[5] + m.ty;
    if (std::isfinite(X0) && std::isfinite(X1) && std::isfinite(Y0) && std::isfinite(Y1))
      rasterRectPair(tg, X0, Y0, X1, Y1, static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                     static_cast<uint32_t>(c[2]), static_cast<uint32_t>(c[5]));
    return 6;
  }
  V p[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = {m.sx * v[2 * k] + m.tx, m.sy * v[2 * k + 1] + m.ty};
    if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y)) return 3;
  }
  rasterTriangle(tg, p[0], p[1], p[2], static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]),
                 static_cast<uint32_t>(c[2]));
  return 3;
}

// The device bounding box (pixels) of the triangles, clipped to `limit`.
QRect deviceBounds(const Xf& m, std::span<const float> xy, const QRect& limit) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    const double X = m.sx * xy[i] + m.tx, Y = m.sy * xy[i + 1] + m.ty;
    if (!std::isfinite(X) || !std::isfinite(Y)) continue;
    x0 = std::min(x0, X), x1 = std::max(x1, X), y0 = std::min(y0, Y), y1 = std::max(y1, Y);
  }
  if (!(x0 <= x1)) return {};
  const double L = std::max<double>(limit.left(), std::floor(x0)), T = std::max<double>(limit.top(), std::floor(y0));
  const double R = std::min<double>(limit.right() + 1, std::ceil(x1) + 1),
               B = std::min<double>(limit.bottom() + 1, std::ceil(y1) + 1);
  if (!(L < R && T < B)) return {};
  return QRect(static_cast<int>(L), static_cast<int>(T), static_cast<int>(R - L), static_cast<int>(B - T));
}

// The anti-aliased mesh: rasterised at s × s samples per pixel over `box`, averaged down into a 1× image.
QImage supersampled(const Xf& m, std::span<const float> xy, std::span<const int32_t> argb, const QRect& box) {
  const int s = gSupersampling;
  QImage big(box.width() * s, box.height() * s, QImage::Format_ARGB32_Premultiplied);
  QImage out(box.size(), QImage::Format_ARGB32_Premultiplied);
  if (big.isNull() || out.isNull()) throw std::bad_alloc();
  big.fill(0);
  Target tg{reinterpret_cast<uint32_t*>(big.bits()), big.bytesPerLine() / 4, 0, 0, big.width(), big.height()};
  const Xf ms{m.sx * s, m.sy * s, (m.tx - box.left()) * s, (m.ty - box.top()) * s};
  for (size_t i = 0; i < argb.size();) i += drawInto(tg, ms, xy, argb, i, false);
  const uint32_t n = static_cast<uint32_t>(s * s);
  for (int y = 0; y < box.height(); ++y) {
    auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < box.width(); ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int j = 0; j < s; ++j) {
        const auto* src = reinterpret_cast<const uint32_t*>(big.constScanLine(y * s + j)) + x * s;
        for (int k = 0; k < s; ++k) {
          sum[0] += src[k] >> 24, sum[1] += (src[k] >> 16) & 255, sum[2] += (src[k] >> 8) & 255,
              sum[3] += src[k] & 255;
        }
      }
      dst[x] = (((sum[0] + n / 2) / n) << 24) | (((sum[1] + n / 2) / n) << 16) | (((sum[2] + n / 2) / n) << 8) |
               ((sum[3] + n / 2) / n);
    }
  }
  return out;
}

// Fallback drawing at device pixels: the painter is put into device coordinates for each call.
class DevicePainter {
 public:
  DevicePainter(QPainter& p, double dpr) : p_(p) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, false);
    p_.setWorldTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    p_.setPen(Qt::NoPen);
  }
  ~DevicePainter() { p_.restore(); }
  QPainter& p() { return p_; }

 private:
  QPainter& p_;
};

void drawFallback(QPainter& p, const QTransform& dev, std::span<const float> xy, std::span<const int32_t> argb,
                  bool antialias) {
  QPaintDevice* d = p.device();
  const double dpr = d->devicePixelRatio();
  if (!scaleTranslate(dev)) {
    // Rotated or sheared: each triangle as an aliased polygon in its mean colour.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setPen(Qt::NoPen);
    for (size_t i = 0; i + 3 <= argb.size(); i += 3) {
      const QPointF pts[3] = {{xy[2 * i], xy[2 * i + 1]}, {xy[2 * i + 2], xy[2 * i + 3]}, {xy[2 * i + 4], xy[2 * i + 5]}};
      bool ok = true;
      for (const QPointF& q : pts) ok &= std::isfinite(q.x()) && std::isfinite(q.y());
      if (!ok) continue;
      int sum[4] = {0, 0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const auto c = static_cast<uint32_t>(argb[i + static_cast<size_t>(k)]);
        sum[0] += qAlpha(c), sum[1] += qRed(c), sum[2] += qGreen(c), sum[3] += qBlue(c);
      }
      p.setBrush(QColor(sum[1] / 3, sum[2] / 3, sum[3] / 3, sum[0] / 3));
      p.drawPolygon(pts, 3);
    }
    p.restore();
    return;
  }
  const Xf m{dev.m11(), dev.m22(), dev.dx(), dev.dy()};
  const int w = static_cast<int>(std::ceil(d->width() * (d->devType() == QInternal::Image ? 1.0 : dpr)));
  const int h = static_cast<int>(std::ceil(d->height() * (d->devType() == QInternal::Image ? 1.0 : dpr)));
  QRect limit(0, 0, w, h);
  if (p.hasClipping()) {
    // The clip bounds the scratch images; the painter's own clip still applies to what is drawn.
    const QRectF cb = dev.mapRect(p.clipBoundingRect());
    limit &= QRect(static_cast<int>(std::floor(cb.left())), static_cast<int>(std::floor(cb.top())),
                   static_cast<int>(std::ceil(cb.width())) + 2, static_cast<int>(std::ceil(cb.height())) + 2);
  }
  DevicePainter dp(p, dpr);
  if (antialias) {
    const QRect box = deviceBounds(m, xy, limit);
    if (box.isEmpty()) return;
    dp.p().drawImage(box.topLeft(), supersampled(m, xy, argb, box));
    return;
  }
  for (size_t i = 0; i < argb.size();) {
    const float* v = xy.data() + 2 * i;
    const int32_t* c = argb.data() + i;
    if (i + 6 <= argb.size() && isRectGroup(v, c)) {
      const double X0 = m.sx * v[0] + m.tx, X1 = m.sx * v[2] + m.tx;
      const double Y0 = m.sy * v[1] + m.ty, Y1 = m.sy * v[5] + m.ty;
      if (std::isfinite(X0) && std::isfinite(X1) && std::isfinite(Y0) && std::isfinite(Y1)) {
        int x0, x1, y0, y1;
        centreSpan(std::min(X0, X1), std::max(X0, X1), limit.left(), limit.right() + 1, x0, x1);
        centreSpan(std::min(Y0, Y1), std::max(Y0, Y1), limit.top(), limit.bottom() + 1, y0, y1);
        if (x0 < x1 && y0 < y1)
          dp.p().fillRect(QRect(x0, y0, x1 - x0, y1 - y0), QColor::fromRgba(static_cast<QRgb>(c[0])));
      }
      i += 6;
      continue;
    }
    const QRect box = deviceBounds(m, xy.subspan(2 * i, 6), limit);
    if (!box.isEmpty()) {
      QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
      if (img.isNull()) throw std::bad_alloc();
      img.fill(0);
      Target tg{reinterpret_cast<uint32_t*>(img.bits()), img.bytesPerLine() / 4, box.left(), box.top(),
                box.right() + 1, box.bottom() + 1, box.left(), box.top()};
      drawInto(tg, m, xy, argb, i, false);
      dp.p().drawImage(box.topLeft(), img);
    }
    i += 3;
  }
}

// Signed-area accumulation (one cell per device pixel of a box): each polygon edge adds, to the cells of every
// row it crosses, the area between it and the cell's right side; a running sum along a row then gives each
// pixel's covered fraction exactly. Rows outside [rowFrom, rowTo) are not visited.
class AreaBox {
 public:
  void reset(int x0, int y0, int w, int h) {
    x0_ = x0, y0_ = y0, w_ = w, h_ = h;
    cells_.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0);
  }
  void edge(V p0, V p1) {
    if (p0.y == p1.y) return;
    double dir = 1;
    if (p0.y > p1.y) {
      std::swap(p0, p1);
      dir = -1;
    }
    const double top = std::max(p0.y, static_cast<double>(y0_)), bottom = std::min(p1.y, static_cast<double>(y0_ + h_));
    if (p0.x == p1.x) {
      // Vertical (a dense outline is mostly such edges): every row splits the same way between two cells.
      const double x = p0.x - x0_;
      const int xi = static_cast<int>(std::floor(x));
      const double m = x - xi;
      for (int y = static_cast<int>(std::floor(top)); y < bottom; ++y) {
        const double dy = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
        if (dy <= 0) continue;
        double* row = &cells_[static_cast<size_t>(y - y0_) * static_cast<size_t>(w_)];
        add(row, xi, dy * dir * (1 - m));
        add(row, xi + 1, dy * dir * m);
      }
      return;
    }
    const double dxdy = (p1.x - p0.x) / (p1.y - p0.y);
    double x = p0.x + (top - p0.y) * dxdy - x0_;
    for (int y = static_cast<int>(std::floor(top)); y < bottom; ++y) {
      const double dy = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
      if (dy <= 0) continue;
      const double next = x + dxdy * dy, d = dy * dir;
      double* row = &cells_[static_cast<size_t>(y - y0_) * static_cast<size_t>(w_)];
      const double a = std::min(x, next), b = std::max(x, next);
      const int ai = static_cast<int>(std::floor(a)), bi = static_cast<int>(std::ceil(b));
      if (bi <= ai + 1) {
        // Within one column: the part of d right of the edge's mean x goes to the next cell.
        const double m = 0.5 * (x + next) - ai;
        add(row, ai, d - d * m);
        add(row, ai + 1, d * m);
      } else {
        const double s = 1 / (b - a), af = a - ai, bf = b - bi + 1;
        const double a0 = 0.5 * s * (1 - af) * (1 - af), am = 0.5 * s * bf * bf;
        add(row, ai, d * a0);
        if (bi == ai + 2) {
          add(row, ai + 1, d * (1 - a0 - am));
        } else {
          const double a1 = s * (1.5 - af);
          add(row, ai + 1, d * (a1 - a0));
          for (int k = ai + 2; k < bi - 1; ++k) add(row, k, d * s);
          const double a2 = a1 + (bi - ai - 3) * s;
          add(row, bi - 1, d * (1 - a2 - am));
        }
        add(row, bi, d * am);
      }
      x = next;
    }
  }
  // Composites the covered pixels of row y (device) in [from, to) with the premultiplied colour.
  void composite(Target& tg, int y, int from, int to, uint32_t pm) const {
    const double* row = &cells_[static_cast<size_t>(y - y0_) * static_cast<size_t>(w_)];
    double acc = 0;
    int x = x0_;
    for (; x < from; ++x) acc += row[x - x0_];
    for (; x < to; ++x) {
      acc += row[x - x0_];
      const double cov = std::fabs(acc);
      // The raster engine's 8-bit coverage: a full pixel is 255.
      const int c = cov >= 1 ? 255 : static_cast<int>(cov * 256);
      if (c <= 0) continue;
      blend(tg.at(x, y), c >= 255 ? pm : byteMul(pm, static_cast<uint32_t>(c)));
    }
  }

 private:
  void add(double* row, int k, double v) {
    if (k >= 0 && k < w_) row[k] += v;
  }
  int x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
  std::vector<double> cells_;
};

// An axis-aligned rectangle (device px) composited with its exact coverage: column overlap × row overlap;
// only rows in [rowFrom, rowTo) are written.
// The column profile of a rectangle; kept by the caller, so a run of rectangles looks its scratch up once.
struct RectScratch {
  std::vector<double> cols;
  std::vector<uint32_t> full;
};

void straightRect(Target& tg, double l, double t, double r, double b, uint32_t pm, int rowFrom, int rowTo,
                  RectScratch& scratch) {
  const int x0 = std::max(tg.x0, static_cast<int>(std::floor(l))), x1 = std::min(tg.x1, static_cast<int>(std::ceil(r)));
  const int y0 = std::max({tg.y0, rowFrom, static_cast<int>(std::floor(t))}),
            y1 = std::min({tg.y1, rowTo, static_cast<int>(std::ceil(b))});
  if (x0 >= x1 || y0 >= y1) return;
  std::vector<double>& cols = scratch.cols;
  cols.resize(static_cast<size_t>(x1 - x0));
  for (int x = x0; x < x1; ++x) cols[static_cast<size_t>(x - x0)] = std::min<double>(x + 1, r) - std::max<double>(x, l);
  std::vector<uint32_t>& full = scratch.full;
  full.resize(cols.size());
  const auto colour = [pm](double cov) -> uint32_t {
    const int c = cov >= 1 ? 255 : static_cast<int>(cov * 256);
    return c <= 0 ? 0 : c >= 255 ? pm : byteMul(pm, static_cast<uint32_t>(c));
  };
  for (size_t k = 0; k < cols.size(); ++k) full[k] = colour(cols[k]);
  // The fully covered columns between the two edges: one run of the plain colour.
  size_t inFrom = 0, inTo = cols.size();
  while (inFrom < inTo && cols[inFrom] < 1) ++inFrom;
  while (inTo > inFrom && cols[inTo - 1] < 1) --inTo;
  for (int y = y0; y < y1; ++y) {
    const double rowCov = std::min<double>(y + 1, b) - std::max<double>(y, t);
    uint32_t* row = &tg.at(x0, y);
    if (rowCov >= 1) {
      for (size_t k = 0; k < inFrom; ++k)
        if (full[k] != 0) blend(row[k], full[k]);
      blendRun(row + inFrom, static_cast<int>(inTo - inFrom), pm);
      for (size_t k = inTo; k < full.size(); ++k)
        if (full[k] != 0) blend(row[k], full[k]);
    } else {
      for (size_t k = 0; k < cols.size(); ++k) {
        const uint32_t c = colour(cols[k] * rowCov);
        if (c != 0) blend(row[k], c);
      }
    }
  }
}

// Clips the segment a–b to the box (Liang–Barsky); false when nothing is left.
bool clipSegment(V& a, V& b, double l, double t, double r, double btm) {
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double ps[4] = {-dx, dx, -dy, dy}, qs[4] = {a.x - l, r - a.x, a.y - t, btm - a.y};
  for (int i = 0; i < 4; ++i) {
    if (ps[i] == 0) {
      if (qs[i] < 0) return false;
      continue;
    }
    const double u = qs[i] / ps[i];
    if (ps[i] < 0)
      t0 = std::max(t0, u);
    else
      t1 = std::min(t1, u);
    if (t0 > t1) return false;
  }
  const V a0 = a;
  a = {a0.x + t0 * dx, a0.y + t0 * dy};
  b = {a0.x + t1 * dx, a0.y + t1 * dy};
  return true;
}

// Per-thread scratch of the line and fill drawers. Reached through a call the compiler cannot inline, so a
// drawer holds one plain reference instead of looking the thread's storage up again inside its loops.
struct Scratch {
  AreaBox lineBox, fillBox;
  RectScratch rect;
  std::vector<V> pts;
  std::vector<int> starts;
};
[[gnu::noinline]] Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

}  // namespace

bool drawSegments(QPainter& p, std::span<const QLineF> lines, QRgb color, double width, LineEnds ends) {
  if (!p.isActive()) return true;
  const std::optional<DirectImage> di = directImage(p);
  if (!di || di->sx != di->sy || !(width > 0) || !std::isfinite(width)) return false;
  drawSegments(*di, lines, color, width, ends);
  return true;
}

void drawSegments(const DirectImage& di, std::span<const QLineF> lines, QRgb color, double width, LineEnds ends) {
  drawSegments(di, lines, color, width, ends, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void drawSegments(const DirectImage& di, std::span<const QLineF> lines, QRgb color, double width, LineEnds ends,
                  int rowFrom, int rowTo) {
  const uint32_t pm = premul(color);
  const QRect& clip = di.clip;
  if ((pm >> 24) == 0 || clip.isEmpty() || !(width > 0)) return;
  Target tg{di.bits, di.stride, clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1};
  const double hw = width * di.sx / 2;
  // Centre lines are cut to the clip grown by more than the band's half extent (up to √2 × the half width
  // across the major axis): what is cut away lies wholly outside.
  const double margin = (ends == LineEnds::Flat ? hw : 1.5 * hw) + 2;
  Scratch& sc = scratch();
  AreaBox& box = sc.lineBox;
  RectScratch& rs = sc.rect;
  for (const QLineF& line : lines) {
    V a{di.sx * line.x1() + di.tx, di.sy * line.y1() + di.ty};
    V b{di.sx * line.x2() + di.tx, di.sy * line.y2() + di.ty};
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) continue;
    if (a.x == b.x && a.y == b.y) continue;  // a line of no length covers nothing
    if (!clipSegment(a, b, tg.x0 - margin, tg.y0 - margin, tg.x1 + margin, tg.y1 + margin)) continue;
    if (a.x == b.x || a.y == b.y) {
      // Axis-aligned (a dense slot's span, a flat run): the covered fraction of a pixel is the product of its
      // column's and its row's overlaps, so whole rows share one column profile.
      const bool vertical = a.x == b.x;
      const double c0 = vertical ? a.x - hw : std::min(a.x, b.x), c1 = vertical ? a.x + hw : std::max(a.x, b.x);
      const double r0 = vertical ? std::min(a.y, b.y) : a.y - hw, r1 = vertical ? std::max(a.y, b.y) : a.y + hw;
      straightRect(tg, c0, r0, c1, r1, pm, rowFrom, rowTo, rs);
      continue;
    }
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (!(len > 0)) continue;
    // The band's offsets from the centre line: across it (flat ends), or along the minor axis by as much as
    // keeps the band's width across it.
    double nx = -(b.y - a.y) / len * hw, ny = (b.x - a.x) / len * hw;
    if (ends == LineEnds::MajorAxis) {
      if (std::fabs(b.x - a.x) >= std::fabs(b.y - a.y))
        nx = 0, ny = std::copysign(hw * len / std::fabs(b.x - a.x), b.x - a.x);
      else
        ny = 0, nx = std::copysign(hw * len / std::fabs(b.y - a.y), -(b.y - a.y));
    }
    const V q[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
    double y0 = INFINITY, y1 = -INFINITY;
    for (const V& v : q) y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
    const int by0 = std::max(tg.y0, static_cast<int>(std::floor(y0))), by1 = std::min(tg.y1, static_cast<int>(std::ceil(y1)));
    // In bands of rows, each box only as wide as the quad within its rows: a long slanted line costs its
    // length, not the area of its bounding box. A band about as tall as the quad is thick down a column keeps
    // a shallow or diagonal line's boxes mostly covered; a steep one's are narrow at 16 rows.
    const double thick = std::fabs(b.x - a.x) > 0 ? 2 * hw * len / std::fabs(b.x - a.x) : 16;
    const int kBand = static_cast<int>(std::clamp(std::ceil(thick), 2.0, 16.0));
    // The bands stay those of the whole clip (a box's sums depend on its first row); a row window only skips
    // the bands outside it and the rows of a band outside it.
    const int first = rowFrom > by0 ? by0 + (rowFrom - by0) / kBand * kBand : by0;
    const int last = std::min(by1, rowTo);
    for (int band = first; band < last; band += kBand) {
      const int bandEnd = std::min(by1, band + kBand);
      double lo = INFINITY, hi = -INFINITY;
      for (int k = 0; k < 4; ++k) {
        const V e0 = q[k], e1 = q[(k + 1) % 4];
        const double ey0 = std::min(e0.y, e1.y), ey1 = std::max(e0.y, e1.y);
        const double t0 = std::max<double>(ey0, band), t1 = std::min<double>(ey1, bandEnd);
        if (t0 > t1) continue;
        for (const double yy : {t0, t1}) {
          const double x = e0.y == e1.y ? std::min(e0.x, e1.x) : e0.x + (yy - e0.y) * (e1.x - e0.x) / (e1.y - e0.y);
          const double xr = e0.y == e1.y ? std::max(e0.x, e1.x) : x;
          lo = std::min(lo, x), hi = std::max(hi, xr);
        }
      }
      if (!(lo <= hi)) continue;
      const int bx0 = static_cast<int>(std::floor(lo)), bx1 = static_cast<int>(std::floor(hi)) + 2;
      const int from = std::max(tg.x0, bx0), to = std::min(tg.x1, bx1);
      if (from >= to) continue;
      box.reset(bx0, band, bx1 - bx0, bandEnd - band);
      for (int k = 0; k < 4; ++k) box.edge(q[k], q[(k + 1) % 4]);
      for (int y = std::max(band, rowFrom), end = std::min(bandEnd, rowTo); y < end; ++y)
        box.composite(tg, y, from, to, pm);
    }
  }
}

bool fillLinePath(QPainter& p, const QPainterPath& path, const QBrush& brush) {
  if (!p.isActive()) return true;
  // The brush: one colour, or a vertical two-stop gradient padded at its ends in logical coordinates.
  const QGradient* g = brush.gradient();
  uint32_t solid = 0, stops[2] = {0, 0};
  double g0 = 0, g1 = 0;
  if (brush.style() == Qt::SolidPattern) {
    solid = premul(brush.color().rgba());
  } else if (brush.style() == Qt::LinearGradientPattern && g && g->spread() == QGradient::PadSpread &&
             g->coordinateMode() == QGradient::LogicalMode && g->stops().size() == 2 && g->stops()[0].first == 0 &&
             g->stops()[1].first == 1 && brush.transform().isIdentity()) {
    const auto* lg = static_cast<const QLinearGradient*>(g);
    if (lg->start().x() != lg->finalStop().x() || lg->start().y() == lg->finalStop().y()) return false;
    g0 = lg->start().y(), g1 = lg->finalStop().y();
    stops[0] = premul(g->stops()[0].second.rgba());
    stops[1] = premul(g->stops()[1].second.rgba());
  } else {
    return false;
  }
  const std::optional<DirectImage> di = directImage(p);
  if (!di) return false;
  const Xf dev{di->sx, di->sy, di->tx, di->ty};
  Target tg{di->bits, di->stride, di->clip.left(), di->clip.top(), di->clip.right() + 1, di->clip.bottom() + 1};
  for (int i = 0; i < path.elementCount(); ++i)
    if (path.elementAt(i).isCurveTo()) return false;
  if (tg.x0 >= tg.x1 || tg.y0 >= tg.y1) return true;
  // Device points, each subpath closed; the box they span within the clip (plus the running sum's column).
  Scratch& sc = scratch();
  std::vector<V>& pts = sc.pts;
  std::vector<int>& starts = sc.starts;
  pts.clear();
  starts.clear();
  double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const V v{dev.sx * e.x + dev.tx, dev.sy * e.y + dev.ty};
    // Far-away points (beyond the chart's guard band) are left to QPainter.
    if (!(std::fabs(v.x) < 1e7 && std::fabs(v.y) < 1e7)) return false;
    if (e.isMoveTo()) starts.push_back(static_cast<int>(pts.size()));
    if (starts.empty()) starts.push_back(0);
    pts.push_back(v);
    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  }
  if (pts.size() < 3) return true;
  // Left of the clip only the running sum matters: the box starts at the clip or the path, whichever is right.
  // Bounds are clamped to the clip as doubles first: a far-away point must not overflow the conversion.
  const auto within = [](double v, int lo, int hi) { return static_cast<int>(std::clamp(v, double(lo), double(hi))); };
  const int bx0 = within(std::floor(x0), tg.x0, tg.x1) - 1;
  const int bx1 = within(std::floor(x1) + 2, tg.x0, tg.x1);
  const int by0 = within(std::floor(y0), tg.y0, tg.y1), by1 = within(std::ceil(y1), tg.y0, tg.y1);
  if (bx0 >= bx1 || by0 >= by1) return true;
  AreaBox& box = sc.fillBox;
  box.reset(bx0, by0, bx1 - bx0, by1 - by0);
  const double leftEdge = bx0, rightEdge = bx1;
  starts.push_back(static_cast<int>(pts.size()));
  for (size_t s = 0; s + 1 < starts.size(); ++s) {
    const int from = starts[s], to = starts[s + 1];
    for (int k = from; k < to; ++k) {
      const V a = pts[static_cast<size_t>(k)], b = pts[static_cast<size_t>(k + 1 < to ? k + 1 : from)];
      // An edge is cut where it crosses the box's sides; a part left of the box runs down its first column (it
      // covers every pixel right of it), a part right of it down the column past its end (it covers none).
      V cut[4] = {a};
      int n = 1;
      for (const double side : {leftEdge, rightEdge}) {
        if ((a.x < side) != (b.x < side) && a.x != b.x) {
          const double u = (side - a.x) / (b.x - a.x);
          cut[n++] = {side, a.y + u * (b.y - a.y)};
        }
      }
      if (n == 3 && (cut[1].x - cut[2].x) * (a.x - b.x) < 0) std::swap(cut[1], cut[2]);
      cut[n++] = b;
      for (int j = 0; j + 1 < n; ++j) {
        V u = cut[j], v = cut[j + 1];
        u.x = std::clamp(u.x, leftEdge, rightEdge), v.x = std::clamp(v.x, leftEdge, rightEdge);
        box.edge(u, v);
      }
    }
  }
  const double gy0 = dev.sy * g0 + dev.ty, gy1 = dev.sy * g1 + dev.ty;
  for (int y = by0; y < by1; ++y) {
    uint32_t pm = solid;
    if (brush.style() != Qt::SolidPattern) {
      // The raster engine's gradient: a 1024-entry table of premultiplied colours, read at the pixel centre.
      const double t = std::clamp((y + 0.5 - gy0) / (gy1 - gy0), 0.0, 1.0);
      const int idx = static_cast<int>(t * 1023 + 0.5);
      const uint32_t w = static_cast<uint32_t>(idx * 256 / 1023);
      pm = byteMul(stops[0], 255 - std::min<uint32_t>(w, 255)) + byteMul(stops[1], std::min<uint32_t>(w, 255));
    }
    if ((pm >> 24) == 0) continue;
    box.composite(tg, y, std::max(tg.x0, bx0), bx1, pm);
  }
  return true;
}

void setMeshDirectAllowed(bool allowed) { gDirectAllowed = allowed; }
int meshSupersampling() { return gSupersampling; }
void setMeshSupersampling(int s) { gSupersampling = s <= 2 ? 2 : 4; }

std::optional<DirectImage> directImage(QPainter& p) {
  if (!gDirectAllowed || !p.isActive()) return std::nullopt;
  QPaintDevice* d = p.device();
  QImage* img = d && d->devType() == QInternal::Image ? static_cast<QImage*>(d) : nullptr;
  const QTransform dev = p.deviceTransform();
  QRect clip;
  if (!img ||
      (img->format() != QImage::Format_ARGB32_Premultiplied && img->format() != QImage::Format_RGB32) ||
      !img->isDetached() || !scaleTranslate(dev) || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
      p.opacity() != 1.0 || !rectClip(p, dev, clip, img->width(), img->height()))
    return std::nullopt;
  return DirectImage{reinterpret_cast<uint32_t*>(img->bits()), img->bytesPerLine() / 4, clip,
                     dev.m11(), dev.m22(), dev.dx(), dev.dy()};
}

void drawTriangles(QPainter& p, std::span<const float> xy, std::span<const int32_t> argb, bool antialias) {
  const size_t n = std::min(xy.size() / 2, argb.size()) / 3 * 3;
  if (n == 0 || !p.isActive()) return;
  xy = xy.first(2 * n);
  argb = argb.first(n);
  const std::optional<DirectImage> di = directImage(p);
  if (!di) {
    drawFallback(p, p.deviceTransform(), xy, argb, antialias);
    return;
  }
  const Xf m{di->sx, di->sy, di->tx, di->ty};
  const QRect& clip = di->clip;
  Target tg{di->bits, di->stride, clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1};
  if (antialias) {
    const QRect box = deviceBounds(m, xy, clip);
    if (box.isEmpty()) return;
    const QImage aa = supersampled(m, xy, argb, box);
    for (int y = 0; y < box.height(); ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(aa.constScanLine(y));
      for (int x = 0; x < box.width(); ++x) blend(tg.at(box.left() + x, box.top() + y), src[x]);
    }
    return;
  }
  drawTriangles(*di, xy, argb);
}

void drawTriangles(const DirectImage& di, std::span<const float> xy, std::span<const int32_t> argb) {
  const size_t n = std::min(xy.size() / 2, argb.size()) / 3 * 3;
  const Xf m{di.sx, di.sy, di.tx, di.ty};
  const QRect& clip = di.clip;
  if (clip.isEmpty()) return;
  Target tg{di.bits, di.stride, clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1};
  for (size_t i = 0; i < n;) i += drawInto(tg, m, xy, argb, i, true);
}

}  // namespace tn::detail
