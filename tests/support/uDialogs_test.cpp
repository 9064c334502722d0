/*
 * Checks ShowMessageBox first without an application object, then with real Qt boxes. The fixture
 * creates one QApplication for its whole suite. Since ShowMessageBox blocks until the box is
 * closed, a test calls AnswerNextBox beforehand; its timer fires inside the box's own event loop,
 * copies what is shown into seen_ and clicks OK.
 */
#include "support/uDialogs.h"

#include "forms/QtMessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Must run before any test creates the application object: a tool without
// one gets OK at once and no box.
TEST(ShowMessageBoxWithoutApplication, AnswersOkWithoutShowing) {
  // Stops the test if an application exists already: the calls below could then open a box that
  // nobody answers.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  EXPECT_EQ(ShowMessageBox("Text", kMbIconHand, "Titel"), kIdOk);
  InstallQtMessageBoxes();
  // Repeated with the Qt presenter installed, which must not try to show a box either.
  EXPECT_EQ(ShowMessageBox("Text", kMbIconHand, "Titel"), kIdOk);
  SetMessageBoxPresenter(nullptr);
}

/// What the answerer saw of the modal box it closed.
struct SeenBox {
  bool seen = false;
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::WindowModality modality = Qt::NonModal;
  int buttons = 0;
};

class ShowMessageBoxTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so they have to live as long as it does;
    // locals of this function would dangle.
    static int argc = 1;
    static char name[] = "uDialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    InstallQtMessageBoxes();
  }
  static void TearDownTestSuite() {
    // The presenter is taken out before the application it needs is deleted.
    SetMessageBoxPresenter(nullptr);
    delete app_;
    app_ = nullptr;
  }

  // The title is shared by the whole process, so it is reset for the next test. No window may be
  // left open either.
  void TearDown() override {
    SetApplicationTitle("");
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  }

  /// Answers the next modal message box with OK once it is the active modal
  /// window, recording what it showed.
  void AnswerNextBox() {
    // Polls every 10 ms because the box does not exist yet when the timer is started.
    auto* timer = new QTimer(app_);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      seen_.seen = true;
      seen_.caption = box->windowTitle();
      seen_.text = box->text();
      seen_.icon = box->icon();
      seen_.modality = box->windowModality();
      seen_.buttons = static_cast<int>(box->buttons().size());
      // Stopped before the click so that it cannot fire again for a later box. deleteLater is used
      // because the timer is still running this very handler.
      timer->stop();
      timer->deleteLater();
      box->button(QMessageBox::Ok)->click();
    });
    timer->start();
  }

  static QApplication* app_;
  SeenBox seen_;
};

QApplication* ShowMessageBoxTest::app_ = nullptr;

TEST_F(ShowMessageBoxTest, ShowsIconCaptionAndTextAndReturnsOk) {
  const struct {
    uint32_t flags;
    QMessageBox::Icon icon;
  } cases[] = {
      {kMbIconHand, QMessageBox::Critical},
      {kMbIconExclamation, QMessageBox::Warning},
      {kMbIconInformation, QMessageBox::Information},
      {kMbOk, QMessageBox::NoIcon},
  };
  for (const auto& c : cases) {
    // Reset in each round, or the box of the previous round would satisfy the check of seen.
    seen_ = {};
    AnswerNextBox();
    EXPECT_EQ(ShowMessageBox("Die Datei fehlt.\r\nBitte prüfen.", c.flags, "Fehler beim Kopieren"),
              kIdOk);
    ASSERT_TRUE(seen_.seen);
    EXPECT_EQ(seen_.icon, c.icon) << "flags " << c.flags;
    EXPECT_EQ(seen_.caption, QString::fromUtf8("Fehler beim Kopieren"));
    // The CR LF of the message has to reach the box as a single LF.
    EXPECT_EQ(seen_.text, QString::fromUtf8("Die Datei fehlt.\nBitte prüfen."));
    EXPECT_EQ(seen_.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen_.buttons, 1);
  }
}

TEST_F(ShowMessageBoxTest, EmptyCaptionShowsTheApplicationTitle) {
  SetApplicationTitle("Tavelin Zelvat");
  EXPECT_EQ(GetApplicationTitle(), "Tavelin Zelvat");
  AnswerNextBox();
  EXPECT_EQ(ShowMessageBox("<b>kein Markup</b>", kMbIconInformation, ""), kIdOk);
  ASSERT_TRUE(seen_.seen);
  EXPECT_EQ(seen_.caption, QString("Tavelin Zelvat"));
  EXPECT_EQ(seen_.text, QString("<b>kein Markup</b>"));
}

}  // namespace
