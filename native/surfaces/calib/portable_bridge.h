// The portable exponential, logarithm and normal distribution under the names the model code uses
// (scalar calls of the lane-generic forms; a positive normal argument is the logarithm's domain, anything
// else gives NaN, so non-positive forwards and strikes come out NaN instead of sign-blind).
#pragma once

#include "portable/portable.h"

namespace tn::models {

using tn::surfaces::portable_exp;
using tn::surfaces::portable_exp_ss;
using tn::surfaces::portable_log;
using tn::surfaces::portable_norm_cdf;
using tn::surfaces::portable_norm_cdf_ss;

}  // namespace tn::models
