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

#include "app/mStartedProgram.h"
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

// An installation whose reports are known line by line: the launcher with
// its version, its settings file, one program, and the program started with
// its parameters.
class ShowInfosTest : public testing_support::GuiTest {
 protected:
  void SetUp() override {
    inst_.AddProgram("Tavelin Zelvat", "2026.12.1.0", "Startanwendung");
    inst_.AddFile("Tavelin Zelvat.ini", "[application]\r\nversion=2026.3\r\n");
    StartedProgramPath = inst_.AddProgram("Zelvatversion_A\\Tavelin_Zelvat.exe", "2024.1.1.0");
    StartedProgramParameters = "\"Bericht.txt\" /HWND:7 /WMSG:49152";
  }
  void TearDown() override {
    StartedProgramPath.clear();
    StartedProgramParameters.clear();
    GuiTest::TearDown();
  }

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

  Installation inst_{{"Bericht.txt", "/nocache"}};
};

// The text box holds `lines` from line `first` on (0 is the text box's
// first line), compared line by line so that a failure names the line.
void ExpectBlocks(const QStringList& blocks, qsizetype first, const QStringList& lines) {
  ASSERT_GE(blocks.size(), first + lines.size());
  for (qsizetype i = 0; i < lines.size(); ++i)
    EXPECT_EQ(blocks[first + i].toStdString(), lines[i].toStdString()) << "line " << first + i;
}

TEST_F(ShowInfosTest, InfosReportLineByLine) {
  const Seen seen = Show(false, [](QWidget* dialog) { ClickButton(dialog, "btnClose"); });
  EXPECT_EQ(seen.caption, "Infos");
  EXPECT_EQ(seen.label, "Infos zur Startanwendung von Brisel Tavelin Zelvat:");
  // The text box's own empty line comes first, then the report.
  ExpectBlocks(seen.blocks, 0, {
      "",
      "--- Startanwendung ---",
      "Anwendungsordner:  C:\\Schule\\",
      "Parameter:  Bericht.txt /nocache",
      "Startbild:  ",
      "INI-Datei:  C:\\Schule\\Tavelin Zelvat.ini",
      "Version:  2026.12.1.0",
      "",
      "--- Aktuelles Programm, das nun gestartet wird ---",
      "Programm:  C:\\Schule\\Zelvatversion_A\\Tavelin_Zelvat.exe",
      "Parameter:  \"Bericht.txt\" /HWND:7 /WMSG:49152",
      "Version:  2024.1.1.0",
      "",
      "--- Lokaler Cache (deaktiviert) ---",
  });
  // The last program block, and the report's two closing empty lines.
  ExpectBlocks(seen.blocks, seen.blocks.size() - 5, {
      "--- Programmversion Tavelin ZJ ---",
      "Programm:  nicht installiert",
      "Unterordner:  Anwendung\\Programmversion_ZJ",
      "",
      "",
  });
}

TEST_F(ShowInfosTest, TroubleshootingReportInAFixedWidthFont) {
  const Seen seen = Show(true, [](QWidget* dialog) { PressKey(dialog, Qt::Key_Escape); });
  EXPECT_EQ(seen.caption, "Infos");
  EXPECT_EQ(seen.label, "Informationen zur Fehlersuche:");
  ExpectBlocks(seen.blocks, 0, {
      "",
      "--- Ordner suchen (DirectoryExists) ---",
      "Exe: C:\\Schule\\:  true",
      "Main: C:\\Schule\\:  true",
  });
  // From the file checks to the end: no empty line after the last one.
  EXPECT_EQ(seen.blocks.size(), 19);
  ExpectBlocks(seen.blocks, 8, {
      "--- Dateien suchen (FileExists) ---",
      "C:\\Schule\\Tavelin Zelvat:  true",
      "C:\\Schule\\Tavelin Zelvat.ini:  true",
      "C:\\Schule\\Tavelin Zelvat.txt:  false",
      "",
      "--- INI-Datei auslesen ---",
      "INI-Datei (fix im Anwendungsordner):  C:\\Schule\\Tavelin Zelvat.ini",
      "Versionsangabe aus (application>version):  2026.3",
      "",
      "INI-Datei (über Suchpfad):  C:\\Schule\\Tavelin Zelvat.ini",
      "Versionsangabe aus (application>version):  2026.3",
  });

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
