// The program's entry on Linux: the Qt backend and the desktop's services, then the program.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <exception>
#include <utility>

#include "app/Program.h"
#include "app/linux/StartRights.h"
#include "forms/Application.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtShell.h"
#include "forms/qt/SessionInstance.h"
#include "main/MainDesign.h"
#include "probe/linux/DatagramEchoService.h"
#include "probe/linux/PosixResolver.h"
#include "base/linux/UiDelivery.h"
#include "util/linux/BuildVersionInfo.h"

namespace {

// The Linux echo service and resolver.
using LinuxEchoService = tessik::posix::DatagramEchoService;
using LinuxResolver = tessik::posix::PosixResolver;

// What raises while the backend and the services are built has no application object to
// show it: the error box's text goes to the standard error output.
void ReportStartupError(const char* message) noexcept {
  std::fprintf(stderr, "%s: %s\n", tessik::kTitle, forms::ErrorBoxText(message).c_str());
}

// What escapes a delivery on the way back is shown in the application's error box, as what
// reaches a window procedure is on Windows.
void ShowEscaped(const std::exception* error) noexcept {
  if (!forms::Application) {
    ReportStartupError(error != nullptr ? error->what() : "Unknown exception");
    return;
  }
  if (error) forms::Application->ShowException(*error);
  else forms::Application->ShowUnknownException();
}

// Installed for the program's life, the one before put back at its end.
class EscapesShown {
 public:
  EscapesShown() : previous_(tessik::posix::SetEscapeReporter(&ShowEscaped)) {}
  ~EscapesShown() { tessik::posix::SetEscapeReporter(previous_); }
  EscapesShown(const EscapesShown&) = delete;
  EscapesShown& operator=(const EscapesShown&) = delete;

 private:
  tessik::posix::EscapeReporter previous_;
};

}  // namespace

int main(int argc, char** argv) {
  // First of all, before Qt reads its plugin paths from the environment and the command line:
  // a right the binary was given is used and given up here, never handed to a plugin. The raw
  // ICMP sockets it may open go to the echo helper forked here, before Qt exists.
  tessik::posix::StartRights rights;
  try {
    rights = tessik::posix::UseAndDropRights();
  } catch (const std::exception& error) {
    ReportStartupError(error.what());
    return 1;
  }
  // Qt's own options (-platform, -display, ...) are Qt's; the program reads no arguments.
  QApplication qtApplication(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tessik"));
  QApplication::setOrganizationName(QStringLiteral("Brandel"));
  // The interface is Chinese on every locale, Qt's own dialogs (the font dialog) as well,
  // where Qt's translations are installed.
  QTranslator qtTexts;
  if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);
  // One program per session: a second start brings the first one's window back and ends.
  forms::qt::SessionInstance instance(QStringLiteral(TESSIK_SESSION_BUS_NAME));
  if (instance.TakeName() == forms::qt::SessionInstance::Claim::Other) {
    QString why;
    if (instance.AskToShow(why)) return 0;
    ReportStartupError(("the running program did not answer: " + why).toUtf8().constData());
    return 1;
  }
  try {
    forms::qt::QtBackend backend;
    const EscapesShown escapes;
    forms::qt::QtShell shell(backend);
    instance.OnShowRequest([&shell] { shell.ShowRequested(); });
    // The shell goes before the name: no request may reach it after.
    struct Unhook {
      forms::qt::SessionInstance& Instance;
      ~Unhook() { Instance.OnShowRequest({}); }
    } unhook{instance};
    LinuxEchoService echo(tessik::posix::EchoSocketChoice::DatagramOrRaw, std::move(rights.EchoHelper));
    LinuxResolver resolver;
    tessik::posix::BuildVersionInfo versions;
    tessik::Platform platform{echo, resolver, shell, versions};
    return tessik::RunProgram(backend, platform);
  } catch (const std::exception& error) {
    ReportStartupError(error.what());
  } catch (...) {
    ReportStartupError("Unknown exception");
  }
  return 0;
}
