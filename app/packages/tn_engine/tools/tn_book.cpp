// tn_book <chain.csv>: loads the chain (rate 0.04 for rows without one), runs the book on the local engine
// in a worker and prints the data screen's line, then the certificate check of this machine.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tn_core/format.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/locate.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tn_book <chain.csv>\n");
    return 2;
  }
  const std::filesystem::path file = argv[1];
  std::unique_ptr<tn::FfiEngine> engine;
  try {
    engine = tn::FfiEngine::open(tn::locateLibrary());
  } catch (const tn::EngineException& e) {
    std::printf("%s\n", e.what());
    return 1;
  }

  std::vector<tn::Quote> rows;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Could not read " + file.string() + ".");
    std::ostringstream text;
    text << in.rdbuf();
    tn::LoadOptions options;
    options.rate = 0.04;
    tn::LoadReport report;
    rows = tn::quotesFromCsv(text.str(), options, &report);
    if (!report.summary().empty()) std::printf("%s\n", report.summary().c_str());
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 1;
  }

  const std::string name = file.filename().string();
  QFuture<tn::BookResult> future = engine->computeBook(rows, "Tarnwick job 1: " + name);
  // Sleeps in the event loop until the future finishes: processEvents with a time limit ignores
  // WaitForMoreEvents and would spin a core beside the engine's threads.
  QFutureWatcher<tn::BookResult> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<tn::BookResult>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(future);
  if (!future.isFinished()) loop.exec();
  tn::BookResult result;
  try {
    result = future.result();
  } catch (const std::exception& e) {
    std::printf("%s: %s\n", name.c_str(), e.what());
    return 1;
  }
  std::printf("%s: %s of %s solved in %s ms. Certificate recorded.\n", name.c_str(),
              tn::fmtInt(result.solved).c_str(), tn::fmtInt(static_cast<int64_t>(rows.size())).c_str(),
              tn::fmtInt(result.elapsedMs).c_str());
  const tn::CertVerdict verdict = engine->verifyCertificate(result.certificate);
  std::printf("Certificate check: %s %s\n", verdict.valid ? "valid" : "not valid",
              verdict.details.dump().c_str());
  return 0;
}
