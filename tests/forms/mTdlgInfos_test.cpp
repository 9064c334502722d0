#include "forms/mTdlgInfos.h"

#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/mReports.h"
#include "forms/mFormSupport.h"
#include "testing/Installation.h"
#include "testing/ModalAnswer.h"

namespace {

using testing_support::ClickButton;
using testing_support::Installation;
using testing_support::ModalAnswer;
using testing_support::PressKey;

/// What the dialog showed when it opened.
struct Seen {
  QString caption;
  QString label;
  QStringList blocks;  // the text box, line by line
  QFont textFont;
  QFont formFont;
  bool readOnly = false;
  bool wraps = true;
  bool bothScrollBars = false;
};

class ShowInfosTest : public testing_support::GuiTest {
 protected:
  // Shows the dialog, records what it shows and closes it with `close`.
  Seen Show(bool troubleshooting, const std::function<void(QWidget*)>& close) {
    Seen seen;
    ModalAnswer answer("TdlgInfos", [&](QWidget* dialog) {
      auto* edit = dialog->findChild<QPlainTextEdit*>("edtLog");
      seen.caption = dialog->windowTitle();
      seen.label = dialog->findChild<QLabel*>("labLog")->text();
      for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        seen.blocks << b.text();
      seen.textFont = edit->font();
      seen.formFont = dialog->font();
      seen.readOnly = edit->isReadOnly();
      seen.wraps = edit->lineWrapMode() != QPlainTextEdit::NoWrap;
      seen.bothScrollBars = edit->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn &&
                            edit->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
      close(dialog);
    });
    ShowInfos(troubleshooting);
    EXPECT_TRUE(answer.answered());
    return seen;
  }

  Installation inst_;
};

QStringList Expected(const std::vector<std::string>& report) {
  QStringList blocks{""};  // the report begins on the second line
  for (const std::string& line : report) blocks << QString::fromStdString(line);
  return blocks;
}

TEST_F(ShowInfosTest, InfosReportLineByLine) {
  const Seen seen = Show(false, [](QWidget* dialog) { ClickButton(dialog, "btnClose"); });
  EXPECT_EQ(seen.caption, "Infos");
  EXPECT_EQ(seen.label, "Infos zur Startanwendung von Brisel Tavelin Zelvat:");
  ASSERT_GE(seen.blocks.size(), 3);
  EXPECT_EQ(seen.blocks[1], "--- Startanwendung ---");
  EXPECT_EQ(seen.blocks[2], "Anwendungsordner:  C:\\Schule\\");
  EXPECT_EQ(seen.blocks, Expected(InfosReportLines()));
}

TEST_F(ShowInfosTest, TroubleshootingReportInAFixedWidthFont) {
  const Seen seen = Show(true, [](QWidget* dialog) { PressKey(dialog, Qt::Key_Escape); });
  EXPECT_EQ(seen.caption, "Infos");
  EXPECT_EQ(seen.label, "Informationen zur Fehlersuche:");
  ASSERT_GE(seen.blocks.size(), 2);
  EXPECT_EQ(seen.blocks[0], "");
  EXPECT_EQ(seen.blocks[1], "--- Ordner suchen (DirectoryExists) ---");
  EXPECT_EQ(seen.blocks, Expected(TroubleshootingReportLines()));

  EXPECT_TRUE(seen.readOnly);
  EXPECT_FALSE(seen.wraps);
  EXPECT_TRUE(seen.bothScrollBars);
  // 9 and 8 points at 96 pixels per inch, whatever the screen's text size.
  EXPECT_EQ(seen.textFont.pixelSize(), 12);
  EXPECT_EQ(seen.formFont.pixelSize(), 11);
  EXPECT_EQ(seen.textFont.family(), AvailableFontFamily("Courier New"));
  EXPECT_TRUE(IsFixedWidth(seen.textFont));
}

TEST_F(ShowInfosTest, TheCloseBoxClosesIt) {
  const Seen seen = Show(false, [](QWidget* dialog) { dialog->close(); });
  EXPECT_EQ(seen.caption, "Infos");
}

TEST_F(ShowInfosTest, TextBoxAndButtonFollowTheWindowSize) {
  TdlgInfos dialog;
  auto* edit = dialog.findChild<QPlainTextEdit*>("edtLog");
  auto* button = dialog.findChild<QPushButton*>("btnClose");
  EXPECT_EQ(dialog.size(), QSize(500, 450));
  EXPECT_EQ(edit->geometry(), QRect(12, 36, 473, 366));
  EXPECT_EQ(button->geometry(), QRect(407, 413, 76, 24));

  dialog.show();
  dialog.resize(600, 500);
  EXPECT_EQ(edit->geometry(), QRect(12, 36, 573, 416));
  EXPECT_EQ(button->geometry(), QRect(507, 463, 76, 24));
  dialog.close();
}

}  // namespace
