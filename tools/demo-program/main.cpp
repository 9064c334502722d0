// tavelin-demo-program: a stand-in for the application program. It shows
// the command line it received, split into its arguments, the program file
// with its version and the folder it runs in, and answers the launch
// handshake: once its window is shown it sends the close message to the
// launcher's splash window named by /HWND: and /WMSG:.
//
// Every argument is the launcher's to pass on, so only a sole --help or
// --version is read as an option.
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "forms/QtDisplay.h"
#include "tools/cli/CommandLine.h"
#include "tools/demo-program/DemoReport.h"
#include "tools/demo-program/Handshake.h"

namespace {

const cli::Tool kTool = {
    "tavelin-demo-program",
    "Usage: tavelin-demo-program [ARGUMENT]...\n"
    "\n"
    "Stands in for the application program Tavelin_Zelvat.exe, to try an\n"
    "installation before the real program is there: copy it into a program\n"
    "folder under that name. It shows a window with the command line it\n"
    "received, split into its arguments, its program file with its file\n"
    "version, and its current folder. Once the window is shown it answers the\n"
    "launch handshake: it sends the close message to the launcher window named\n"
    "by /HWND: and /WMSG:. Every argument is shown; only a sole --help or\n"
    "--version is read as an option.\n"
    "\n"
    "The file version that the launcher compares is set when the program is\n"
    "built; stamp copies with other versions with tavelin-versioninfo embed.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version of the package and exit\n"
    "\n"
    "Environment:\n"
    "  TAVELIN_DEMO_SECONDS=N     close the window N seconds after the handshake\n"
    "                             was answered\n"
    "  TAVELIN_DEMO_RECORD=FILE   append what the window shows to FILE\n"
    "\n"
    "Exit status:\n"
    "  0  the window was closed\n"
    "  1  no display can be opened\n"
    "\n"
    "Example:\n"
    "  cp /usr/bin/tavelin-demo-program /srv/schule/Tavelin/Zelvatversion_A/Tavelin_Zelvat.exe\n"};

void AppendRecord(const std::string& text) {
  const char* path = std::getenv("TAVELIN_DEMO_RECORD");
  if (!path || !*path) return;
  QFile file(QString::fromLocal8Bit(path));
  if (file.open(QIODevice::Append)) file.write(QByteArray::fromStdString(text));
}

class DemoWindow : public QWidget {
 public:
  /// `closeAfterMs` below 0: the window stays until the user closes it.
  DemoWindow(const demo::DemoFacts& facts, int closeAfterMs)
      : facts_(facts), closeAfterMs_(closeAfterMs) {
    setWindowTitle(QStringLiteral("Tavelin Zelvat – demo program"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("This program stands in for Tavelin_Zelvat.exe."));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* report = new QPlainTextEdit(QString::fromStdString(demo::FormatReport(facts_)));
    report->setReadOnly(true);
    report->setFont(QFont(QStringLiteral("monospace")));
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(report);
    handshake_ = new QLabel(QStringLiteral("Launch handshake: ..."));
    handshake_->setWordWrap(true);
    layout->addWidget(handshake_);
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    layout->addWidget(close);
    resize(900, 340);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (answered_) return;
    answered_ = true;
    // Answer once the window is on screen, so that the splash screen gives
    // way to a visible program and not to an empty desktop.
    QTimer::singleShot(0, this, [this] { Answer(); });
  }

 private:
  void Answer() {
    const std::string outcome = demo::AnswerLaunchHandshake(facts_.arguments);
    handshake_->setText(QStringLiteral("Launch handshake: ") + QString::fromStdString(outcome));
    AppendRecord(demo::FormatReport(facts_) + "handshake:      " + outcome + "\n\n");
    if (closeAfterMs_ >= 0) QTimer::singleShot(closeAfterMs_, this, &QWidget::close);
  }

  demo::DemoFacts facts_;
  int closeAfterMs_;
  QLabel* handshake_ = nullptr;
  bool answered_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<int> answered = cli::AnswerSoleRequest(kTool, {argv + 1, argv + argc}))
    return *answered;
  const demo::DemoFacts facts = demo::CollectFacts(argc, argv);
  const std::unique_ptr<QApplication> app = OpenApplication(argc, argv, kTool.name);
  const char* seconds = std::getenv("TAVELIN_DEMO_SECONDS");
  DemoWindow window(facts, seconds && *seconds ? std::atoi(seconds) * 1000 : -1);
  window.show();
  return app->exec();
}
