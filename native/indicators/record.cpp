// Call records of the exact-indicator exports.
#include "record.h"

#include <vector>

#include "json_text.h"
#include "kernel.h"

namespace tn::ind {

std::string join_members(std::initializer_list<std::string> members) {
  std::string s;
  for (const std::string& m : members) {
    // Skipping empty pieces lets params be an empty string without leaving a stray comma: the
    // pieces a, empty, b join to a,b.
    if (m.empty()) continue;
    if (!s.empty()) s += ',';
    s += m;
  }
  return s;
}

void ind_record_call(const char* name, const Job& job, std::initializer_list<RecordedArray> inputs,
                     const std::string& params, int32_t nout) {
  if (!recording_active()) return;
  static const char* const kNames[3] = {"out0", "out1", "out2"};
  double* const outs[3] = {job.out0, job.out1, job.out2};
  const int64_t n = job.nsym * job.nbar;
  std::vector<RecordedArray> outputs;
  // The bound of 3 keeps a larger nout inside both arrays. A null output does not shift the names:
  // with out0 null, the next one is still recorded as "out1".
  for (int32_t i = 0; i < nout && i < 3; ++i) {
    if (outs[i] != nullptr) outputs.push_back(real_view(kNames[i], outs[i], n));
  }
  const std::string members = join_members({param_int_json("nsym", job.nsym), param_int_json("nbar", job.nbar),
                                            param_int_json("scale", job.scale), params});
  const std::vector<RecordedArray> ins(inputs);
  record_call(name, n, ins, members, outputs, ind_variant_for_kind(0)->name);
}

}  // namespace tn::ind
