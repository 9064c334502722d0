// bench_baseline_window: the bare Qt Widgets program that the launcher's
// start is measured against. It shows one window of the splash screen's
// size with a label and ends as soon as the event loop has shown it.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("Bitte warten..."));
  window.resize(572, 378);
  window.show();
  QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
