// Normalised Black core shared by the European implied-volatility kernels and the American start values.
//
// Everything here is a template over the lane type V = tn::lane::Vec<N> (N = 1 or 4; double for N = 1).
// Each lane performs exactly the operation sequence of the one-lane form: region and branch choices are
// masks, every region that some lane needs is evaluated for all lanes and picked with select, so a lane's
// bits never depend on its neighbours or on N. No call into the system mathematical library; wanted fused
// multiply-adds are explicit (the build has contraction off); sqrt is the IEEE operation.
//
// Pieces:
//   elementary functions     ivk_exp, ivk_log, ivk_expm1, ivk_erfcx, ivk_erf_small, ivk_one_minus_erfcx,
//                            ivk_inv_norm_cdf, ivk_small_t_a
//   normalised Black         ivk_unit_black(x, s, b_max, em1) -> {b, b̄, ρ, v, ln v}
//   solver stages            ivk_spot_to_forward, ivk_normalise, ivk_branch_points, ivk_objective,
//                            ivk_initial_guess, ivk_step
//   whole solve              ivk_solve(is_call, P, F, K, T, max_evals) -> {s, normal, zero}
//   European result rule     ivk_european_sigma(solution, T): s/√T, or NaN
//
// Coordinates: x = -|ln(F/K)| <= 0, s = σ√T > 0, β = out-of-the-money time value / √(FK),
// b_max = min(F, K)/√(FK), β̄ = (min(F, K) - time value)/√(FK).
//
// Iteration count: at most max_evals Taylor steps (ivk_default_max_evals = 3), stopping after the first
// step whose convergence test holds; the last s is used either way. The accuracy sweep of the tests meets
// its target with three steps everywhere, so no region takes a fourth step by default.
//
// Error bound of ivk_unit_black (used by the certified brackets): η_b·(1 + h²) relative, η_b = 64u
// (u = 2^-53), in b where β <= b_max/2 and in b̄ above; the relative error grows like u·h² because
// e^{-h²/2} inherits the rounding of h = x/s. Measured worst over the accuracy grid: 6u·(1 + h²).
#pragma once

#include <cstdint>

#include "lane.h"

// Lambdas handed to the always-inline kernels are inlined too.
#define TN_LANE_INLINE_LAMBDA __attribute__((always_inline))

namespace tn {

inline constexpr int ivk_default_max_evals = 3;

// Variant of the Taylor step. kFull (the European exports and the single-option American kernel): degree 14
// on the lowest branch, 8 elsewhere, converged at |δ| <= s/4. kStart (the lattice starting volatility):
// degree 8 on every branch, converged at |δ| <= 0.015·s. Both also need |a_N|·|δ|^(N-1) <= 1e-15.
enum class IvkVariant { kFull, kStart };

namespace ivk_detail {

namespace L = tn::lane;

template <class V>
TN_LANE_INLINE V bc(double c) noexcept {
  return L::broadcast<L::lanes_of<V>>(c);
}

// Horner's rule from the highest power down, one fused multiply-add per power. c[0] is the highest
// coefficient (1.0 for a monic polynomial).
template <class V, int M>
TN_LANE_INLINE V horner(V x, const double (&c)[M]) noexcept {
  V p = bc<V>(c[0]);
#pragma GCC unroll 16
  for (int i = 1; i < M; ++i) p = L::fma(p, x, bc<V>(c[i]));
  return p;
}

// Lane-wise a < b ? b : a (NaN in b keeps a).
template <class V>
TN_LANE_INLINE V vmax(V a, V b) noexcept {
  return L::select(L::lt(a, b), b, a);
}
template <class V>
TN_LANE_INLINE V vmin(V a, V b) noexcept {
  return L::select(L::lt(b, a), b, a);
}

// 2^k for a whole-number k in [-1022, 1023], from its exponent bits. k + 1.5·2^52 is exact and holds k in
// its low mantissa bits, so no double-to-integer conversion is needed (AVX2 has none for 64-bit lanes).
template <class V>
TN_LANE_INLINE V pow2i(V k) noexcept {
  constexpr int N = L::lanes_of<V>;
  using U = L::U64<N>;
  U e = L::to_bits(k + 6755399441055744.0) + uint64_t{1023};
  return L::from_bits(U(e << 52));
}

// Correctly rounded 1/j!, j = 0 .. 14.
inline constexpr double kInvFact[15] = {
    1.0,
    1.0,
    0.5,
    0.16666666666666666,
    0.041666666666666664,
    0.008333333333333333,
    0.001388888888888889,
    0.0001984126984126984,
    2.48015873015873e-05,
    2.7557319223985893e-06,
    2.755731922398589e-07,
    2.505210838544172e-08,
    2.08767569878681e-09,
    1.6059043836821613e-10,
    1.1470745597729725e-11,
};

// e^r on the reduced range, degree 13, highest power first.
inline constexpr double kExpPoly[14] = {
    kInvFact[13], kInvFact[12], kInvFact[11], kInvFact[10], kInvFact[9], kInvFact[8], kInvFact[7],
    kInvFact[6],  kInvFact[5],  kInvFact[4],  kInvFact[3],  kInvFact[2], kInvFact[1], kInvFact[0],
};

inline constexpr double kLn2Hi = 0.6931471803691238;
inline constexpr double kLn2Lo = 1.9082149292705877e-10;

// Logarithm: coefficients of the odd series in g = f/(f + 2), highest first.
inline constexpr double kLogLg[7] = {
    0.14798198605116586, 0.15313837699209373, 0.1818357216161805, 0.22222198432149784,
    0.2857142874366239,  0.3999999999940942,  0.6666666666666735,
};

// Rational Chebyshev approximations of erf/erfc (Cody, 1969), highest power first.
inline constexpr double kErfA[5] = {0.18577770618460315, 3.1611237438705656, 113.86415415105016,
                                    377.48523768530202, 3209.3775891384694};
inline constexpr double kErfB[5] = {1.0, 23.601290952344122, 244.02463793444417, 1282.6165260773723,
                                    2844.2368334391706};
inline constexpr double kErfcC[9] = {2.1531153547440383e-08, 0.56418849698867009, 8.8831497943883759,
                                     66.119190637141634,     298.63513819740013,  881.95222124176909,
                                     1712.0476126340707,     2051.0783778260716,  1230.3393547979972};
inline constexpr double kErfcD[9] = {1.0,
                                     15.744926110709835,
                                     117.6939508913125,
                                     537.18110186200986,
                                     1621.3895745666903,
                                     3290.7992357334597,
                                     4362.6190901432472,
                                     3439.3676741437216,
                                     1230.3393548037495};
inline constexpr double kErfcP[6] = {0.016315387137302097, 0.30532663496123236,  0.36034489994980445,
                                     0.12578172611122926,  0.016083785148742275, 0.0006587491615298378};
inline constexpr double kErfcQ[6] = {1.0,
                                     2.5685201922898682,
                                     1.8729528499234604,
                                     0.52790510295142837,
                                     0.060518341312441319,
                                     0.0023352049762686918};

// 1 - erfcx(y) for small y: y·(2/√π - y·Ne(y)/De(y)).
inline constexpr double kOmeN[5] = {0.014069285713634565, 0.1406918874460965, 0.5768900120887374,
                                    1.1514967181784757, 1.0000000000000002};
inline constexpr double kOmeD[6] = {0.012463320728346347, 0.1358008134514386, 0.6248608165864026,
                                    1.5089908593742722,   1.9037494962421564, 1.0};

// Inverse normal distribution function (Acklam), highest power first.
inline constexpr double kAcklamA[6] = {-39.69683028665376, 220.9460984245205,  -275.9285104469687,
                                       138.3577518672690,  -30.66479806614716, 2.506628277459239};
inline constexpr double kAcklamB[6] = {-54.47609879822406, 161.5858368580409,  -155.6989798598866,
                                       66.80131188771972,  -13.28068155288572, 1.0};
inline constexpr double kAcklamC[6] = {-0.007784894002430293, -0.3223964580411365, -2.400758277161838,
                                       -2.549732539343734,    4.374664141464968,   2.938163982698783};
inline constexpr double kAcklamD[5] = {0.007784695709041462, 0.3224671290700398, 2.445134137142996,
                                       3.754408661907416, 1.0};

// a(h) = 1 + h·Φ(h)/φ(h): asymptotic and mid-range rational forms, highest power first.
inline constexpr double kSmallTB[6] = {-66818.24903261685,  -83836.02146074198,  -27805.745693864308,
                                       -3473.5035445495632, -175.56263323542206, -2.999999999999466};
inline constexpr double kSmallTD[7] = {69286.51867980375,
                                       125699.70380923909,
                                       66886.79416565168,
                                       14562.545638507034,
                                       1440.4389037604337,
                                       63.520877744831736,
                                       1.0};
inline constexpr double kSmallTP[8] = {-8.45924364065806e-10, 4.2766597835908714e-08, 0.00030717392274913903,
                                       0.0055455210077353795, 0.04565090035135299,    0.22180844736576014,
                                       0.6191144987969411,    1.0000000000594318};
inline constexpr double kSmallTQ[8] = {
    0.00030822020417927147, 0.005529045357693659, 0.04676254890319496, 0.2367770140309464,
    0.7657648983658903,     1.5685497236077652,   1.8724286369589163,  1.0};

// Far out of the money: T_k(e) for k = 1 .. 16, T_k(e) = (-1)^k·2·(2k-1)!!·Σ_j C(2k+1, 2j+1)·e^j,
// coefficients of e^0 .. e^k (lowest first; evaluated highest first).
inline constexpr double kAsymT[16][17] = {
    {-6.0, -2.0},
    {30.0, 60.0, 6.0},
    {-210.0, -1050.0, -630.0, -30.0},
    {1890.0, 17640.0, 26460.0, 7560.0, 210.0},
    {-20790.0, -311850.0, -873180.0, -623700.0, -103950.0, -1890.0},
    {270270.0, 5945940.0, 26756730.0, 35675640.0, 14864850.0, 1621620.0, 20790.0},
    {-4054050.0, -122972850.0, -811620810.0, -1739187450.0, -1352701350.0, -368918550.0, -28378350.0,
     -270270.0},
    {68918850.0, 2756754000.0, 25086461400.0, 78843164400.0, 98553955500.0, 50172922800.0, 9648639000.0,
     551350800.0, 4054050.0},
    {-1309458150.0, -66782365650.0, -801388387800.0, -3472683013800.0, -6366585525300.0, -5209024520700.0,
     -1869906238200.0, -267129462600.0, -11785123350.0, -68918850.0},
    {27498621150.0, 1741579339500.0, 26646163894350.0, 152263793682000.0, 384889034029500.0,
     461866840835400.0, 266461638943500.0, 71056437051600.0, 7837107027750.0, 274986211500.0, 1309458150.0},
    {-632468286450.0, -48700058056650.0, -925301103076350.0, -6741479465270550.0, -2.24715982175685e+16,
     -3.71802806872497e+16, -3.14602375045959e+16, -1.34829589305411e+16, -2775903309229050.0,
     -243500290283250.0, -6957151150950.0, -27498621150.0},
    {15811707161250.0, 1454677058835000.0, 3.36030400590885e+16, 3.04027505296515e+17, 1.2921168975101888e+18,
     2.81916414002223e+18, 3.289024830025935e+18, 2.067387036016302e+18, 6.840618869171588e+17,
     1.12010133530295e+17, 8000723823592500.0, 189740485935000.0, 632468286450.0},
    {-426916093353750.0, -4.624924344665625e+16, -1.2764791191277125e+18, -1.4041270310404837e+19,
     -7.410670441602553e+19, -2.0615137773912556e+20, -3.171559657525009e+20, -2.7486850365216742e+20,
     -1.3339206794884596e+20, -3.5103175776012095e+19, -4.680423436801613e+18, -2.774954606799375e+17,
     -5549909213598750.0, -15811707161250.0},
    {1.238056670725875e+16, 1.5599514051146025e+18, 5.069842066622458e+19, 6.66322100184666e+20,
     4.275566809518273e+21, 1.477013988742676e+22, 2.8972197471490954e+22, 3.311108282456109e+22,
     2.215520983114014e+22, 8.551133619036546e+21, 1.8323857755078313e+21, 2.0279368266489833e+20,
     1.0139684133244916e+19, 1.733279339016225e+17, 426916093353750.0},
    {-3.8379756792502125e+17, -5.565064734912808e+19, -2.1035944697970415e+21, -3.2555628699239928e+22,
     -2.4959315336083945e+23, -1.0482912441155257e+24, -2.553529953614742e+24, -3.720857932410053e+24,
     -3.283109940361811e+24, -1.747152073525876e+24, -5.4910493739384675e+23, -9.766688609771979e+22,
     -9.11557603578718e+21, -3.8955453144389655e+20, -5.756963518875318e+18, -1.238056670725875e+16},
    {1.26653197415257e+19, 2.093999530598916e+21, 9.108897958105285e+22, 1.6396016324589512e+24,
     1.4801959181921086e+25, 7.427892244018582e+25, 2.199798856882426e+26, 3.9805884076920094e+26,
     4.478161958653511e+26, 3.142569795546323e+26, 1.36178024473674e+26, 3.5524702036610607e+25,
     5.328705305491592e+24, 4.250819047115799e+23, 1.570499647949187e+22, 2.026451158644112e+20,
     3.8379756792502125e+17},
};

// Small-t expansion: A_k(H) and the positive form of -B_k(H) for k = 3 .. 6, highest power first.
inline constexpr double kSmallA3[4] = {1.0, 21.0, 105.0, 105.0};
inline constexpr double kSmallB3[3] = {1.0, 18.0, 57.0};
inline constexpr double kSmallA4[5] = {1.0, 36.0, 378.0, 1260.0, 945.0};
inline constexpr double kSmallB4[4] = {1.0, 33.0, 285.0, 561.0};
inline constexpr double kSmallA5[6] = {1.0, 55.0, 990.0, 6930.0, 17325.0, 10395.0};
inline constexpr double kSmallB5[5] = {1.0, 52.0, 840.0, 4680.0, 6555.0};
inline constexpr double kSmallA6[7] = {1.0, 78.0, 2145.0, 25740.0, 135135.0, 270270.0, 135135.0};
inline constexpr double kSmallB6[6] = {1.0, 75.0, 1926.0, 20370.0, 82845.0, 89055.0};

// Branch-point maps g_l, g_u, highest power first.
inline constexpr double kGlA[8] = {-1.70707127947984e-10, 0.000671021699917262, 0.008213382476240868,
                                   0.04466123314640773,   0.1351761469521195,   0.23522503078524867,
                                   0.21690496514582264,   0.08074107237288007};
inline constexpr double kGlAp[8] = {
    0.006937197094343093, 0.09033663962439477, 0.5323259799282392, 1.806174129778824,
    3.755227211855496,    4.735653991234204,   3.331190548448925,  1.0};
inline constexpr double kGlB[8] = {-2.2892636835707605, 568.590942921346,    570.0050793567895,
                                   291.4093209451421,   91.46798676946362,   17.60037943008697,
                                   2.200374201355675,   0.046053948312498955};
inline constexpr double kGlBp[8] = {
    444.39123028067024, 804.8492374170004,  785.7993295054014, 462.8363331061037,
    183.69076530154652, 50.371467968780244, 8.59132250354771,  1.0};
inline constexpr double kGuA[8] = {-3.3867568170011765e-09, -0.0008733991026156887, -0.008143812878548491,
                                   -0.0351213374104169,     -0.08976383086137545,   -0.1416368116424721,
                                   -0.1344864378589371,     -0.06063099880334851};
inline constexpr double kGuAp[8] = {
    0.014212067435291778, 0.1324801623892073, 0.5959161649351221, 1.6527347941968487,
    3.0186389537663896,   3.6503350360158846, 2.7220033406555055, 1.0};
inline constexpr double kGuB[8] = {-1.2291897122716544, 658.9280957677407,   616.969283512917,
                                   298.3680162805663,   84.88089220080239,   14.553198862493977,
                                   1.3751630820772591,  -0.04605394817212609};
inline constexpr double kGuBp[8] = {
    520.6084752279256,  888.1238333960678, 869.8830313690185, 507.9647179123228,
    203.04204599521773, 54.36378146588073, 9.327034903790405, 1.0};

inline constexpr double kSqrtPiOver2 = 1.2533141373155003;
inline constexpr double kSqrt2Pi = 2.5066282746310002;
inline constexpr double kInvSqrt2 = 0.7071067811865476;
inline constexpr double kTwo105 = 4.056481920730334e31;
inline constexpr double kMinusOneLess = -0.9999999850988388;  // -(1 - 2^-26)
inline constexpr double kTiny = 2.2250738585072014e-308;      // 2^-1022
inline constexpr double kMostNegative = -1.7976931348623157e308;

}  // namespace ivk_detail

// ---- elementary functions ------------------------------------------------------------------------------

// e^x for any x; clamped to [-745.2, 709.78] first (NaN becomes 709.78).
template <class V>
TN_LANE_INLINE V ivk_exp(V x) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  x = L::max_num(L::min_num(x, bc<V>(709.78)), bc<V>(-745.2));
  const V shifter = bc<V>(6755399441055744.0);
  V k = L::fma(x, bc<V>(1.4426950408889634), shifter) - shifter;
  V r = L::fma(k, bc<V>(-D::kLn2Hi), x);
  r = L::fma(k, bc<V>(-D::kLn2Lo), r);
  V p = D::horner(r, D::kExpPoly);
  V k1 = L::floor(k * 0.5);
  V k2 = k - k1;
  return (p * D::pow2i(k1)) * D::pow2i(k2);
}

// Natural logarithm for finite x > 0.
template <class V>
TN_LANE_INLINE V ivk_log(V x) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  constexpr int N = L::lanes_of<V>;
  using U = L::U64<N>;
  auto sub = L::lt(x, bc<V>(D::kTiny));
  x = L::select(sub, x * 1.8014398509481984e16, x);  // 2^54
  U bits = L::to_bits(x);
  // The biased exponent as a double without an integer conversion: 2^52 + field, less 2^52 + 1023 (exact).
  V biased = L::from_bits(U(((bits >> 52) & uint64_t{0x7ff}) | uint64_t{0x4330000000000000}));
  V E = (biased - 4503599627371519.0) - L::select(sub, bc<V>(54.0), bc<V>(0.0));
  V m = L::from_bits(U((bits & uint64_t{0x000fffffffffffff}) | uint64_t{0x3ff0000000000000}));
  auto big = L::gt(m, bc<V>(1.4142135623730951));
  m = L::select(big, m * 0.5, m);
  E = L::select(big, E + 1.0, E);
  V f = m - 1.0;
  V g = f / (f + 2.0);
  V z = g * g;
  V R = z * D::horner(z, D::kLogLg);
  V hf = f * (f * 0.5);
  return E * D::kLn2Hi - ((hf - L::fma(g, hf + R, E * D::kLn2Lo)) - f);
}

// e^x - 1 for x <= 0.
template <class V>
TN_LANE_INLINE V ivk_expm1(V x) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto small = L::gt(x, bc<V>(-0.35));
  V result = bc<V>(0.0);
  if (L::any(small)) {
    V p = bc<V>(D::kInvFact[14]);
#pragma GCC unroll 16
    for (int j = 13; j >= 1; --j) p = L::fma(p, x, bc<V>(D::kInvFact[j]));
    result = x * p;
  }
  if (!L::all(small)) result = L::select(small, result, ivk_exp(x) - 1.0);
  return result;
}

// erf(z) = z·P(z²)/Q(z²) on |z| <= 0.46875 (Cody's first interval).
template <class V>
TN_LANE_INLINE V ivk_erf_small(V z) noexcept {
  namespace D = ivk_detail;
  V y = z * z;
  return (z * D::horner(y, D::kErfA)) / D::horner(y, D::kErfB);
}

// erfcx(z) = e^{z²}·erfc(z) for z >= 0.
template <class V>
TN_LANE_INLINE V ivk_erfcx(V z) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto m1 = L::le(z, bc<V>(0.46875));
  auto m2 = L::mask_andnot(L::le(z, bc<V>(4.0)), m1);
  auto m3 = L::mask_not(L::mask_or(m1, m2));
  V result = bc<V>(0.0);
  if (L::any(m1)) {
    V y = z * z;
    V ratio = D::horner(y, D::kErfA) / D::horner(y, D::kErfB);
    result = L::fma(-ratio, z, bc<V>(1.0)) * ivk_exp(y);
  }
  if (L::any(m2)) {
    V r2 = D::horner(z, D::kErfcC) / D::horner(z, D::kErfcD);
    result = L::select(m2, r2, result);
  }
  if (L::any(m3)) {
    V w = 1.0 / (z * z);
    V r3 = (0.5641895835477563 - (w * D::horner(w, D::kErfcP)) / D::horner(w, D::kErfcQ)) / z;
    result = L::select(m3, r3, result);
  }
  return result;
}

// 1 - erfcx(y) for y >= 0.
template <class V>
TN_LANE_INLINE V ivk_one_minus_erfcx(V y) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto small = L::le(y, bc<V>(0.3333333333333333));
  V result = bc<V>(0.0);
  if (L::any(small)) {
    result = y * (1.1283791670955126 - (y * D::horner(y, D::kOmeN)) / D::horner(y, D::kOmeD));
  }
  if (!L::all(small)) result = L::select(small, result, 1.0 - ivk_erfcx(y));
  return result;
}

// Φ^{-1}(p) for 0 < p <= 0.5 (Acklam, no refinement step).
template <class V>
TN_LANE_INLINE V ivk_inv_norm_cdf(V p) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto tail = L::lt(p, bc<V>(0.02425));
  V result = bc<V>(0.0);
  if (L::any(tail)) {
    V q = L::sqrt(-2.0 * ivk_log(p));
    result = D::horner(q, D::kAcklamC) / D::horner(q, D::kAcklamD);
  }
  if (!L::all(tail)) {
    V q = p - 0.5;
    V r = q * q;
    V central = (q * D::horner(r, D::kAcklamA)) / D::horner(r, D::kAcklamB);
    result = L::select(tail, result, central);
  }
  return result;
}

// a(h) = 1 + h·Φ(h)/φ(h) for h <= 0.
template <class V>
TN_LANE_INLINE V ivk_small_t_a(V h) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto far = L::lt(h, bc<V>(-4.0));
  auto near = L::gt(h, bc<V>(-0.46875));
  auto mid = L::mask_not(L::mask_or(far, near));
  V result = bc<V>(0.0);
  if (L::any(far)) {
    V w = 1.0 / (h * h);
    result = w * (1.0 + (w * D::horner(w, D::kSmallTB)) / D::horner(w, D::kSmallTD));
  }
  if (L::any(mid)) {
    V y = -h;
    result = L::select(mid, D::horner(y, D::kSmallTP) / D::horner(y, D::kSmallTQ), result);
  }
  if (L::any(near)) {
    V a = L::fma(ivk_erfcx(h * (-D::kInvSqrt2)), h * D::kSqrtPiOver2, bc<V>(1.0));
    result = L::select(near, a, result);
  }
  return result;
}

// ---- normalised Black function ---------------------------------------------------------------------------

template <class V>
struct IvkBlack {
  V b;     // b(x, s)
  V bbar;  // b_max - b(x, s)
  V rho;   // b/v
  V v;     // vega ∂b/∂s
  V lnv;   // ln v
};

// ivk_unit_black with two of its inputs supplied on demand: erfcx_pair(z1, z2, X1, X2) sets X1 = erfcx(z1)
// and X2 = erfcx(z2) (a caller that already holds these values passes them), em1() gives e^x - 1. Each is
// called only when some lane needs it.
template <class V, class ErfcxPair, class Em1>
TN_LANE_INLINE IvkBlack<V> ivk_unit_black_with(V x, V s, V bmax, ErfcxPair&& erfcx_pair,
                                               Em1&& em1_of) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  const V zero = bc<V>(0.0);
  V h = x / s;
  V t = s * 0.5;
  V lnv = L::fma(L::fma(h, h, t * t), bc<V>(-0.5), bc<V>(-0.9189385332046728));
  V v = ivk_exp(lnv);

  auto mA = L::mask_and(L::lt(x, s * (-13.0)), L::lt(x + s * (t + 12.28977589618657), zero));
  auto mB = L::mask_andnot(L::lt(L::fma(s, s - 0.4204482076268573, x * 0.07692307692307693), zero), mA);
  auto mC = L::mask_not(L::mask_or(mA, mB));

  V rho = zero, b = zero, bbar = zero;
  if (L::any(mA)) {
    V th = t / h;
    V e = th * th;
    V r = (h + t) * (h - t);
    V hr = h / r;
    V q = hr * hr;
    V acc = zero;
#pragma GCC unroll 16
    for (int k = 16; k >= 1; --k) {
      const double* c = D::kAsymT[k - 1];
      V tk = bc<V>(c[k]);
#pragma GCC unroll 16
      for (int j = k - 1; j >= 0; --j) tk = L::fma(tk, e, bc<V>(c[j]));
      acc = (k == 16) ? tk : L::fma(acc, q, tk);
    }
    V sigma = L::fma(acc, q, bc<V>(2.0));
    rho = L::select(mA, (t / r) * sigma, rho);
  }
  if (L::any(mB)) {
    V a = ivk_small_t_a(h);
    V H = h * h;
    V w = t * t;
    V c1 = L::fma(a, H + 3.0, bc<V>(-1.0)) * 0.3333333333333333;
    V c2 = L::fma(a, L::fma(H + 10.0, H, bc<V>(15.0)), -H - 7.0) * 0.016666666666666666;
    V c3 = L::fma(a, D::horner(H, D::kSmallA3), -D::horner(H, D::kSmallB3)) * 0.0003968253968253968;
    V c4 = L::fma(a, D::horner(H, D::kSmallA4), -D::horner(H, D::kSmallB4)) * 5.5114638447971785e-06;
    V c5 = L::fma(a, D::horner(H, D::kSmallA5), -D::horner(H, D::kSmallB5)) * 5.010421677088344e-08;
    V c6 = L::fma(a, D::horner(H, D::kSmallA6), -D::horner(H, D::kSmallB6)) * 3.2118087673643227e-10;
    V acc = L::fma(c6, w, c5);
    acc = L::fma(acc, w, c4);
    acc = L::fma(acc, w, c3);
    acc = L::fma(acc, w, c2);
    acc = L::fma(acc, w, c1);
    V inner = L::fma(acc, w, 2.0 * a);
    rho = L::select(mB, t * inner, rho);
  }
  auto mAB = L::mask_or(mA, mB);
  b = v * rho;
  bbar = bmax - b;
  if (L::any(mC)) {
    V z1 = L::abs((t + h) * (-D::kInvSqrt2));
    V z2 = (t - h) * D::kInvSqrt2;
    V X1, X2;
    erfcx_pair(z1, z2, X1, X2);
    V E = v * D::kSqrt2Pi;
    V halfE = E * 0.5;
    auto above = L::gt(h + t, zero);
    auto below = L::mask_andnot(mC, above);
    auto aboveC = L::mask_and(mC, above);
    V bc_ = zero, bbarc = zero;
    if (L::any(below)) {
      V bl = halfE * (X1 - X2);
      bc_ = bl;
      bbarc = bmax - bl;
    }
    if (L::any(aboveC)) {
      V bbar_u = halfE * (X1 + X2);
      V g1 = E / bmax;
      V g2 = E * bmax;
      auto small1 = L::le(z1, bc<V>(0.46875));
      auto small2 = L::le(z2, bc<V>(0.46875));
      V eps1 = 1.0 - g1 * X1;
      V eps2 = 1.0 - g2 * X2;
      if (L::any(small1)) eps1 = L::select(small1, ivk_erf_small(z1), eps1);
      if (L::any(small2)) eps2 = L::select(small2, ivk_erf_small(z2), eps2);
      V psi = (bmax * 0.5) * (eps1 + eps2);
      V b_u = L::select(L::lt(psi, bbar_u), psi + em1_of() * (halfE * X2), bmax - bbar_u);
      bc_ = L::select(above, b_u, bc_);
      bbarc = L::select(above, bbar_u, bbarc);
    }
    bc_ = L::select(L::lt(bc_, zero), zero, bc_);
    b = L::select(mAB, b, bc_);
    bbar = L::select(mAB, bbar, bbarc);
    rho = L::select(mAB, rho, bc_ / v);
  }
  return {b, bbar, rho, v, lnv};
}

// For x <= 0, s > 0, em1 = ivk_expm1(x) and b_max = e^{x/2} as computed from prices.
template <class V>
TN_LANE_INLINE IvkBlack<V> ivk_unit_black(V x, V s, V bmax, V em1) noexcept {
  return ivk_unit_black_with(
      x, s, bmax,
      [](V z1, V z2, V& X1, V& X2) TN_LANE_INLINE_LAMBDA {
        X1 = ivk_erfcx(z1);
        X2 = ivk_erfcx(z2);
      },
      [em1]() TN_LANE_INLINE_LAMBDA { return em1; });
}

// ---- solver stages
// ------------------------------------------------------------------------------------------

// Forward form of a spot quote: D = e^{-rT}, F = S·e^{(r-q)T}, P = price/D.
template <class V>
struct IvkForward {
  V F;
  V P;
  V D;
};

template <class V>
TN_LANE_INLINE IvkForward<V> ivk_spot_to_forward(V price, V S, V T, V r, V q) noexcept {
  V D = ivk_exp(-(r * T));
  V F = S * ivk_exp(T * (r - q));
  return {F, price / D, D};
}

// Normalised state of one option. Lanes that are not normal hold the placeholders x = -0.5, β = 0.25,
// b_max = 1, β̄ = 0.5, so that every later stage runs on sane numbers; their results are discarded.
template <class V>
struct IvkState {
  V x;                         // -|ln(F/K)|
  V beta;                      // out-of-the-money normalised price
  V bmax;                      // min(F, K)/√(FK)
  V betabar;                   // (min(F, K) - τ)/√(FK)
  V lbeta;                     // ln β
  V em1;                       // e^x - 1
  tn::lane::MaskOf<V> normal;  // 0 < τ < min(F, K), valid inputs, β and β̄ not underflowed
  tn::lane::MaskOf<V> zero;    // τ = 0 (no time value) with valid inputs
};

// is_call: mask of calls. P is the undiscounted price. T only takes part in the validity test.
// ivk_normalise without ln β and e^x - 1 (left zero): a caller that finds no normal lane needs neither.
template <class V>
TN_LANE_INLINE IvkState<V> ivk_normalise_bounds(tn::lane::MaskOf<V> is_call, V P, V F, V K, V T) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  const V zero = bc<V>(0.0);
  const V inf = bc<V>(__builtin_inf());
  V theta = L::select(is_call, bc<V>(1.0), bc<V>(-1.0));

  // Forward intrinsic value with its rounding error (TwoSum).
  V a = theta * F;
  V bneg = -theta * K;
  V I = a + bneg;
  V bp = I - a;
  V eI = (a - (I - bp)) + (bneg - bp);
  // Time value: P - I compensated when in the money.
  V nI = -I;
  V d = P + nI;
  V dp = d - P;
  V eps = (P - (d - dp)) + (nI - dp);
  V tau = L::select(L::gt(I, zero), d + (eps - eI), P);

  // Log-moneyness with the rounding of F/K corrected.
  V qfk = F / K;
  V k = K * qfk;
  V e = L::fma(qfk, K, -k);
  V rem = (F - k) - e;
  V xs = ivk_log(qfk) + rem / F;
  V x = -L::abs(xs);

  // √(FK) with one correction step.
  V p = F * K;
  V ep = L::fma(F, K, -p);
  V w0 = L::sqrt(p);
  V w2 = w0 * w0;
  V W = w0 + (ep + ((p - w2) - L::fma(w0, w0, -w2))) / (2.0 * w0);

  V m = L::select(L::lt(F, K), F, K);
  V beta = tau / W;
  V bmax = m / W;
  V betabar = (m - tau) / W;

  auto valid =
      L::mask_and(L::mask_and(L::gt(F, zero), L::lt(F, inf)), L::mask_and(L::gt(K, zero), L::lt(K, inf)));
  valid = L::mask_and(valid, L::mask_and(L::gt(T, zero), L::lt(T, inf)));
  valid = L::mask_and(valid, L::mask_and(L::lt(P, inf), L::gt(P, -inf)));
  valid = L::mask_and(valid, L::gt(W, zero));
  valid = L::mask_and(valid, L::lt(W, inf));
  auto below_bound = L::mask_and(L::ge(tau, zero), L::lt(tau, m));
  auto zero_tv = L::mask_and(valid, L::mask_and(below_bound, L::eq(tau, zero)));
  auto normal = L::mask_and(valid, L::mask_and(below_bound, L::ne(tau, zero)));
  // A normalised time value (or distance to the bound) below the normal range has lost its precision.
  normal = L::mask_and(normal, L::mask_and(L::ge(beta, bc<V>(D::kTiny)), L::ge(betabar, bc<V>(D::kTiny))));
  normal = L::mask_and(normal, L::lt(x, inf));

  x = L::select(normal, x, bc<V>(-0.5));
  beta = L::select(normal, beta, bc<V>(0.25));
  bmax = L::select(normal, bmax, bc<V>(1.0));
  betabar = L::select(normal, betabar, bc<V>(0.5));
  return {x, beta, bmax, betabar, zero, zero, normal, zero_tv};
}

// The normalised state of a lane group with ln β and e^x - 1 filled in.
template <class V>
TN_LANE_INLINE void ivk_normalise_finish(IvkState<V>& st) noexcept {
  st.lbeta = ivk_log(st.beta);
  st.em1 = ivk_expm1(st.x);
}

template <class V>
TN_LANE_INLINE IvkState<V> ivk_normalise(tn::lane::MaskOf<V> is_call, V P, V F, V K, V T) noexcept {
  IvkState<V> st = ivk_normalise_bounds(is_call, P, F, K, T);
  ivk_normalise_finish(st);
  return st;
}

// Branch points and the branch (0 .. 3) of each lane.
template <class V>
struct IvkBranches {
  V s_c, s_l, s_u;
  V b_c, b_l, b_u;
  tn::lane::MaskOf<V> br0, br1, br2, br3;
};

template <class V>
TN_LANE_INLINE V ivk_g_lower(V t) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto large = L::ge(t, bc<V>(2.82842712474619));
  V result = bc<V>(0.0);
  if (L::any(large)) {
    V w = 1.0 / t;
    V ratio = (w * D::horner(w, D::kGlB)) / D::horner(w, D::kGlBp);
    result = 0.10504570272196864 + (0.11398453194149906 * w) * (ratio - D::kSqrtPiOver2);
  }
  if (!L::all(large)) {
    V ratio = (t * D::horner(t, D::kGlA)) / D::horner(t, D::kGlAp);
    V small = (t * t) * (0.07560996640296362 + t * (-0.09672719281339437 + ratio));
    result = L::select(large, result, small);
  }
  return result;
}

template <class V>
TN_LANE_INLINE V ivk_g_upper(V t) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  auto large = L::ge(t, bc<V>(2.449489742783178));
  V result = bc<V>(0.0);
  if (L::any(large)) {
    V w = 1.0 / t;
    V ratio = (w * D::horner(w, D::kGuB)) / D::horner(w, D::kGuBp);
    result = 0.8949542972780313 + (0.11398453194149906 * w) * (ratio - D::kSqrtPiOver2);
  }
  if (!L::all(large)) {
    V ratio = (t * D::horner(t, D::kGuA)) / D::horner(t, D::kGuAp);
    V small = 0.7899085945560628 + (t * t) * (0.06146168058051474 + ratio);
    result = L::select(large, result, small);
  }
  return result;
}

template <class V>
TN_LANE_INLINE IvkBranches<V> ivk_branch_points(const IvkState<V>& st) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  V y = L::sqrt(L::abs(st.x));
  V s_c = y * 1.4142135623730951;
  V omega = ivk_one_minus_erfcx(y);
  V b_c = (st.bmax * 0.5) * omega;
  V s_l = L::fma(omega, bc<V>(-D::kSqrtPiOver2), s_c);
  V s_u = L::fma(2.0 - omega, bc<V>(D::kSqrtPiOver2), s_c);
  V b_l = st.bmax * ivk_g_lower(s_c);
  V b_u = st.bmax * ivk_g_upper(s_c);
  auto low = L::lt(st.beta, b_c);
  auto br0 = L::mask_and(low, L::lt(st.beta, b_l));
  auto br1 = L::mask_andnot(low, br0);
  auto br3 = L::mask_andnot(L::gt(st.beta, b_u), low);
  auto br2 = L::mask_not(L::mask_or(L::mask_or(br0, br1), br3));
  return {s_c, s_l, s_u, b_c, b_l, b_u, br0, br1, br2, br3};
}

// Objective kinds: K0 (1/ln b) on branch 0, K3 (ln b̄) on branch 3 above b_max/2, K (b) elsewhere.
template <class V>
struct IvkObjective {
  tn::lane::MaskOf<V> k0;
  tn::lane::MaskOf<V> k3;
};

template <class V>
TN_LANE_INLINE IvkObjective<V> ivk_objective(const IvkState<V>& st, const IvkBranches<V>& br) noexcept {
  namespace L = tn::lane;
  return {br.br0, L::mask_and(br.br3, L::gt(st.beta, st.bmax * 0.5))};
}

// Rational cubic interpolation through (x_l, y_l, d_l) and (x_r, y_r, d_r) evaluated at xq; the second
// derivative is matched at the fitted end (right when fit_right).
template <class V>
TN_LANE_INLINE V ivk_rational_cubic(V xq, V x_l, V x_r, V y_l, V y_r, V d_l, V d_r, V second,
                                    tn::lane::MaskOf<V> fit_right, tn::lane::MaskOf<V> prefer) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  const V zero = bc<V>(0.0);
  const V two105 = bc<V>(D::kTwo105);
  const V mol = bc<V>(D::kMinusOneLess);
  const V tiny = bc<V>(D::kTiny);
  const V most_neg = bc<V>(D::kMostNegative);
  V delta = x_r - x_l;
  V slope = (y_r - y_l) / delta;
  V num = (d_r - d_l) + (delta * 0.5) * second;
  V den = L::select(fit_right, d_r - slope, slope - d_l);
  V r_fit = L::select(L::lt(L::abs(den), tiny), L::select(L::gt(num, zero), two105, mol), num / den);

  auto monotone = L::mask_and(L::ge(d_l * slope, zero), L::ge(d_r * slope, zero));
  auto convex = L::mask_and(L::le(d_l, slope), L::le(slope, d_r));
  auto concave = L::mask_and(L::ge(d_l, slope), L::ge(slope, d_r));
  V phi0 = L::select(L::mask_and(monotone, prefer), two105, most_neg);
  V r1 = L::select(L::mask_and(monotone, L::ge(L::abs(slope), tiny)), (d_l + d_r) / slope, phi0);
  auto curved = L::mask_or(convex, concave);
  V gap = D::vmin(L::abs(slope - d_l), L::abs(d_r - slope));
  V dd = d_r - d_l;
  V r2c = L::select(L::lt(gap, tiny), L::select(prefer, two105, most_neg),
                    D::vmax(L::abs(dd / (d_r - slope)), L::abs(dd / (slope - d_l))));
  V r2 = L::select(curved, r2c, phi0);
  V r12 = D::vmax(r1, r2);
  V r_min = L::select(L::mask_and(L::mask_or(monotone, curved), L::ge(r12, mol)), r12, mol);
  V r = D::vmax(r_fit, r_min);

  V mu = (xq - x_l) / delta;
  V om = 1.0 - mu;
  V line = y_r * mu + y_l * om;
  V mu2 = mu * mu;
  V om2 = om * om;
  V cubic = (y_r * (mu2 * mu) + ((r * y_r - delta * d_r) * mu2) * om + ((r * y_l + delta * d_l) * mu) * om2 +
             y_l * (om2 * om)) /
            (1.0 + ((r - 3.0) * mu) * om);
  V value = L::select(L::ge(r, two105), line, cubic);
  return L::select(L::eq(delta, zero), (y_l + y_r) * 0.5, value);
}

// Initial total volatility s₀ from the rational cubic on the lane's branch.
template <class V>
TN_LANE_INLINE V ivk_initial_guess(const IvkState<V>& st, const IvkBranches<V>& br) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  const V zero = bc<V>(0.0);
  const V one = bc<V>(1.0);
  const V x = st.x;
  const V ax = L::abs(x);
  auto lowside = L::mask_or(br.br0, br.br1);

  // Inverse vega at the outer end and at s_c.
  V s_b = L::select(lowside, br.s_l, br.s_u);
  V xs = x / s_b;
  V hs = s_b * 0.5;
  V inv_vb = D::kSqrt2Pi * ivk_exp(0.5 * L::fma(xs, xs, hs * hs));
  V inv_vc = D::kSqrt2Pi / st.bmax;

  // Lower map on branch 0.
  V f_l = zero, fp_l = zero, fpp_l = zero;
  if (L::any(br.br0)) {
    V sl = br.s_l;
    V z = (x * (-0.5773502691896257)) / sl;
    V X = ivk_erfcx(z * D::kInvSqrt2);
    V z2 = z * z;
    V phiz = (0.5 * ivk_exp(-z2 * 0.5)) * X;
    V kappa = X * D::kSqrtPiOver2;
    V sl2 = sl * sl;
    V E1 = ivk_exp(z2 + sl2 * 0.125);
    f_l = (x * (-1.2091995761561452)) * ((phiz * phiz) * phiz);
    fp_l = E1 * ((z2 * 6.283185307179586) * (phiz * phiz));
    V inner = L::fma(x * (x * (-8.0)) + (3.0 * sl2) * (sl2 - 8.0), kappa, (sl * 13.856406460551018) * ax);
    fpp_l = ((E1 * E1) * (((z2 * 0.5235987755982988) / (sl * sl2)) * phiz)) * inner;
  }
  // Upper map on branch 3.
  V f_u = zero, fp_u = zero, fpp_u = zero;
  if (L::any(br.br3)) {
    V su = br.s_u;
    f_u = (0.5 * ivk_exp(-(su * su) / 8.0)) * ivk_erfcx(su * 0.3535533905932738);
    V xsu = x / su;
    V w_u = xsu * xsu;
    V E2 = ivk_exp(w_u / 2.0);
    fp_u = -0.5 * E2;
    fpp_u = (w_u * (((E2 * inv_vb) * 0.3989422804014327) * D::kSqrtPiOver2)) / su;
  }

  // End-point data by branch.
  auto sel = [&](V v0, V v1, V v2, V v3) {
    return L::select(br.br0, v0, L::select(br.br1, v1, L::select(br.br2, v2, v3)));
  };
  V x_l = sel(zero, br.b_l, br.b_c, br.b_u);
  V x_r = sel(br.b_l, br.b_c, br.b_u, st.bmax);
  V y_l = sel(zero, br.s_l, br.s_c, f_u);
  V y_r = sel(f_l, br.s_c, br.s_u, zero);
  V d_l = sel(one, inv_vb, inv_vc, fp_u);
  V d_r = sel(fp_l, inv_vc, inv_vb, bc<V>(-0.5));
  V second = sel(fpp_l, zero, zero, fpp_u);
  auto fit_right = lowside;
  auto prefer = L::mask_or(br.br0, br.br3);
  V f = ivk_rational_cubic(st.beta, x_l, x_r, y_l, y_r, d_l, d_r, second, fit_right, prefer);

  V s0 = f;  // branches 1 and 2
  if (L::any(br.br0)) {
    V mu = st.beta / br.b_l;
    V fb = L::select(L::gt(f, zero), f, mu * (f_l * mu + br.b_l * (1.0 - mu)));
    V p = 0.9386434874273836 * ivk_exp(ivk_log(fb / ax) * 0.3333333333333333);
    V s = ax / (1.7320508075688772 * L::abs(ivk_inv_norm_cdf(p)));
    s0 = L::select(br.br0, s, s0);
  }
  if (L::any(br.br3)) {
    auto keep = L::mask_and(L::gt(f, zero), L::lt(L::abs(fpp_u), bc<V>(1.3407807929942596e154)));
    V span = st.bmax - br.b_u;
    V mu = (st.beta - br.b_u) / span;
    V om = 1.0 - mu;
    V fb = L::select(keep, f, om * (f_u * om + (span * 0.5) * mu));
    s0 = L::select(br.br3, -2.0 * ivk_inv_norm_cdf(fb), s0);
  }
  return s0;
}

// One Taylor step from s: the new s and the convergence test.
template <class V>
struct IvkStepResult {
  V s;
  tn::lane::MaskOf<V> converged;
};

namespace ivk_detail {

inline constexpr double kInvInt[15] = {0.0,
                                       1.0,
                                       0.5,
                                       0.3333333333333333,
                                       0.25,
                                       0.2,
                                       0.16666666666666666,
                                       0.14285714285714285,
                                       0.125,
                                       0.1111111111111111,
                                       0.1,
                                       0.09090909090909091,
                                       0.08333333333333333,
                                       0.07692307692307693,
                                       0.07142857142857142};

// -k/j of the logarithm recurrence, each one division.
struct MinusKOverJ {
  double v[15][15];
  constexpr MinusKOverJ() : v() {
    for (int j = 1; j < 15; ++j) {
      for (int k = 1; k < j; ++k) v[j][k] = -double(k) / double(j);
    }
  }
};
inline constexpr MinusKOverJ kMinusKOverJ{};

// Coefficients c_0 .. c_{NC-1} of v(x, s + δ)/v from those of ln v.
template <int NC, class V>
TN_LANE_INLINE void vega_series(V x, V s, V* c) noexcept {
  namespace L = tn::lane;
  V xs = x / s;
  V H = xs * xs;
  V iota = 1.0 / s;
  V kG[NC];
  V tj = H * iota;
  kG[1] = L::fma(H, iota, s * (-0.25));
  tj = tj * iota;
  kG[2] = 2.0 * L::fma(-1.5 * H, iota * iota, bc<V>(-0.125));
#pragma GCC unroll 16
  for (int j = 3; j < NC; ++j) {
    tj = tj * iota;
    const double fj = ((j & 1) ? 1.0 : -1.0) * (j + 1) * 0.5;
    kG[j] = double(j) * (fj * tj);
  }
  c[0] = bc<V>(1.0);
#pragma GCC unroll 16
  for (int i = 1; i < NC; ++i) {
    V acc = kG[1] * c[i - 1];
#pragma GCC unroll 16
    for (int k = 2; k <= i; ++k) acc = L::fma(kG[k], c[i - k], acc);
    c[i] = acc * kInvInt[i];
  }
}

// Logarithm of the series 1 + Σ u_j δ^j: L_j = u_j - Σ (k/j)·L_k·u_{j-k}, j = 1 .. NU.
template <int NU, class V>
TN_LANE_INLINE void log_series(const V* u, V* Lr) noexcept {
  namespace L = tn::lane;
  // Two interleaved partial sums (odd and even k) halve the dependency chain.
  Lr[1] = u[1];
#pragma GCC unroll 16
  for (int j = 2; j <= NU; ++j) {
    V odd = u[j];
    V even = bc<V>(0.0);
#pragma GCC unroll 16
    for (int k = 1; k < j; k += 2) odd = L::fma(kMinusKOverJ.v[j][k] * Lr[k], u[j - k], odd);
#pragma GCC unroll 16
    for (int k = 2; k < j; k += 2) even = L::fma(kMinusKOverJ.v[j][k] * Lr[k], u[j - k], even);
    Lr[j] = odd + even;
  }
}

// Series reversion of Q(δ) = y to fifth order, then two Newton steps on the polynomial of degree NQ.
template <int NQ, class V>
TN_LANE_INLINE void reverse_and_polish(const V* a, V y, V& delta_out, V& last_term) noexcept {
  namespace L = tn::lane;
  V a2 = a[2], a3 = a[3], a4 = a[4], a5 = a[5];
  V a22 = a2 * a2;
  V C3 = 2.0 * a22 - a3;
  V C4 = (5.0 * a2) * (a3 - a22) - a4;
  V C5 = a22 * (14.0 * a22 - 21.0 * a3) + (6.0 * a2) * a4 + 3.0 * (a3 * a3) - a5;
  V delta = y + (y * y) * (-a2 + y * (C3 + y * (C4 + y * C5)));
  V ka[NQ + 1];
#pragma GCC unroll 16
  for (int k = 2; k <= NQ; ++k) ka[k] = double(k) * a[k];
#pragma GCC unroll 16
  for (int it = 0; it < 2; ++it) {
    V q = a[NQ];
#pragma GCC unroll 16
    for (int k = NQ - 1; k >= 2; --k) q = L::fma(q, delta, a[k]);
    q = L::fma(q, delta, bc<V>(1.0));
    V Q = q * delta;
    V qp = ka[NQ];
#pragma GCC unroll 16
    for (int k = NQ - 1; k >= 2; --k) qp = L::fma(qp, delta, ka[k]);
    qp = L::fma(qp, delta, bc<V>(1.0));
    delta = delta - (Q - y) / qp;
  }
  V ad = L::abs(delta);
  V pw = ad;
#pragma GCC unroll 16
  for (int i = 2; i < NQ; ++i) pw = pw * ad;
  delta_out = delta;
  last_term = L::abs(a[NQ]) * pw;
}

}  // namespace ivk_detail

template <class V, IvkVariant Var = IvkVariant::kFull>
TN_LANE_INLINE IvkStepResult<V> ivk_step(const IvkState<V>& st, const IvkObjective<V>& kind, V s) noexcept {
  namespace D = ivk_detail;
  namespace L = tn::lane;
  using D::bc;
  using D::kInvInt;
  const IvkBlack<V> bk = ivk_unit_black(st.x, s, st.bmax, st.em1);
  const bool any_k0 = L::any(kind.k0);
  const bool any_other = !L::all(kind.k0);

  V delta = bc<V>(0.0), last = bc<V>(0.0);
  // Taylor coefficients of v(x, s + δ)/v: c_0 .. c_7 here, c_0 .. c_13 on the lowest branch.
  if (any_other) {
    V c[8];
    D::vega_series<8>(st.x, s, c);
    // K: b(x, s + δ) - β.
    V a8[9];
#pragma GCC unroll 16
    for (int k = 2; k <= 8; ++k) a8[k] = c[k - 1] * kInvInt[k];
    V y8 = (st.beta - bk.b) / bk.v;
    if (L::any(kind.k3)) {
      // K3: ln b̄(x, s + δ) - ln β̄.
      V rbv = 1.0 / (bk.bbar / bk.v);
      V u[9], Lr[9];
#pragma GCC unroll 16
      for (int j = 1; j <= 8; ++j) u[j] = -((c[j - 1] * kInvInt[j]) * rbv);
      D::log_series<8>(u, Lr);
      V inv_l1 = 1.0 / Lr[1];
#pragma GCC unroll 16
      for (int k = 2; k <= 8; ++k) a8[k] = L::select(kind.k3, Lr[k] * inv_l1, a8[k]);
      y8 = L::select(kind.k3, ivk_log(st.betabar / bk.bbar) * inv_l1, y8);
    }
    D::reverse_and_polish<8>(a8, y8, delta, last);
  }
  if (any_k0) {
    constexpr int K0 = Var == IvkVariant::kFull ? 14 : 8;  // degree on the lowest branch
    V c[K0];
    D::vega_series<K0>(st.x, s, c);
    // K0: 1/ln b(x, s + δ) - 1/ln β.
    V inv_rho = 1.0 / bk.rho;
    V u[15], Lr[15], R[15], a14[15];
#pragma GCC unroll 16
    for (int j = 1; j <= K0; ++j) u[j] = (c[j - 1] * kInvInt[j]) * inv_rho;
    D::log_series<K0>(u, Lr);
    V lb = bk.lnv + ivk_log(bk.rho);
    R[0] = 1.0 / lb;
    V mR0 = -R[0];
#pragma GCC unroll 16
    for (int n = 1; n <= K0; ++n) {
      V odd = Lr[1] * R[n - 1];
      V even = bc<V>(0.0);
#pragma GCC unroll 16
      for (int k = 3; k <= n; k += 2) odd = L::fma(Lr[k], R[n - k], odd);
#pragma GCC unroll 16
      for (int k = 2; k <= n; k += 2) even = L::fma(Lr[k], R[n - k], even);
      R[n] = mR0 * (odd + even);
    }
    auto big = L::gt(bk.b, bc<V>(1e-300));
    V lam = L::select(big, ivk_log(bk.b / st.beta), bk.lnv + ivk_log(bk.rho / st.beta));
    V inv_r1 = 1.0 / R[1];
#pragma GCC unroll 16
    for (int k = 2; k <= K0; ++k) a14[k] = R[k] * inv_r1;
    V y14 = ((R[0] * lam) / st.lbeta) * inv_r1;
    V d14, l14;
    D::reverse_and_polish<K0>(a14, y14, d14, l14);
    delta = L::select(kind.k0, d14, delta);
    last = L::select(kind.k0, l14, last);
  }
  V s_new = s + delta;
  const double step_limit = Var == IvkVariant::kFull ? 0.25 : 0.015;
  auto conv = L::mask_and(L::le(L::abs(delta), s_new * step_limit), L::le(last, bc<V>(1e-15)));
  return {s_new, conv};
}

// ---- whole solve ------------------------------------------------------------------------------------------

template <class V>
struct IvkSolution {
  V s;                         // total volatility after the last step
  tn::lane::MaskOf<V> normal;  // the price has a time value strictly inside its bounds
  tn::lane::MaskOf<V> zero;    // the price has no time value
};

// Runs up to max_evals steps (at least one), each lane stopping after the step whose test is met.
template <class V, IvkVariant Var = IvkVariant::kFull>
TN_LANE_INLINE V ivk_iterate(const IvkState<V>& st, const IvkObjective<V>& kind, V s,
                             int max_evals) noexcept {
  namespace L = tn::lane;
  IvkStepResult<V> r = ivk_step<V, Var>(st, kind, s);
  s = r.s;
  auto conv = r.converged;
  for (int i = 1; i < max_evals; ++i) {
    auto todo = L::mask_andnot(st.normal, conv);
    if (!L::any(todo)) break;
    r = ivk_step<V, Var>(st, kind, s);
    s = L::select(todo, r.s, s);
    conv = L::mask_or(conv, L::mask_and(todo, r.converged));
  }
  return s;
}

// is_call: mask of calls; P undiscounted price; F forward; K strike; T years.
template <class V, IvkVariant Var = IvkVariant::kFull>
TN_LANE_INLINE IvkSolution<V> ivk_solve(tn::lane::MaskOf<V> is_call, V P, V F, V K, V T,
                                        int max_evals) noexcept {
  IvkState<V> st = ivk_normalise_bounds(is_call, P, F, K, T);
  // No lane with a time value: the placeholders' outcome would be discarded anyway.
  if (!tn::lane::any(st.normal)) return {ivk_detail::bc<V>(0.25), st.normal, st.zero};
  ivk_normalise_finish(st);
  IvkBranches<V> br = ivk_branch_points(st);
  IvkObjective<V> kind = ivk_objective(st, br);
  V s0 = ivk_initial_guess(st, br);
  return {ivk_iterate<V, Var>(st, kind, s0, max_evals < 1 ? 1 : max_evals), st.normal, st.zero};
}

// The European result rule: σ = s/√T for a normal lane with finite s > 0, else the quiet NaN.
template <class V>
TN_LANE_INLINE V ivk_european_sigma(const IvkSolution<V>& sol, V T) noexcept {
  namespace L = tn::lane;
  namespace D = ivk_detail;
  V sigma = sol.s / L::sqrt(T);
  auto ok = L::mask_and(sol.normal,
                        L::mask_and(L::gt(sol.s, D::bc<V>(0.0)), L::lt(sol.s, D::bc<V>(__builtin_inf()))));
  ok = L::mask_and(ok, L::lt(sigma, D::bc<V>(__builtin_inf())));
  return L::select(ok, sigma, D::bc<V>(__builtin_bit_cast(double, uint64_t{0x7ff8000000000000ULL})));
}

}  // namespace tn
