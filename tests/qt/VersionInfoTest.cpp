// The About text's version on Linux: the build's number for the running program, none for
// any other file.

#include <QCoreApplication>
#include <QTest>
#include <string>

#include "util/Util.h"
#include "util/linux/BuildVersionInfo.h"
#include "version.h"

class VersionInfoTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void theRunningProgramHasTheBuildsNumberAndOtherFilesNone() {
    tessik::posix::BuildVersionInfo info("/opt/tessik/bin/tessik");
    QCOMPARE(tessik::GetExeVersion(info.ExePath(), info), std::string(TESSIK_FILEVERSION_TEXT));
    QCOMPARE(tessik::GetExeVersion("/bin/sh", info), std::string());
    tessik::posix::BuildVersionInfo self;
    QCOMPARE(QString::fromStdString(self.ExePath()), QCoreApplication::applicationFilePath());
  }
};

QTEST_GUILESS_MAIN(VersionInfoTest)
#include "VersionInfoTest.moc"
