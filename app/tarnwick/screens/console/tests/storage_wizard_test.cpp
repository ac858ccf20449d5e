// The storage connection wizard on the data page against a loopback console: create with the role section
// and its commands, the template saved as sent, verify (ok with no files, refused), the connection list with
// its actions by status, a run from a listed file, revoke confirmed or cancelled, and an analyst who sees the
// page but sends no change.
#include "screens/console/data/storage_wizard.h"

#include <gtest/gtest.h>

#include <QFile>

#include "page_fixture.h"
#include "screens/console/data/data_screen.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"

namespace tn::testing {

// Fixture whose loopback console keeps its connections and replies in members. The handlers read
// them at request time, so a test can change an answer between two presses, and role_ decides
// whether creating and verifying are allowed.
class StorageWizardTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.on("/health", [](const HttpRequest&) { return HttpResponse::json(200, Json::parse(R"({"api":{"ok":true}})")); });
    // Three shapes of connection: one known only by id and connected, one revoked, and one without
    // a status, a role or a created time, which the page must treat as not linked yet.
    connections_ = Json::parse(R"([
      {"id":"only_id","bucket":"lab","input_prefix":"in/","status":"connected","role_arn":"arn:aws:iam::1:role/x",
       "created":"2026-12-01T10:00:00Z"},
      {"conn_id":"conn_old","bucket":"old","input_prefix":"p/","status":"revoked","role_arn":"arn:aws:iam::1:role/y"},
      {"conn_id":"conn_pend","bucket":"pend","input_prefix":"q/"}
    ])");
    // Listing and creating share this path and differ by method. A create by an admin adds the new
    // connection before it answers, so the next listing contains it; anyone else gets 403 and the
    // list stays as it was.
    server_.on("/connections", [this](const HttpRequest& r) {
      if (r.method == "POST") {
        if (role_ != "admin") return HttpResponse::json(403, Json{{"error", "Only firm admins can do this."}});
        connections_.push_back(Json{{"conn_id", "conn_new"}, {"bucket", "acme-data"}, {"input_prefix", "tarnwick/in/"},
                                    {"status", "pending"}});
        return HttpResponse::json(200, createReply_);
      }
      return HttpResponse::json(200, Json{{"connections", connections_}});
    });
    // One handler serves both connections and tells them apart by the path: only_id answers with
    // listed_, which has files, and conn_new with verifyReply_, which the create test swaps for a
    // refusal.
    for (const char* id : {"conn_new", "only_id"}) {
      server_.on(std::string("/connections/") + id + "/verify", [this](const HttpRequest& r) {
        if (role_ != "admin") return HttpResponse::json(403, Json{{"error", "Only firm admins can do this."}});
        return HttpResponse::json(200, r.path.find("only_id") != std::string::npos ? listed_ : verifyReply_);
      });
    }
    server_.on("/connections/only_id/run", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"job_id", "job_s3"}}); });
    // This reply carries no "next" text, unlike the one for conn_pend below. The revoke test
    // relies on the difference: the page toasts "Revoked." here and the given text there.
    server_.on("/connections/only_id", [](const HttpRequest&) { return HttpResponse::json(200, Json::object()); });
    server_.on("/connections/conn_pend", [](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"next", "Delete the stack tarnwick-access."}});
    });
  }

  console::StorageWizard* openWizard(app::AppController& a) {
    page_ = open<console::DataScreen>(a, "data", {{"tab", "s3"}});
    settle();
    // The condition is never true, so this is a plain wait: the event loop keeps running for the
    // full 60 ms.
    spinUntil([] { return false; }, 60);
    return page_->storageWizard();
  }
  // Filters by method because one path takes several, such as GET and POST on /connections. The
  // order of requestsTo is kept, so the tests can index the first and second request of a kind.
  std::vector<HttpRequest> sent(const std::string& path, const std::string& method) {
    std::vector<HttpRequest> out;
    for (const HttpRequest& r : server_.requestsTo(path))
      if (r.method == method) out.push_back(r);
    return out;
  }
  // Counts over every path and not just the connection routes, so an unexpected change sent
  // anywhere shows up.
  size_t changes() {
    size_t n = 0;
    for (const HttpRequest& r : server_.requests())
      if (r.method == "POST" || r.method == "DELETE") ++n;
    return n;
  }
  // The buttons shown in the block of one connection, found by its path line.
  QStringList buttonsOf(QWidget* root, const QString& path) {
    // The result stays empty both when the path is not found and when its block has no visible
    // button. The list test therefore also looks for the text "revoked" after it finds no buttons
    // on the old connection.
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
      if (w->accessibleName() != path || !w->isVisibleTo(root)) continue;
      // The path line sits two levels below the block that holds the buttons. If the panel's
      // nesting changes, this step and the same one in the revoke test must change with it.
      QWidget* block = w->parentWidget()->parentWidget();
      for (TnButton* b : block->findChildren<TnButton*>())
        if (b->isVisibleTo(root)) out << b->props().label;
    }
    return out;
  }

  Json connections_;
  // The template is an object and not a text, so the download has to turn it into JSON text
  // itself.
  Json createReply_ = Json{{"conn_id", "conn_new"},
                           {"external_id", "tn-ext-5f3a"},
                           {"template", Json{{"Resources", Json{{"Role", "x"}}}}}};
  Json verifyReply_ = Json{{"ok", true}, {"objects", Json::array()}};
  // The second object is a number, to check that an entry which is not a text is still listed, as
  // 7.
  Json listed_ = Json{{"ok", true}, {"objects", Json::array({"in/a.csv", 7})}};
  console::DataScreen* page_ = nullptr;
};

TEST_F(StorageWizardTest, CreateShowsTheRoleSectionAndSavesTheTemplate) {
  auto& a = signIn("admin");
  console::StorageWizard* w = openWizard(a);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->step(), 0);
  EXPECT_FALSE(shows(page_, QStringLiteral("Only firm admins can add connections.")));
  // The fields are addressed by position. Only the first and third are filled, yet the request
  // must carry an input prefix, so that value comes from the wizard. The blanks around the bucket
  // name must be gone from the body.
  auto fields = w->findChildren<TnField*>();
  ASSERT_GE(fields.size(), 3u);
  fields[0]->setText(QStringLiteral("  acme-data "));
  fields[2]->setText(QStringLiteral("tarnwick/out/"));
  // Calls the button's handler directly, with no mouse event. The same handler is null when the
  // action is not offered, which the analyst test checks.
  button(w, QStringLiteral("Create connection"))->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return w->step() == 1; }));
  ASSERT_EQ(sent("/connections", "POST").size(), 1u);
  // The body is compared as text, so the order of its keys and the absence of spaces are part of
  // the check.
  EXPECT_EQ(sent("/connections", "POST")[0].body,
            R"({"bucket":"acme-data","input_prefix":"tarnwick/in/","output_prefix":"tarnwick/out/"})");
  EXPECT_TRUE(shows(w, QStringLiteral("tn-ext-5f3a")));
  auto* code = w->findChild<QWidget*>(QStringLiteral("tnDeployCommands"));
  ASSERT_NE(code, nullptr);
  // The whole block is one text with line breaks. The template's file name contains conn_new, the
  // id from the reply, and must match the name suggested for the download below.
  EXPECT_EQ(code->accessibleName(),
            QStringLiteral("aws cloudformation deploy --stack-name tarnwick-access \\\n"
                           "  --template-file tarnwick-access-conn_new.json --capabilities CAPABILITY_IAM\n"
                           "aws cloudformation describe-stacks --stack-name tarnwick-access \\\n"
                           "  --query \"Stacks[0].Outputs[?OutputKey=='RoleArn'].OutputValue\" --output text"));
  // The list and the health strip were asked again.
  ASSERT_TRUE(spinUntil([&] { return server_.requestsTo("/connections").size() >= 3; }));

  // A template that is not a text is saved as its indented JSON, under the connection's name.
  const QString saved = home_.path() + "/template.json";
  // The path is queued before the press, so that the save request finds its answer waiting.
  files_.saveAnswers.push_back(saved);
  button(w, QStringLiteral("Download template"))->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return QFile::exists(saved); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, QStringLiteral("tarnwick-access-conn_new.json"));
  QFile f(saved);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), createReply_["template"].dump(2));

  // Verify with the role field left empty: an empty body; no files → the note and the empty line.
  settle();
  button(w, QStringLiteral("Verify access"))->props().onPressed();
  // A successful check takes the wizard from step 1 straight to step 3.
  ASSERT_TRUE(spinUntil([&] { return w->step() == 3; }));
  EXPECT_EQ(sent("/connections/conn_new/verify", "POST")[0].body, "{}");
  settle();
  spinUntil([] { return false; }, 60);
  EXPECT_TRUE(shows(w, QStringLiteral("Connected. 0 file(s) visible under the input prefix.")));
  EXPECT_TRUE(shows(w->connectionsPanel(), QStringLiteral("No files under the input prefix yet.")));
  shot(QStringLiteral("storage-verified"));

  // A refused check shows the console's "error"; a role text is sent trimmed.
  verifyReply_ = Json{{"ok", false}, {"error", "The role cannot be assumed."}};
  // The role field is found by the start of its placeholder and not by position as above.
  for (TnField* fld : w->findChildren<TnField*>())
    if (fld->lineEdit()->placeholderText().startsWith(QStringLiteral("arn:aws")))
      fld->setText(QStringLiteral(" arn:aws:iam::1:role/t "));
  button(w, QStringLiteral("Verify access"))->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return shows(w, QStringLiteral("The role cannot be assumed.")); }));
  // Index 1 is the second check of this connection; index 0 was the one with the empty body.
  EXPECT_EQ(sent("/connections/conn_new/verify", "POST")[1].body, R"({"role_arn":"arn:aws:iam::1:role/t"})");
  EXPECT_EQ(w->step(), 3);  // a failed check leaves the step
}

TEST_F(StorageWizardTest, TheListOffersActionsByStatusAndRunsAFile) {
  auto& a = signIn("admin");
  console::StorageWizard* w = openWizard(a);
  QWidget* side = w->connectionsPanel();
  // The expected list fixes the order of the buttons as well as their labels.
  EXPECT_EQ(buttonsOf(side, QStringLiteral("s3://lab/in/")),
            (QStringList{QStringLiteral("Check again"), QStringLiteral("Run on a file"), QStringLiteral("Revoke")}));
  EXPECT_TRUE(buttonsOf(side, QStringLiteral("s3://old/p/")).isEmpty());
  EXPECT_EQ(buttonsOf(side, QStringLiteral("s3://pend/q/")), QStringList{QStringLiteral("Revoke")});
  // The pending connection has no created time, so the expected text ends right after the word
  // "created".
  EXPECT_TRUE(shows(side, QStringLiteral("Role not linked yet · created ")));
  EXPECT_TRUE(shows(side, QStringLiteral("revoked")));

  // A connection known only by "id" is checked, listed and run under that id.
  button(side, QStringLiteral("Run on a file"))->props().onPressed();
  // Asking to run on a file first verifies the connection, and the Run buttons appear only once
  // its files have come back.
  ASSERT_TRUE(spinUntil([&] { return button(w->connectionsPanel(), QStringLiteral("Run")) != nullptr; }));
  EXPECT_EQ(sent("/connections/only_id/verify", "POST")[0].body, "{}");
  EXPECT_TRUE(shows(w->connectionsPanel(), QStringLiteral("in/a.csv")));
  EXPECT_TRUE(shows(w->connectionsPanel(), QStringLiteral("7")));
  button(w->connectionsPanel(), QStringLiteral("Run"))->props().onPressed();
  // The job id in the run reply becomes the parameter of the jobs page the application moves to.
  ASSERT_TRUE(spinUntil([&] { return a.route() == "jobs"; }));
  EXPECT_EQ(a.params().at("job"), "job_s3");
  EXPECT_EQ(sent("/connections/only_id/run", "POST")[0].body, R"({"key":"in/a.csv","output":"csv","surfaces":true})");
  EXPECT_TRUE(toasts(root_.get()).contains(QStringLiteral("Job started from your bucket.")));
}

TEST_F(StorageWizardTest, RevokeAsksFirstAndToastsTheNextStep) {
  auto& a = signIn("admin");
  console::StorageWizard* w = openWizard(a);
  // path finds the connection's row, route is where its DELETE must arrive, and confirm says which
  // dialog button is pressed. toast is left empty for the cancelled case, where it is not read.
  struct Case {
    QString path;
    std::string route;
    bool confirm;
    QString toast;
  };
  // The pending connection is cancelled first and then confirmed, which also shows that a
  // cancelled dialog can be opened again. The DELETE handlers leave connections_ alone, so each
  // row is still there for the next case.
  for (const Case& c : {Case{QStringLiteral("s3://pend/q/"), "/connections/conn_pend", false, {}},
                        Case{QStringLiteral("s3://pend/q/"), "/connections/conn_pend", true,
                             QStringLiteral("Delete the stack tarnwick-access.")},
                        Case{QStringLiteral("s3://lab/in/"), "/connections/only_id", true, QStringLiteral("Revoked.")}}) {
    SCOPED_TRACE(c.path.toStdString());
    settle();
    // The count is taken afresh for each case, because two cases share the same route.
    const size_t before = sent(c.route, "DELETE").size();
    TnButton* revoke = nullptr;
    // The same climb from path line to block as in buttonsOf, but this keeps the button itself so
    // that it can be pressed.
    for (QWidget* x : w->connectionsPanel()->findChildren<QWidget*>())
      if (x->accessibleName() == c.path && x->isVisibleTo(w->connectionsPanel()))
        for (TnButton* b : x->parentWidget()->parentWidget()->findChildren<TnButton*>())
          if (b->props().label == QStringLiteral("Revoke")) revoke = b;
    ASSERT_NE(revoke, nullptr);
    revoke->props().onPressed();
    const char* answer = c.confirm ? "tnConfirmAction" : "tnConfirmCancel";
    // The dialog's buttons are looked for under the application root, not inside the page, and
    // appear only after the event loop has run.
    ASSERT_TRUE(spinUntil([&] { return root_->findChild<QWidget*>(answer) != nullptr; }));
    press(root_->findChild<QWidget*>(answer));
    if (c.confirm) {
      ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains(c.toast); }));
      EXPECT_EQ(sent(c.route, "DELETE").size(), before + 1);
    } else {
      // That nothing is sent cannot be waited for, so a stray request gets 150 ms to arrive before
      // the count is compared.
      spinUntil([] { return false; }, 150);
      EXPECT_EQ(sent(c.route, "DELETE").size(), before);
    }
  }
}

TEST_F(StorageWizardTest, AnAnalystSeesThePageButChangesNothing) {
  auto& a = signIn("analyst");
  console::StorageWizard* w = openWizard(a);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(shows(page_, QStringLiteral("Only firm admins can add connections.")));
  for (TnField* f : w->findChildren<TnField*>())
    if (f->isVisibleTo(w)) {
      EXPECT_FALSE(f->lineEdit()->isEnabled()) << f->lineEdit()->placeholderText().toStdString();
    }
  // The button is still there for an analyst but has no handler, so pressing it can do nothing.
  EXPECT_EQ(button(w, QStringLiteral("Create connection"))->props().onPressed, nullptr);
  // Calls the create step directly, past the button without a handler, to show that the method
  // itself also refuses an analyst.
  w->make();
  for (const char* label : {"Check again", "Run on a file", "Revoke", "Run"})
    EXPECT_EQ(button(w->connectionsPanel(), QString::fromUtf8(label)), nullptr) << label;
  EXPECT_TRUE(shows(w->connectionsPanel(), QStringLiteral("s3://lab/in/")));
  // Gives a request wrongly started by make() time to reach the server before the changes are
  // counted.
  spinUntil([] { return false; }, 100);
  EXPECT_EQ(changes(), 0u);
  shot(QStringLiteral("storage-analyst"));
}

}  // namespace tn::testing
