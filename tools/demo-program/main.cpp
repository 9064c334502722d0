// tavelin-demo-program: a stand-in for the application program. It shows
// the command line it received, split into its arguments, the program file
// with its version and the folder it runs in, and answers the launch
// handshake: once its window is shown it sends the close message to the
// launcher's splash window named by /HWND: and /WMSG:.
//
// Environment (for the demo and for tests, both optional):
//   TAVELIN_DEMO_RECORD   a file to which the report and the handshake's
//                         outcome are appended once the window is shown
//   TAVELIN_DEMO_SECONDS  closes the window by itself this many seconds after
//                         the handshake was answered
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
#include <string>

#include "tools/demo-program/DemoReport.h"
#include "tools/demo-program/Handshake.h"

namespace {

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
  const demo::DemoFacts facts = demo::CollectFacts(argc, argv);
  QApplication app(argc, argv);
  const char* seconds = std::getenv("TAVELIN_DEMO_SECONDS");
  DemoWindow window(facts, seconds && *seconds ? std::atoi(seconds) * 1000 : -1);
  window.show();
  return app.exec();
}
