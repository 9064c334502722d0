// Screenshots of the splash screen in its states: waiting for the started
// program, with a start image, in manual mode, with the popup menu open, and
// during an update run.
// Nothing is started: a recording starter answers every start.
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTest>

#include <memory>

#include "forms/QtMessageBox.h"
#include "forms/mTfrmMainFormSplashScreen.h"
#include "tests/screenshots/Shots.h"
#include "testing/Installation.h"
#include "testing/RecordingStarter.h"

namespace screenshots {
namespace {

using testing_support::Installation;
using testing_support::ScopedEnv;

// An installation with version C of the program and the cache switched on,
// the user's folders and the cache inside the same temporary tree.
class SplashInstallation {
 public:
  explicit SplashInstallation(const std::vector<std::string>& args) : inst_(args) {
    inst_.root().MakeDir("home/.local/share");
    inst_.AddFile("Tavelin Zelvat.ini", "[path]\r\nlocalcache=C:\\Lokal\r\n");
    inst_.AddProgram("Zelvatversion_C\\Tavelin_Zelvat.exe", "2026.1.0.0");
  }

  /// Puts a start image into the application folder.
  bool AddStartImage() {
    QImage image(578, 257, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        image.setPixelColor(x, y, QColor(40 + x * 120 / 578, 120 + y * 100 / 257, 200));
    return image.save(QString::fromStdString(inst_.Host("Startbild von Tavelin.jpg")), "JPEG");
  }

 private:
  Installation inst_;
  ScopedEnv home_{"HOME", inst_.root().host("home").c_str()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", inst_.root().host("home/.local/share").c_str()};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", inst_.root().host("home/.config").c_str()};
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", inst_.root().MakePrivateDir("run").c_str()};
  testing_support::RecordingStarter starter_;
};

/// Shows the splash screen and lets its start sequence run to its end.
std::unique_ptr<TfrmMainFormSplashScreen> ShowSplash() {
  InstallQtMessageBoxes();
  auto splash = std::make_unique<TfrmMainFormSplashScreen>();
  splash->show();
  if (!QTest::qWaitForWindowExposed(splash.get())) qWarning("splash window not exposed");
  splash->FormActivate();
  return splash;
}

bool ShootSplash(const std::vector<std::string>& args, bool startImage, const QString& png) {
  SplashInstallation inst(args);
  if (startImage && !inst.AddStartImage()) return false;
  std::unique_ptr<TfrmMainFormSplashScreen> splash = ShowSplash();
  const bool saved = SaveWindow(splash.get(), png);
  splash->close();
  return saved;
}

const ShotRegistration waiting{"splash-wait", [](const QString& png) {
  return ShootSplash({"/cache"}, false, png);
}};

const ShotRegistration startImage{"splash-startbild", [](const QString& png) {
  return ShootSplash({"/cache"}, true, png);
}};

const ShotRegistration manual{"splash-manual", [](const QString& png) {
  return ShootSplash({"/cache", "/break"}, false, png);
}};

// An update run under way, with its progress bar a third full; in manual
// mode the buttons show beside it, with a start image everything sits
// lower.
bool ShootUpdateRun(const std::vector<std::string>& args, bool startImage, const QString& png) {
  SplashInstallation inst(args);
  if (startImage && !inst.AddStartImage()) return false;
  std::unique_ptr<TfrmMainFormSplashScreen> splash = ShowSplash();
  splash->SetCacheUpdating(true);
  splash->SetStatus("Lokaler Cache wird neu geladen...");
  splash->SetTransfer({1234, 4000, 62'000'000, 240'000'000});
  QTest::qWait(100);
  const bool saved = SaveWindow(splash.get(), png);
  splash->SetCacheUpdating(false);
  splash->close();
  return saved;
}

const ShotRegistration updateRun{"splash-update", [](const QString& png) {
  return ShootUpdateRun({"/cache"}, false, png);
}};

const ShotRegistration updateRunManual{"splash-update-manual", [](const QString& png) {
  return ShootUpdateRun({"/cache", "/break"}, false, png);
}};

const ShotRegistration updateRunStartImage{"splash-update-startbild", [](const QString& png) {
  return ShootUpdateRun({"/cache"}, true, png);
}};

// The menu is a window of its own: the screen is taken over the area of both.
const ShotRegistration menu{"splash-menu", [](const QString& png) {
  SplashInstallation inst({"/cache"});
  std::unique_ptr<TfrmMainFormSplashScreen> splash = ShowSplash();
  auto* popMenu = splash->findChild<QMenu*>("popMenu");
  if (!popMenu) return false;
  popMenu->popup(splash->mapToGlobal(QPoint(300, 120)));
  if (!QTest::qWaitForWindowExposed(popMenu)) return false;
  QTest::qWait(300);
  const QRect area = splash->frameGeometry().united(popMenu->frameGeometry());
  QPixmap pixmap;
  if (QScreen* screen = splash->screen())
    pixmap = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  popMenu->hide();
  splash->close();
  return !pixmap.isNull() && pixmap.save(png, "PNG");
}};

}  // namespace
}  // namespace screenshots
