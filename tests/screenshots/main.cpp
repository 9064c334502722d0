// Shows the launcher's windows one after another and saves a screenshot of
// each: tavelin-screenshots OUTDIR [STATE...] (every state when none is
// named), or --list to print the states. Meant to run on an X display
// (scripts/screenshots starts a virtual one).
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/self.h"
#include "tests/screenshots/Shots.h"
#include "testing/ModalAnswer.h"

namespace screenshots {

std::vector<Shot>& Shots() {
  static std::vector<Shot> shots;
  return shots;
}

ShotRegistration::ShotRegistration(std::string name, ShotFunction take) {
  Shots().push_back({std::move(name), std::move(take)});
}

namespace {

// What the screen shows of the window; drawn by the window itself where the
// platform cannot read the screen.
bool Save(QWidget* window, const QString& png) {
  QTest::qWait(300);  // let the window draw completely
  QPixmap pixmap;
  if (QScreen* screen = window->screen())
    pixmap = screen->grabWindow(window->winId());
  if (pixmap.isNull()) pixmap = window->grab();
  return !pixmap.isNull() && pixmap.save(png, "PNG");
}

}  // namespace

bool SaveWindow(QWidget* window, const QString& png) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) return false;
  return Save(window, png);
}

bool SaveModal(const char* className, const QString& png, const std::function<void()>& open) {
  bool saved = false;
  testing_support::ModalAnswer answer(className, [&](QWidget* window) {
    if (QTest::qWaitForWindowExposed(window)) saved = Save(window, png);
    window->close();
  });
  open();
  return answer.answered() && saved;
}

}  // namespace screenshots

int main(int argc, char** argv) {
  platform::InitSelf(argc, argv);
  QApplication app(argc, argv);
  const auto& shots = screenshots::Shots();
  if (argc >= 2 && std::strcmp(argv[1], "--list") == 0) {
    for (const auto& shot : shots) std::printf("%s\n", shot.name.c_str());
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [STATE...] | --list\n", argv[0]);
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!QDir().mkpath(out.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> wanted(argv + 2, argv + argc);
  int failures = 0;
  for (const std::string& name : wanted) {
    bool known = false;
    for (const auto& shot : shots) known |= shot.name == name;
    if (!known) {
      std::fprintf(stderr, "unknown state %s (see --list)\n", name.c_str());
      ++failures;
    }
  }
  for (const auto& shot : shots) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), shot.name) == wanted.end())
      continue;
    const QString png = out.filePath(QString::fromStdString(shot.name) + ".png");
    const bool ok = shot.take(png);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", png.toLocal8Bit().constData());
    failures += !ok;
  }
  return failures == 0 ? 0 : 1;
}
