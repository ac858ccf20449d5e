// Added to a test copy of the engine: lets a test pin its own certificate root (never in the real
// library, whose root is fixed at build time).
#include "cert_key.h"
#include "tarnwick.h"

extern "C" TN_API void tn_test_pin_cert_root(const uint8_t root[32]) {
  tn::testing::set_cert_root(root);
}
