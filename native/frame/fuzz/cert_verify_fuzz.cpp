// The certificate verifier on any bytes: a verdict that is one of the three statuses, flags that agree with
// it, and details that are always one whole JSON object.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cert_check.h"
#include "json_text.h"
#include "tn_cert_root.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An odd first byte makes the rest a body with a well-formed signature member after it, so the JSON reader
  // and the signer checks get most of the time; an even one passes the bytes as they are.
  std::string owned;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 0 && (data[0] & 1) != 0) {
    owned.assign(text.substr(1));
    owned += ",\"signature\":\"";
    owned.append(128, 'a');
    owned += "\"}";
    text = owned;
  } else if (size > 0) {
    text.remove_prefix(1);
  }
  tn::cert::Verdict v = tn::cert::verify_certificate(text, tn::cert::kPinnedRoot.data());
  if (v.status != 0 && v.status != -1 && v.status != -2) std::abort();
  if (v.status == 0 && (!v.signature_valid || !v.key_endorsed)) std::abort();
  if (v.status == -2 && (v.signature_valid || v.key_endorsed)) std::abort();
  if (!tn::json_valid(tn::cert::details_json(v))) std::abort();
  char small[64];
  tn::cert::write_details(v, small, static_cast<int32_t>(size % sizeof small));
  if (size % sizeof small >= 3 && std::string_view(small) != "{}") std::abort();
  return 0;
}
