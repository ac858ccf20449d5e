// Closed-form prices shared by the sample generator and the engine fallbacks.
#pragma once

namespace tn {

double normCdf(double x);  // 0.5 · erfc(−x/√2)
double normPdf(double x);

// Black–Scholes–Merton with T and σ floored at 1e-9.
double bsmPrice(bool call, double S, double K, double T, double r, double q, double sigma);
// N(d2) for a call, N(−d2) for a put, with the same floors.
double bsmProbItm(bool call, double S, double K, double T, double r, double q, double sigma);
double bsmDelta(bool call, double S, double K, double T, double r, double q, double sigma);
double bsmGamma(double S, double K, double T, double r, double q, double sigma);
// Cox–Ross–Rubinstein tree with early exercise at every node; σ floored at 1e-9 so up ≠ down.
double crrAmerican(bool call, double S, double K, double T, double r, double q, double sigma,
                   int steps = 120);

}  // namespace tn
