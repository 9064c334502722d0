#include "forms/QtDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One message Qt gave while the application object was made.
struct HeldMessage {
  QtMsgType type;
  const char* file;
  int line;
  const char* function;
  const char* category;
  QString text;
};

const char* gProgram = "";
std::vector<HeldMessage>* gHeld = nullptr;

std::string Quoted(const char* name) {
  const QString value = qEnvironmentVariable(name);
  if (value.isEmpty()) return std::string(name) + " is not set";
  return std::string(name) + "=\"" + value.toStdString() + "\"";
}

// The display variables that a platform plugin named in QT_QPA_PLATFORM
// (a list separated by ";", each with options after ":") connects to.
std::string DisplaysOfPlatforms(const QString& platforms) {
  bool x = false, wayland = false;
  for (const QString& entry : platforms.split(QLatin1Char(';'))) {
    const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
    x = x || name == QLatin1String("xcb");
    wayland = wayland || name.startsWith(QLatin1String("wayland"));
  }
  std::string shown;
  if (x) shown += ", " + Quoted("DISPLAY");
  if (wayland) shown += ", " + Quoted("WAYLAND_DISPLAY");
  return shown;
}

// Names the display that was tried and keeps Qt's own reason: the warnings
// it gave before it gave up ("could not connect to display :1").
std::string NoDisplayText(const std::vector<HeldMessage>& held) {
  std::string text = "no display can be opened (";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    text += Quoted("DISPLAY") + (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                     ? ""
                                     : ", " + Quoted("WAYLAND_DISPLAY"));
  else
    text += Quoted("QT_QPA_PLATFORM") +
            DisplaysOfPlatforms(qEnvironmentVariable("QT_QPA_PLATFORM"));
  std::string reason;
  for (const HeldMessage& message : held) {
    if (message.type != QtWarningMsg && message.type != QtCriticalMsg) continue;
    const std::string said = message.text.simplified().toStdString();
    if (!said.empty()) reason += (reason.empty() ? "" : "; ") + said;
  }
  if (!reason.empty()) text += "; Qt: " + reason;
  return text + "); start it in a desktop session";
}

// Holds Qt's messages while the application object is made. A fatal one
// there means that the window system could not be reached, which is the one
// thing in making it that can fail at run time: instead of Qt's abort the
// program ends with its own line.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s: %s\n", gProgram, NoDisplayText(*gHeld).c_str());
    std::fflush(nullptr);
    std::_Exit(1);
  }
  gHeld->push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

std::unique_ptr<QApplication> OpenApplication(int& argc, char** argv, const char* program) {
  std::vector<HeldMessage> held;
  gProgram = program;
  gHeld = &held;
  const QtMessageHandler previous = qInstallMessageHandler(HoldMessage);
  auto application = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(previous);
  gHeld = nullptr;
  for (const HeldMessage& message : held)
    previous(message.type,
             QMessageLogContext(message.file, message.line, message.function, message.category),
             message.text);
  return application;
}

void KeepPluginSearchOutOfFolderOf(const std::string& program) {
  // Qt's folders are computed at the first question for them; they then
  // hold QT_PLUGIN_PATH's folders and Qt's own. When the application
  // object is made, Qt adds the program's folder (that of its file, links
  // resolved), then takes away again what was taken away from the list
  // computed before. With the program's folder put into QT_PLUGIN_PATH for
  // that first computation and taken out of the list, it is taken away
  // again after it was added.
  const QString file = QFileInfo(QFile::decodeName(program.c_str())).canonicalFilePath();
  if (file.isEmpty()) return;
  const QString folder = QFileInfo(file).absolutePath();
  const bool wasSet = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
  const QByteArray before = qgetenv("QT_PLUGIN_PATH");
  const QByteArray separator(1, QDir::listSeparator().toLatin1());
  qputenv("QT_PLUGIN_PATH", QFile::encodeName(folder) + (wasSet ? separator + before : QByteArray()));
  QStringList paths = QCoreApplication::libraryPaths();
  if (wasSet)
    qputenv("QT_PLUGIN_PATH", before);
  else
    qunsetenv("QT_PLUGIN_PATH");
  paths.removeAll(folder);
  QCoreApplication::setLibraryPaths(paths);
}
