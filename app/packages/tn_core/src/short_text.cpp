/*
 * Streams a ShortText by writing the text its view() returns.
 */
#include "tn_core/short_text.h"

#include <ostream>

namespace tn {

std::ostream& operator<<(std::ostream& out, const ShortText& t) {
  return out << t.view();
}

}  // namespace tn
