// The console's download and sample actions. Each applies its outcome only while its page is shown.
#pragma once

#include <QFuture>
#include <QUrl>
#include <string>

class QWidget;

namespace tn::console {

// Fetches url without console credentials and offers it to the save dialog under a safe form of name;
// toasts "Saved <path>." once written. A failure fails the returned future; a cancel is no failure.
QFuture<void> saveDownload(QWidget* context, QUrl url, std::string name);
// Saves the job's first "results." download; failures become bad toasts.
void downloadResults(QWidget* context, std::string jobId);
// Starts the synthetic sample job and opens it on the jobs page.
void runSample(QWidget* context);

}  // namespace tn::console
