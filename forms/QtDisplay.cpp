#include "forms/QtDisplay.h"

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

std::string NoDisplayText() {
  std::string text = "no display can be opened (";
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    text += Quoted("DISPLAY") + (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                                     ? ""
                                     : ", " + Quoted("WAYLAND_DISPLAY"));
  else
    text += Quoted("QT_QPA_PLATFORM");
  return text + "); start it in a desktop session";
}

// Holds Qt's messages while the application object is made. A fatal one
// there means that the window system could not be reached, which is the one
// thing in making it that can fail at run time: instead of Qt's abort the
// program ends with its own line.
void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "%s: %s\n", gProgram, NoDisplayText().c_str());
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
