// Probe run in child processes by the certificate tests: TARNWICK_CERT_KEY is read once per process.
// Runs its arguments in order:
//   root HEX    pins HEX as the certificate root
//   load PATH   tn_cert_load_key(PATH)            prints "load <status> <last error>"
//   begin       tn_cert_begin("probe")            prints "begin <status> <last error>"
//   end         tn_cert_end, after one recorded call   prints "end <status> signer=<signer key>"
#include <cstdio>
#include <cstring>
#include <string>

#include "cert_key.h"
#include "ed25519.h"
#include "recording.h"
#include "tarnwick.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string cmd = argv[i];
    if (cmd == "root" && i + 1 < argc) {
      uint8_t root[32];
      if (!tn::cert::hex_decode(argv[++i], root, 32)) return 2;
      tn::testing::set_cert_root(root);
    } else if (cmd == "load" && i + 1 < argc) {
      int32_t st = tn_cert_load_key(argv[++i]);
      std::printf("load %d %s\n", st, tn_last_error());
    } else if (cmd == "begin") {
      int32_t st = tn_cert_begin("probe");
      std::printf("begin %d %s\n", st, tn_last_error());
    } else if (cmd == "end") {
      const double x[] = {1, 2};
      const tn::RecordedArray in[] = {{"x", x, nullptr, 2}};
      tn::record_call("probe", 2, in, "", in, "scalar");
      const char* text = nullptr;
      int32_t st = tn_cert_end(&text);
      std::string signer;
      if (text != nullptr) {
        const char* at = std::strstr(text, "\"signer\":{\"key\":\"");
        if (at != nullptr) signer.assign(at + 17, std::strcspn(at + 17, "\""));
      }
      std::printf("end %d signer=%s\n", st, signer.c_str());
    } else {
      return 2;
    }
  }
  return 0;
}
