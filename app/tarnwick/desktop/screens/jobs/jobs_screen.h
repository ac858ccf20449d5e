// The desk's jobs screen: every book run with its figures and its certificate, the certificate's verdict,
// and the ways to export the results, save the certificate and open the dataset.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string_view>

#include "app/scope.h"
#include "app/screen_context.h"
#include "tn_engine/records.h"

namespace tn::desk {

struct DeskJob;
using CertVerdictFn = std::function<CertVerdict(std::string_view)>;

// The fields the detail shows, read from the signed body when the text has a signature member.
struct CertificateFields {
  std::string resultDigest, engine, signerKey;
  std::int64_t calls = 0;
  bool signedKey() const { return !signerKey.empty(); }
};
CertificateFields certificateFields(std::string_view text, const std::string& fallbackVersion);

// The verdict line of a certificate: its badges (text, tone name) and an optional explanation.
struct VerdictView {
  std::vector<std::pair<QString, std::string>> badges;
  QString line;
};
// Why a certificate made here has no signature, and how a firm signs: shown under "No signature".
inline constexpr const char* kUnsignedExplanation =
    "This certificate is not signed: no signing key was set on this machine when the job ran, so the engine "
    "recorded the computation without a signature. A firm signs its desk certificates with a key made by "
    "tnkey new-signer from its certificate root: start Tarnwick with TARNWICK_CERT_KEY set to that key file, "
    "and the jobs that follow are signed.";

// The command the verify card gives for a job's saved certificate and exported results (the names the
// save dialogs propose), with the root key this build pins.
QString verifyCommand(const std::string& jobId);

// hosted: the certificate came from the hosted engine; then check is never called.
VerdictView verdictView(std::string_view text, bool signedKey, bool hosted, const CertVerdictFn& check);

class JobsScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  // check: the verdict function; none gives the desk engine's check on the local engine, else the
  // library-free check with the same pinned root.
  explicit JobsScreen(tn::app::ScreenContext ctx, CertVerdictFn check = {}, QWidget* parent = nullptr);
  void rebuild() override;
  std::shared_ptr<DeskJob> selected() const { return selected_; }
  void select(std::shared_ptr<DeskJob> job);

 private:
  QWidget* buildList();
  QWidget* buildDetail(const DeskJob& job);
  QWidget* verifyCard(const DeskJob& job);
  CertVerdict check(std::string_view text) const;
  tn::app::ScreenContext ctx_;
  CertVerdictFn check_;
  std::shared_ptr<DeskJob> selected_;
  QWidget* list_ = nullptr;
  QWidget* detail_ = nullptr;
};

}  // namespace tn::desk
