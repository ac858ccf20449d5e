// The text dump() writes for a finite double, made faster than the JSON library's own formatter while
// giving the same digits: the same shortest-digit search, with the bit counting, the wide products and
// the division of the integral digits done by the processor's own instructions instead of bit loops.
#pragma once

namespace tn::console {

// Returns the end of the text written at `at`; `x` must be finite, and 40 bytes at `at` free to use as
// scratch (the text itself is at most 24).
char* writeDoubleText(char* at, double x);

}  // namespace tn::console
