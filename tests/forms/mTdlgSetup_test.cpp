/*
 * Drives the dialog that chooses between two program editions as a user would, and checks the
 * folders it leaves on disk. A test lays out folders below Anwendung, registers a ModalAnswer and
 * then calls ChooseProgram, which returns 10 for Kipa, 20 for Mavro or -1 when cancelled. The
 * choice is stored in folder names: the chosen edition loses the suffix " (deaktiviert)" and the
 * other one gains it, as far as the folders allow. A FaultyFileSystem created before the call
 * counts, watches or refuses the shell renames. The last test builds the dialog directly and
 * checks its layout.
 */
#include "forms/mTdlgSetup.h"

#include <QApplication>
#include <QLabel>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "forms/QtMessageBox.h"
#include "platform/filesystem.h"
#include "support/uDialogs.h"
#include "testing/FaultyFileSystem.h"
#include "testing/Installation.h"
#include "testing/ModalAnswer.h"

namespace {

using testing_support::ClickButton;
using testing_support::FaultyFileSystem;
using testing_support::FsAction;
using testing_support::FsCall;
using testing_support::FsOp;
using testing_support::Installation;
using testing_support::ModalAnswer;
using testing_support::PressKey;
using Names = std::vector<std::string>;

// Each active name is a prefix of its deactivated form. In byte order the four sort as kZj,
// kZjOff, kZelvat, kZelvatOff, and every expected folder list has to follow that order.
constexpr const char* kZelvat = "Zelvatversion";
constexpr const char* kZelvatOff = "Zelvatversion (deaktiviert)";
constexpr const char* kZj = "Programmversion_ZJ";
constexpr const char* kZjOff = "Programmversion_ZJ (deaktiviert)";

// GoogleTest builds the fixture anew for each test and each table row, so folders never carry over
// between them, only between the steps of one test.
class ChooseProgramTest : public testing_support::GuiTest {
 protected:
  // A program folder below Anwendung with its executable.
  void AddProgramFolder(const std::string& folder) {
    // A prefix test, so that "Programmversion_ZJ (deaktiviert)" gets the ZJ executable as well.
    const bool zj = folder.rfind(kZj, 0) == 0;
    inst_.AddProgram("Anwendung\\" + folder + (zj ? "\\Tavelin_ZJ.exe" : "\\Tavelin_Zelvat.exe"),
                     "2026.1.0.0");
  }
  // The folders below Anwendung, sorted.
  Names Folders() const {
    Names names;
    // With the error code a missing Anwendung folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(inst_.Host("Anwendung"), ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every file below Anwendung, by its path inside it: no rename may lose one.
  size_t FileCount() const {
    size_t count = 0;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(inst_.Host("Anwendung"), ec))
      count += entry.is_regular_file();
    return count;
  }

  Installation inst_;
};

// Chooses an edition in the dialog and presses OK.
int ChooseWithOk(const char* radio) {
  // The answer has to be registered before ChooseProgram, which does not return until the dialog
  // has been closed.
  ModalAnswer answer("TdlgSetup", [radio](QWidget* dialog) {
    ClickButton(dialog, radio);
    ClickButton(dialog, "btnOK");
  });
  const int result = ChooseProgram();
  // Catches a ChooseProgram that returned without ever opening the dialog.
  EXPECT_TRUE(answer.answered());
  return result;
}

struct RenameCase {
  // Also becomes the last part of the test's name, so it must be unique and made of letters and
  // digits.
  const char* name;
  Names before;        // program folders below Anwendung, each with its executable
  Names emptyFolders;  // folders without executable
  const char* radio;
  int result;
  Names after;
  // Attempts, not successes. Zero shows that a rename was ruled out beforehand rather than tried
  // and refused.
  int renames;  // shell renames tried
};
// GoogleTest finds this by argument type and prints the name in failures instead of the raw bytes
// of the struct.
void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

class RenameTest : public ChooseProgramTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, OkPersistsTheChoice) {
  const RenameCase& c = GetParam();
  for (const std::string& folder : c.before) AddProgramFolder(folder);
  for (const std::string& folder : c.emptyFolders) inst_.AddFolder("Anwendung\\" + folder);
  // Counted after the setup and before the dialog runs, so the comparison at the end covers just
  // the renames.
  const size_t files = FileCount();
  FaultyFileSystem fs;  // passes every call through, counting

  EXPECT_EQ(ChooseWithOk(c.radio), c.result);
  EXPECT_EQ(Folders(), c.after);
  EXPECT_EQ(fs.Count(FsOp::kShellFileOperation), c.renames);
  EXPECT_EQ(FileCount(), files);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The chosen edition is restored first, and only then is the other deactivated: from {kZelvat,
// kZjOff}, Mavro takes two renames to reach {kZj, kZelvatOff}. A folder without its executable
// does not count as an edition: it is not renamed, and choosing it leaves the other one active. If
// the deactivated name is already taken, no rename is tried. The result is the edition picked,
// even where no folder changes.
INSTANTIATE_TEST_SUITE_P(
    Table, RenameTest,
    ::testing::Values(
        RenameCase{"BothActiveKipaDeactivatesZj", {kZelvat, kZj}, {}, "radProgrammKipa", 10,
                   {kZjOff, kZelvat}, 1},
        RenameCase{"BothActiveMavro", {kZelvat, kZj}, {}, "radProgrammMavro", 20,
                   {kZj, kZelvatOff}, 1},
        RenameCase{"MavroRestoresZjFirst", {kZelvat, kZjOff}, {}, "radProgrammMavro", 20,
                   {kZj, kZelvatOff}, 2},
        RenameCase{"KipaRestoresZelvatFirst", {kZelvatOff, kZj}, {}, "radProgrammKipa", 10,
                   {kZjOff, kZelvat}, 2},
        RenameCase{"MavroWithoutSlot10LeavesZelvatFolder", {kZj}, {kZelvat}, "radProgrammMavro",
                   20, {kZj, kZelvat}, 0},
        RenameCase{"KipaWithoutSlot10KeepsZj", {kZj}, {kZelvat}, "radProgrammKipa", 10,
                   {kZj, kZelvat}, 0},
        RenameCase{"DeactivatedFormThereAlready", {kZelvat, kZj, kZjOff}, {}, "radProgrammKipa",
                   10, {kZj, kZjOff, kZelvat}, 0},
        RenameCase{"NeitherFormOfTheChoice", {kZj}, {}, "radProgrammKipa", 10, {kZj}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// No radio button is clicked: with both editions active Kipa is preselected, so OK alone
// deactivates ZJ.
TEST_F(ChooseProgramTest, RenamesThroughTheShellWithTheHourglass) {
  AddProgramFolder(kZelvat);
  AddProgramFolder(kZj);
  FaultyFileSystem fs;
  std::vector<Qt::CursorShape> cursors;
  // Starts as true, so the test also fails if the hook never sees a rename.
  bool shownDuringRename = true;
  QWidget* shown = nullptr;
  fs.hook = [&](const FsCall& call) {
    if (call.op == FsOp::kShellFileOperation) {
      const QCursor* cursor = QApplication::overrideCursor();
      // The arrow stands for "no override cursor" and makes the comparison with the wait cursor
      // fail.
      cursors.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
      // The pointer was stored while the dialog was open and is read here after OK, so the dialog
      // object must still exist during the rename, merely hidden.
      shownDuringRename = shown && shown->isVisible();
    }
    return FsAction::kPass;
  };
  ModalAnswer answer("TdlgSetup", [&](QWidget* dialog) {
    shown = dialog;
    ClickButton(dialog, "btnOK");
  });
  EXPECT_EQ(ChooseProgram(), 10);

  const std::vector<FsCall> renames = fs.CallsOf(FsOp::kShellFileOperation);
  ASSERT_EQ(renames.size(), 1u);
  EXPECT_EQ(renames[0].operation, platform::kFoRename);
  EXPECT_EQ(renames[0].flags, 0x14u);
  EXPECT_EQ(renames[0].source, "C:\\Schule\\Anwendung\\Programmversion_ZJ");
  EXPECT_EQ(renames[0].target, "C:\\Schule\\Anwendung\\Programmversion_ZJ (deaktiviert)");
  EXPECT_EQ(cursors, std::vector<Qt::CursorShape>{Qt::WaitCursor});
  EXPECT_FALSE(shownDuringRename);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The two blocks build on each other: the first leaves both editions active, and the second
// renames ZJ on the host to get its starting point.
TEST_F(ChooseProgramTest, RefusedRenamesKeepFoldersAndTheChoice) {
  {
    // The other edition cannot be deactivated.
    AddProgramFolder(kZelvat);
    AddProgramFolder(kZj);
    FaultyFileSystem fs;
    fs.FailOn(FsOp::kShellFileOperation, kZj);
    EXPECT_EQ(ChooseWithOk("radProgrammKipa"), 10);
    EXPECT_EQ(Folders(), (Names{kZj, kZelvat}));
  }
  {
    // The chosen edition cannot be restored: the other one stays active.
    std::filesystem::rename(inst_.Host("Anwendung/Programmversion_ZJ"),
                            inst_.Host("Anwendung/Programmversion_ZJ (deaktiviert)"));
    FaultyFileSystem fs;
    fs.FailOn(FsOp::kShellFileOperation);
    EXPECT_EQ(ChooseWithOk("radProgrammMavro"), 20);
    // One attempt only: once restoring ZJ has failed, deactivating Zelvat is not tried, as that
    // would leave no active edition.
    EXPECT_EQ(fs.Count(FsOp::kShellFileOperation), 1);
    EXPECT_EQ(Folders(), (Names{kZjOff, kZelvat}));
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The shell call throws here instead of reporting failure. The error's text must reach a message
// box, the hourglass must be gone before that box opens, and the choice is still returned.
TEST_F(ChooseProgramTest, AnErrorOfTheShellIsShownAndTheCursorComesBack) {
  AddProgramFolder(kZelvat);
  AddProgramFolder(kZj);
  InstallQtMessageBoxes();
  FaultyFileSystem fs;
  fs.FailOn(FsOp::kShellFileOperation, "", FsAction::kThrow);
  QString boxText;
  bool busyUnderBox = true;
  // Waits for the message box while ChooseWithOk registers its own answer for the dialog, so two
  // answers are pending at once, told apart by class name.
  ModalAnswer box("QMessageBox", [&](QWidget* widget) {
    auto* messageBox = static_cast<QMessageBox*>(widget);
    boxText = messageBox->text();
    busyUnderBox = QApplication::overrideCursor() != nullptr;
    messageBox->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(ChooseWithOk("radProgrammMavro"), 20);
  SetMessageBoxPresenter(nullptr);

  EXPECT_TRUE(box.answered());
  EXPECT_TRUE(boxText.contains("Simulierter Fehler")) << boxText.toStdString();
  EXPECT_FALSE(busyUnderBox);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(Folders(), (Names{kZj, kZelvat}));
}

// Mavro is preselected only when ZJ is active and Zelvat is not; a deactivated Zelvat counts as
// absent. In all other cases, even with no folders at all, it is Kipa.
struct PreselectionCase {
  const char* name;
  Names folders;
  bool mavro;
};
void PrintTo(const PreselectionCase& c, std::ostream* os) { *os << c.name; }

class PreselectionTest : public ChooseProgramTest,
                         public ::testing::WithParamInterface<PreselectionCase> {};

// Enter takes the preselected edition; the dialog opens with the focus on OK.
TEST_P(PreselectionTest, EnterTakesThePreselection) {
  const PreselectionCase& c = GetParam();
  for (const std::string& folder : c.folders) AddProgramFolder(folder);
  // Starts as the opposite of the expected value, so an answer that never ran cannot pass.
  bool mavroChecked = !c.mavro;
  QString focus;
  ModalAnswer answer("TdlgSetup", [&](QWidget* dialog) {
    mavroChecked = dialog->findChild<QRadioButton*>("radProgrammMavro")->isChecked();
    if (dialog->focusWidget()) focus = dialog->focusWidget()->objectName();
    PressKey(dialog, Qt::Key_Return);
  });
  EXPECT_EQ(ChooseProgram(), c.mavro ? 20 : 10);
  EXPECT_TRUE(answer.answered());
  EXPECT_EQ(mavroChecked, c.mavro);
  EXPECT_EQ(focus, QString("btnOK"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreselectionTest,
    ::testing::Values(PreselectionCase{"Both", {kZelvat, kZj}, false},
                      PreselectionCase{"ZjOnly", {kZj}, true},
                      PreselectionCase{"ZjAndDeactivatedZelvat", {kZj, kZelvatOff}, true},
                      PreselectionCase{"ZelvatOnly", {kZelvat}, false},
                      PreselectionCase{"Neither", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChooseProgramTest, EveryWayOfCancellingChangesNothing) {
  AddProgramFolder(kZelvat);
  AddProgramFolder(kZj);
  const std::function<void(QWidget*)> cancels[] = {
      [](QWidget* dialog) { PressKey(dialog, Qt::Key_Escape); },
      [](QWidget* dialog) { dialog->close(); },  // the close box
      [](QWidget* dialog) { ClickButton(dialog, "btnCancel"); },
  };
  for (const auto& cancel : cancels) {
    ModalAnswer answer("TdlgSetup", [&](QWidget* dialog) {
      // Mavro is picked first, so that cancelling has a changed choice to discard; with OK it
      // would have deactivated Zelvat. As nothing may change, one set of folders serves all three
      // rounds.
      ClickButton(dialog, "radProgrammMavro");
      cancel(dialog);
    });
    EXPECT_EQ(ChooseProgram(), -1);
    EXPECT_TRUE(answer.answered());
    EXPECT_EQ(Folders(), (Names{kZj, kZelvat}));
  }
}

TEST_F(ChooseProgramTest, LayoutShowsEveryTextWhole) {
  // Built without ChooseProgram and never shown. No program folders exist, hence the Kipa
  // preselection expected below.
  TdlgSetup dialog;
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Programm auswählen"));
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // no resizing

  auto* kipa = dialog.findChild<QRadioButton*>("radProgrammKipa");
  auto* mavro = dialog.findChild<QRadioButton*>("radProgrammMavro");
  auto* ok = dialog.findChild<QPushButton*>("btnOK");
  auto* cancel = dialog.findChild<QPushButton*>("btnCancel");
  // In a Qt button text "&&" displays as a single ampersand, while text() returns both characters.
  // A single one, as in "&OK", marks the shortcut letter.
  EXPECT_EQ(kipa->text(),
            QString::fromUtf8(" Kipa: Das einfache Programm für Macintosh && Windows (empfohlen)"));
  EXPECT_EQ(mavro->text(), QString::fromUtf8(" Mavro: Das umfassende Programm für Windows "));
  EXPECT_TRUE(kipa->isChecked());
  EXPECT_TRUE(kipa->font().bold());
  EXPECT_EQ(ok->text(), "&OK");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(cancel->text(), "Abbre&chen");
  EXPECT_FALSE(cancel->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(dialog.findChild<QLabel*>("Label2")->palette().color(QPalette::WindowText),
            QColor(128, 128, 128));

  // Whatever font stands in for the design font, no text is cut off.
  for (auto* radio : dialog.findChildren<QRadioButton*>())
    EXPECT_LE(radio->sizeHint().width(), radio->width()) << radio->objectName().toStdString();
  for (auto* label : dialog.findChildren<QLabel*>()) {
    const std::string name = label->objectName().toStdString();
    // The height a wrapped label needs depends on its width, so it is asked for at the actual
    // width; a one-line label must fit in both directions.
    if (label->wordWrap()) {
      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
    } else {
      EXPECT_LE(label->sizeHint().width(), label->width()) << name;
      EXPECT_LE(label->sizeHint().height(), label->height()) << name;
    }
    EXPECT_LE(label->geometry().right(), dialog.width()) << name;
  }
  // The buttons keep their place at the bottom right.
  EXPECT_LT(cancel->geometry().right(), ok->geometry().left());
  EXPECT_LE(ok->geometry().right(), dialog.width());
  EXPECT_LE(ok->geometry().bottom(), dialog.height());
}

}  // namespace
