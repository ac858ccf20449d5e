// Uploads and downloads against the storage double: no credentials or cookies, the address rule on every
// hop, redirects, status texts, stalls and the size limit.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "auth_outcome.h"
#include "storage_double.h"
#include "tn_api/console_api.h"

namespace tn {
namespace {

using namespace std::chrono_literals;
using testing::outcomeOf;

// Each test gets its own double, which plays both the console and the storage, so all requests
// land in one log.
class TransfersTest : public ::testing::Test {
 protected:
  ConsoleConfig config() {
    ConsoleConfig c;
    c.baseUrl = storage.http().baseUrl();
    // A token is always on offer, so a transfer that attached it would reach the double and fail
    // the test there.
    c.idToken = [] { return std::optional<std::string>("tkn-console"); };
    c.transferStall = 10s;
    return c;
  }
  testing::StorageDouble storage;
};

TEST_F(TransfersTest, Upload) {
  ConsoleApi api(config());
  // A console call first, so a cookie it set could leak into the transfers.
  storage.http().on("/me", [](const testing::HttpRequest&) {
    testing::HttpResponse r = testing::HttpResponse::json(200, Json::object());
    r.headers.emplace_back("Set-Cookie", "sid=abc; Path=/");
    return r;
  });
  ASSERT_TRUE(testing::waitFor(api.call("me")));
  // The signature query must not be lost on the way, but the double files the object under the
  // bare path.
  EXPECT_FALSE(testing::failureOf(api.putUpload(storage.url("/up/1?sig=x"), QByteArray("a,b\n1,2\n"))));
  EXPECT_EQ(storage.objects["/up/1"], "a,b\n1,2\n");
  const auto& r = storage.http().requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.headers.at("content-type"), "application/octet-stream");

  storage.putStatus = 403;
  auto f = testing::failureOf(api.putUpload(storage.url("/up/2"), QByteArray("x")));
  EXPECT_EQ(f->status, 403);
  EXPECT_EQ(f->text, "The upload failed (403).");
  storage.putStatus = 200;
  // An upload does not follow a redirect: the 302 itself is reported as the failure, and nothing
  // is stored at the target.
  storage.redirects["/up/3"] = storage.url("/up/4").toString().toStdString();
  f = testing::failureOf(api.putUpload(storage.url("/up/3"), QByteArray("x")));
  EXPECT_EQ(f->text, "The upload failed (302).");
  EXPECT_FALSE(storage.objects.count("/up/4"));

  // The count is taken before the refused address and compared after it, which proves that no
  // request reached the double.
  const std::size_t before = storage.http().requests().size();
  f = testing::failureOf(api.putUpload(QUrl("http://storage.example.com/up"), QByteArray("x")));
  EXPECT_EQ(f->status, 0);
  EXPECT_EQ(f->text, "The upload failed (the address is not https).");
  EXPECT_EQ(storage.http().requests().size(), before);
}

TEST_F(TransfersTest, DownloadAndRedirects) {
  ConsoleApi api(config());
  storage.objects["/file"] = "payload";
  // The first hop is an absolute address with a query and the second a relative path, so both
  // forms of Location are resolved. The three requests are /r1, /r2 and /file.
  storage.redirects["/r1"] = storage.url("/r2?sig=1").toString().toStdString();
  storage.redirects["/r2"] = "/file";  // relative
  auto o = outcomeOf(api.fetchBytes(storage.url("/r1")));
  ASSERT_TRUE(o.value) << o.failure->text;
  EXPECT_EQ(o.value->toStdString(), "payload");
  EXPECT_EQ(storage.http().requests().size(), 3u);

  // The first address is acceptable and only the redirect target breaks the rule, so this checks
  // that later hops are examined too.
  storage.redirects["/away"] = "http://storage.example.com/file";
  o = outcomeOf(api.fetchBytes(storage.url("/away")));
  EXPECT_EQ(o.failure->text, "Download failed (the address is not https).");

  // /loop0 to /loop5 each point one further, which makes six redirects before /loop6.
  for (int i = 0; i < 6; ++i) storage.redirects["/loop" + std::to_string(i)] = "/loop" + std::to_string(i + 1);
  storage.objects["/loop6"] = "never";
  // Empties the request log so that the count below covers this download alone; the maps of the
  // double stay as they are.
  storage.http().clear();
  o = outcomeOf(api.fetchBytes(storage.url("/loop0")));
  EXPECT_EQ(o.failure->text, "Download failed (too many redirects).");
  // The first request and five followed redirects make six; the sixth redirect is refused, so
  // /loop6 is never asked for.
  EXPECT_EQ(storage.http().requests().size(), 6u);
  storage.objects["/loop5"] = "x";
  // The double looks at redirects before objects, so the entry has to go for /loop5 to serve its
  // bytes. Five redirects remain, /loop0 to /loop4.
  storage.redirects.erase("/loop5");
  EXPECT_TRUE(outcomeOf(api.fetchBytes(storage.url("/loop0"))).value);  // five redirects are fine

  o = outcomeOf(api.fetchBytes(storage.url("/missing")));
  EXPECT_EQ(o.failure->status, 404);
  EXPECT_EQ(o.failure->text, "Download failed (404).");
  o = outcomeOf(api.fetchBytes(QUrl("ftp://127.0.0.1/file")));
  EXPECT_EQ(o.failure->text, "Download failed (the address is not https).");
}

TEST_F(TransfersTest, StallsAndSize) {
  ConsoleConfig c = config();
  c.transferStall = 300ms;
  // The limit is inclusive: 100 bytes pass and 101 fail. The message names 1 GB whatever limit is
  // configured.
  c.downloadLimit = 100;
  ConsoleApi api(c);
  storage.objects["/small"] = std::string(100, 'a');
  storage.objects["/big"] = std::string(101, 'a');
  EXPECT_TRUE(outcomeOf(api.fetchBytes(storage.url("/small"))).value);
  auto o = outcomeOf(api.fetchBytes(storage.url("/big")));
  EXPECT_EQ(o.failure->text, "Download failed (the file is larger than 1 GB).");

  // The answer is held for ten times the 300 ms stall limit, so the 504 comes from the client and
  // not from the double.
  storage.delay = 3000ms;
  o = outcomeOf(api.fetchBytes(storage.url("/small")));
  EXPECT_EQ(o.failure->status, 504);
  EXPECT_EQ(o.failure->text, "The download stalled. Try again.");
  const auto f = testing::failureOf(api.putUpload(storage.url("/up"), QByteArray("x")));
  EXPECT_EQ(f->status, 504);
  EXPECT_EQ(f->text, "The upload stalled. Try again.");
  testing::spin(3200ms);  // let the delayed answers go out before the server closes
}

// The file is sent from disk as it is when chosen; one that changed since is refused before anything goes out.
TEST_F(TransfersTest, UploadFromFile) {
  ConsoleApi api(config());
  QTemporaryDir dir;
  const QString path = dir.filePath("quotes.csv");
  QByteArray bytes;
  for (int i = 0; i < 200000; ++i) bytes += "row," + QByteArray::number(i) + "\n";  // a few MB, many chunks
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
  }
  // Taken after the inner scope has closed the file, so the size and time are those of the
  // complete file on disk.
  const QFileInfo chosen(path);
  EXPECT_FALSE(testing::failureOf(api.putUploadFile(storage.url("/up/f1?sig=y"), path, chosen.size(),
                                                    chosen.lastModified())));
  EXPECT_EQ(storage.objects["/up/f1"], bytes.toStdString());
  const auto& r = storage.http().requests().back();
  EXPECT_EQ(r.method, "PUT");
  EXPECT_EQ(r.headers.at("content-type"), "application/octet-stream");
  EXPECT_EQ(r.headers.count("authorization"), 0u);

  storage.putStatus = 500;
  // Without a modification time the call still goes through, so the time is an optional check
  // beside the size.
  auto f = testing::failureOf(api.putUploadFile(storage.url("/up/f2"), path, chosen.size()));
  EXPECT_EQ(f->status, 500);
  EXPECT_EQ(f->text, "The upload failed (500).");
  storage.putStatus = 200;

  // One count covers the whole table and the bad address after it: none of them may send a
  // request.
  const std::size_t before = storage.http().requests().size();
  struct Case {
    const char* what;
    QString path;
    qint64 size;
    QDateTime modified;
    const char* text;
  };
  // Each row breaks one condition. The second gives the right size but a time 60 s before the
  // file's real one, as if the file had been written after it was chosen; the others pass no time.
  const Case cases[] = {
      {"size differs", path, chosen.size() + 1, {}, "The file changed after you chose it. Choose it again."},
      {"modified later", path, chosen.size(), chosen.lastModified().addSecs(-60),
       "The file changed after you chose it. Choose it again."},
      {"removed", dir.filePath("gone.csv"), 3, {}, "The file changed after you chose it. Choose it again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f = testing::failureOf(api.putUploadFile(storage.url("/up/f3"), c.path, c.size, c.modified));
    // Asserted, because the next line reads through the optional and an empty one would have no
    // text.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text, c.text);
  }
  f = testing::failureOf(api.putUploadFile(QUrl("http://storage.example.com/up"), path, chosen.size()));
  EXPECT_EQ(f->text, "The upload failed (the address is not https).");
  EXPECT_EQ(storage.http().requests().size(), before);
  EXPECT_FALSE(storage.objects.count("/up/f3"));
}

}  // namespace
}  // namespace tn
