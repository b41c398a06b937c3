// The program's entry on Linux: the Qt backend and the desktop's services, then the program.

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <exception>

#include "app/Program.h"
#include "app/standin/StandInServices.h"
#include "forms/Application.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtShell.h"
#include "main/MainDesign.h"
#include "util/linux/BuildVersionInfo.h"

namespace {

// The Linux echo service and resolver.
using LinuxEchoService = tessik::standin::MissingEchoService;
using LinuxResolver = tessik::standin::StandInResolver;

// What raises while the backend and the services are built has no application object to
// show it: the error box's text goes to the standard error output.
void ReportStartupError(const char* message) noexcept {
  std::fprintf(stderr, "%s: %s\n", tessik::kTitle, forms::ErrorBoxText(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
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
  try {
    forms::qt::QtBackend backend;
    forms::qt::QtShell shell(backend);
    LinuxEchoService echo;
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
