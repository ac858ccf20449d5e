// The upload send against loopback storage and console: the direct send, the console fallback up to its
// limit (exactly 4,500,000 bytes goes, one more byte does not), and a changed file never sent the second way.
#include "screens/console/data/upload_send.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "auth_outcome.h"
#include "storage_double.h"
#include "tn_api/console_api.h"

namespace tn::console {
namespace {

using namespace std::chrono_literals;

class UploadSend : public ::testing::Test {
 protected:
  // Storage and console share one loopback server here and differ only by path. The console's
  // content path holds "job%201" because the job id "job 1" has a space that must be
  // percent-encoded.
  UploadSend() {
    ConsoleConfig c;
    c.baseUrl = storage.http().baseUrl();
    c.idToken = [] { return std::optional<std::string>("tkn-console"); };
    c.transferStall = 10s;
    api = std::make_unique<ConsoleApi>(c);
    storage.http().on("/uploads/job%201/content", [this](const testing::HttpRequest& r) {
      // The body is recorded before the status is chosen, so posted also counts attempts that the
      // console refuses.
      posted.push_back(r.json());
      return testing::HttpResponse::json(contentStatus, contentStatus == 200 ? Json{{"ok", true}}
                                                                              : Json{{"message", "Too large here"}});
    });
  }
  // Every 97th byte is a digit, i % 10, among the letters: offset 0 gives '0', 97 gives '7', 194
  // gives '4'. The size and modification time are read after closing, so the returned record
  // matches the finished file.
  app::PickedFileInfo write(const QString& name, qint64 size) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes(size, 'a');
    for (qint64 i = 0; i < size; i += 97) bytes[i] = char('0' + i % 10);
    f.write(bytes);
    f.close();
    const QFileInfo info(path);
    return {info.fileName(), info.absoluteFilePath(), info.size(), info.lastModified()};
  }
  // An empty result means success, which is why tests write EXPECT_FALSE(send(...)). The query
  // "?sig=1" belongs to the address, while the stored object is looked up by its path alone.
  std::optional<testing::Failure> send(const app::PickedFileInfo& file, const std::string& object) {
    return testing::failureOf(sendUploadFile(*api, storage.url(object + "?sig=1"), "job 1", file, "*.storage.test"));
  }
  testing::StorageDouble storage;
  std::unique_ptr<ConsoleApi> api;
  QTemporaryDir dir;
  std::vector<Json> posted;
  int contentStatus = 200;
};

TEST_F(UploadSend, DirectWhenStorageTakesIt) {
  const auto file = write("a.csv", 1000);
  EXPECT_FALSE(send(file, "/up/a"));
  EXPECT_EQ(storage.objects["/up/a"].size(), 1000u);
  EXPECT_TRUE(posted.empty());
}

TEST_F(UploadSend, ThroughTheConsoleUpToItsLimit) {
  // A refused PUT is what brings the console into play; with the default status the file would
  // stop at storage.
  storage.putStatus = 403;
  const auto atLimit = write("limit.csv", kConsoleUploadLimit);
  EXPECT_FALSE(send(atLimit, "/up/b"));
  ASSERT_EQ(posted.size(), 1u);
  // The JSON type keeps insertion order, so this checks that "url" is written ahead of the large
  // content.
  EXPECT_EQ(posted[0].begin().key(), "url");
  EXPECT_EQ(posted[0]["url"], storage.url("/up/b?sig=1").toString().toStdString());
  QFile f(atLimit.path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(posted[0]["content_b64"], f.readAll().toBase64().toStdString());

  // One byte above the limit, 4,500,001, ends in the message for the user. The count of posts
  // stays at 1 from the file before it.
  const auto over = write("over.csv", kConsoleUploadLimit + 1);
  auto failed = send(over, "/up/c");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text,
            "The direct upload was blocked by your network. Ask IT to allow *.storage.test, or use the S3 connection.");
  EXPECT_EQ(posted.size(), 1u);

  // The file is now small enough for the fallback, so the failure is the console's own: its status
  // and its "message" text must both come through.
  contentStatus = 413;
  failed = send(write("small.csv", 10), "/up/d");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 413);
  EXPECT_EQ(failed->text, "Too large here");
}

TEST_F(UploadSend, AChangedFileIsChosenAgain) {
  storage.putStatus = 403;
  auto file = write("c.csv", 10);
  // The record claims 9 bytes while the disk holds 10, as if the file had grown after being
  // chosen. Storage still refuses, so the empty posted list shows that the fallback is not tried
  // either.
  file.size = 9;
  const auto failed = send(file, "/up/e");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text, "The file changed after you chose it. Choose it again.");
  EXPECT_TRUE(posted.empty());
  EXPECT_FALSE(storage.objects.count("/up/e"));
}

}  // namespace
}  // namespace tn::console
