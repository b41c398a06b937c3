// The settings store on Linux: the registry wrapper's semantics on the per-user file, as a
// table of stored texts and what reading them gives; the settings' own load and save on it;
// and saves that replace the file whole, however they are interrupted or raced.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "forms/Application.h"
#include "forms/Exceptions.h"
#include "forms/Registry.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/SettingsFile.h"
#include "option/OptionForm.h"
#include "option/ProbeSettings.h"

using namespace forms;
using forms::qt::SettingsFilePeer;

namespace {

constexpr const char* kKey = "Software\\Brandel\\Tessik";

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// What ReadInteger gives for a value: the number, or the exception's message.
std::string ReadOutcome(TRegistry& registry, const std::string& name) {
  try {
    return std::to_string(registry.ReadInteger(name));
  } catch (const ERegistryException& error) {
    return error.what();
  }
}

}  // namespace

class SettingsFileTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<qt::QtBackend> backend_;
  std::unique_ptr<TApplication> application_;

  QString File() const { return folder_->path() + "/Brandel/Tessik.conf"; }

 private Q_SLOTS:
  void init() {
    folder_ = std::make_unique<QTemporaryDir>();
    backend_ = std::make_unique<qt::QtBackend>(folder_->path());
    application_ = std::make_unique<TApplication>(*backend_);
  }
  void cleanup() {
    application_.reset();
    backend_.reset();
    folder_.reset();
  }

  void pathsAndFolders() {
    SettingsFilePeer peer(folder_->path());
    const auto where = peer.Locate(kKey);
    QVERIFY(where);
    QCOMPARE(where->File, File());
    QCOMPARE(where->Section, QStringLiteral("General"));
    QCOMPARE(peer.Locate("Software\\Brandel\\Tessik\\Window")->Section, QStringLiteral("Window"));
    QVERIFY(!peer.Locate("Software\\Brandel"));
    QVERIFY(!peer.Locate("Software\\..\\Tessik"));

    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/somewhere/config");
    QCOMPARE(qt::UserConfigFolder(), QStringLiteral("/somewhere/config"));
    qputenv("XDG_CONFIG_HOME", "relative/config");  // ignored, as the base directory rules say
    QCOMPARE(qt::UserConfigFolder(), QDir::homePath() + "/.config");
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(qt::UserConfigFolder(), QDir::homePath() + "/.config");
    if (!saved.isNull()) qputenv("XDG_CONFIG_HOME", saved);
  }

  // The key exists exactly when the file has its section; opening without creating needs it,
  // creating makes folder, file and section.
  void keyPresence() {
    struct Case {
      const char* Name;
      std::optional<QByteArray> Contents;  // none: no file
      bool Exists;
    };
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"empty file", QByteArray(), false},
        {"another section only", "[Other]\nFtimeout=1\n", false},
        {"the section", "[General]\n", true},
        {"the section, other case and blanks", "; settings\n[ general ]\r\nFtimeout=1\r\n", true},
    };
    for (const auto& c : cases) {
      folder_ = std::make_unique<QTemporaryDir>();
      if (c.Contents) WriteAll(File(), *c.Contents);
      SettingsFilePeer peer(folder_->path());
      QVERIFY2(peer.TestKey(kKey) == c.Exists, c.Name);
      QVERIFY2(peer.OpenKey(kKey, false) == c.Exists, c.Name);
      QVERIFY2(peer.OpenKey(kKey, true), c.Name);
      QVERIFY2(peer.TestKey(kKey), c.Name);
      // What was there stays.
      if (c.Contents)
        QVERIFY2(ReadAll(File()).replace("\r\n", "\n").startsWith(QByteArray(*c.Contents).replace("\r\n", "\n")), c.Name);
    }
  }

  // Each stored text, and what ReadInteger makes of it.
  void readingValues() {
    struct Case {
      const char* Stored;  // the line in the file; nullptr: no such line
      std::string Read;
    };
    const Case cases[] = {
        {"interval=1000", "1000"},
        {"interval = 42 ", "42"},
        {"INTERVAL=7", "7"},  // names compare without regard to case
        {"interval=0", "0"},
        {"interval=+5", "5"},
        {"interval=4294967295", "-1"},  // all 32 bits: the unsigned value's bit pattern
        {"interval=4294967296", "Failed to get data for 'interval'"},
        {"interval=99999999999999999999999", "Failed to get data for 'interval'"},
        {"interval=-1", "Failed to get data for 'interval'"},
        {"interval=abc", "Invalid data type for 'interval'"},
        {"interval=12x", "Invalid data type for 'interval'"},
        {"interval=0x10", "Invalid data type for 'interval'"},
        {"interval=", "Invalid data type for 'interval'"},
        {"interval=1 2", "Invalid data type for 'interval'"},
        {"; interval=5", "Failed to get data for 'interval'"},
        {nullptr, "Failed to get data for 'interval'"},
    };
    for (const auto& c : cases) {
      QByteArray contents = "[Other]\ninterval=9\n[General]\nFtimeout=4000\n";
      if (c.Stored) contents += QByteArray(c.Stored) + "\n";
      contents += "[Later]\ninterval=8\n";
      WriteAll(File(), contents);
      TRegistry registry(*backend_);
      QVERIFY(registry.OpenKey(kKey, false));
      QCOMPARE(ReadOutcome(registry, "interval"), c.Read);
    }
    TRegistry closed(*backend_);
    QCOMPARE(ReadOutcome(closed, "Ftimeout"), std::string("Failed to get data for 'Ftimeout'"));
  }

  // Writes: unsigned decimal, in place (under the name as stored) when the value is there,
  // else after the section's values; the rest of the file as it was.
  void writingValues() {
    WriteAll(File(), "# mine\n[General]\nFtimeout=1\n\n[Other]\nsent=3\n");
    TRegistry registry(*backend_);
    QVERIFY(registry.OpenKey(kKey, false));
    registry.WriteInteger("FTIMEOUT", -1);
    registry.WriteInteger("interval", 1000);
    QCOMPARE(ReadAll(File()), QByteArray("# mine\n[General]\nFtimeout=4294967295\ninterval=1000\n\n[Other]\nsent=3\n"));
    TRegistry unopened(*backend_);
    try {
      unopened.WriteInteger("sent", 1);
      QFAIL("a write without an open key raised nothing");
    } catch (const ERegistryException& error) {
      QCOMPARE(std::string(error.what()), std::string("Failed to set data for 'sent'"));
    }
  }

  // The settings' seven values, by their names and in their order, as the dialog's first
  // start writes them; and the start-up's outcomes for a missing, damaged or complete file.
  void settingsOnTheFile() {
    tessik::ProbeSettings settings;
    std::vector<TFont> fonts;
    const auto start = [&]() -> std::string {
      try {
        application_->CreateForm(tessik::OptionForm, settings,
                                 [&](const TFont& font) { fonts.push_back(font); });
        application_->DestroyForms();
        tessik::OptionForm = nullptr;
        return "started";
      } catch (const std::exception& error) {
        application_->DestroyForms();
        tessik::OptionForm = nullptr;
        return error.what();
      }
    };
    QCOMPARE(start(), std::string("started"));
    QCOMPARE(ReadAll(File()), QByteArray("[General]\nFtimeout=4000\ninterval=1000\nFsize=30\nsent=4\n"
                                         "FontColor=255\nFontSize=9\nFontCharset=134\n"));
    QCOMPARE(settings, tessik::ProbeSettings::Defaults());

    WriteAll(File(), "[General]\nFtimeout=5000\ninterval=1000\nFsize=65566\nsent=0\nFontColor=16711680\n"
                     "FontSize=12\nFontCharset=390\n");
    settings = {};
    QCOMPARE(start(), std::string("started"));
    QCOMPARE(settings.Timeout, 5000u);
    QCOMPARE(settings.PacketSize, std::uint16_t{30});  // the low 16 bits
    QCOMPARE(settings.PacketCount, 0u);
    QVERIFY(!fonts.empty());
    QCOMPARE(fonts.back().Charset, std::uint8_t{134});  // the low 8 bits
    QCOMPARE(fonts.back().Color, 16711680u);

    WriteAll(File(), "[General]\nFtimeout=5000\ninterval=soon\n");
    QCOMPARE(start(), std::string("Invalid data type for 'interval'"));
    WriteAll(File(), "[General]\nFtimeout=5000\ninterval=1000\nFsize=30\n");
    QCOMPARE(start(), std::string("Failed to get data for 'sent'"));
  }

  // A link of the user's own (a dotfile manager's) is followed, and stays a link: a save
  // replaces its target, in the target's folder.
  void ownLinkIsFollowedAndKept() {
    const QString target = folder_->path() + "/dotfiles/Tessik.conf";
    WriteAll(target, "[General]\nFtimeout=5000\n");
    QDir().mkpath(folder_->path() + "/Brandel");
    QVERIFY(QFile::link(target, File()));
    TRegistry registry(*backend_);
    QVERIFY(registry.OpenKey(kKey, false));
    QCOMPARE(ReadOutcome(registry, "Ftimeout"), std::string("5000"));
    registry.WriteInteger("Ftimeout", 6000);
    QVERIFY(QFileInfo(File()).isSymLink());
    QCOMPARE(ReadAll(target), QByteArray("[General]\nFtimeout=6000\n"));
    QCOMPARE(QDir(folder_->path() + "/Brandel").entryList(QDir::Files | QDir::System), QStringList{"Tessik.conf"});
  }

  // A damaged file at a first start: told once, the defaults kept in memory while starting,
  // and the file replaced only by a save once the program runs.
  void damagedFileIsReplacedOnlyByALaterSave() {
    const QByteArray damaged("[General]\n\0\x01binary", 17);  // UTF-8, but not text
    WriteAll(File(), damaged);
    SettingsFilePeer peer(folder_->path());
    std::vector<std::string> told;
    bool starting = true;
    peer.Notice = [&](const std::string& text) { told.push_back(text); };
    peer.Starting = [&] { return starting; };
    QVERIFY(!peer.TestKey(kKey));
    QVERIFY(peer.OpenKey(kKey, true));
    QVERIFY(peer.SetDword("Ftimeout", 4000));
    QVERIFY(peer.SetDword("interval", 1000));
    QCOMPARE(peer.QueryValue("interval").Value, 1000);
    QCOMPARE(ReadAll(File()), damaged);
    QCOMPARE(told.size(), std::size_t{1});
    QVERIFY2(told[0].rfind(File().toStdString() + ": not a settings file (binary data)\n", 0) == 0, told[0].c_str());
    starting = false;
    QVERIFY(peer.SetDword("Ftimeout", 4500));
    QCOMPARE(ReadAll(File()), QByteArray("[General]\nFtimeout=4500\ninterval=1000\n"));
    QCOMPARE(told.size(), std::size_t{1});
  }

  // A save that stops between writing its temporary file and the rename (the process ends
  // there) leaves the old file whole, and the next start reads it.
  void interruptedSaveLeavesTheOldFile() {
    const QByteArray before = "[General]\nFtimeout=4000\ninterval=1000\n";
    WriteAll(File(), before);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      SettingsFilePeer peer(folder_->path());
      if (!peer.OpenKey(kKey, false)) ::_exit(2);
      peer.BeforeReplace = [] { ::_exit(0); };
      peer.SetDword("Ftimeout", 1);
      ::_exit(3);  // not reached: the save was to stop before its rename
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(ReadAll(File()), before);
    TRegistry registry(*backend_);
    QVERIFY(registry.OpenKey(kKey, false));
    QCOMPARE(ReadOutcome(registry, "Ftimeout"), std::string("4000"));
  }

  // Another instance saving over and over while this one reads: every read finds a whole
  // file, never a torn or empty one.
  void racingSavesNeverTearTheFile() {
    {
      SettingsFilePeer peer(folder_->path());
      QVERIFY(peer.OpenKey(kKey, true));
      for (const char* name : {"Ftimeout", "interval", "Fsize", "sent", "FontColor", "FontSize", "FontCharset"})
        QVERIFY(peer.SetDword(name, 1));
    }
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      SettingsFilePeer peer(folder_->path());
      if (!peer.OpenKey(kKey, false)) ::_exit(2);
      for (int i = 0; i < 400; ++i)
        if (!peer.SetDword(i % 2 ? "sent" : "Ftimeout", i)) ::_exit(3);
      ::_exit(0);
    }
    int reads = 0;
    int whole = 0;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
      SettingsFilePeer peer(folder_->path());
      ++reads;
      bool all = peer.OpenKey(kKey, false);
      for (const char* name : {"Ftimeout", "interval", "Fsize", "sent", "FontColor", "FontSize", "FontCharset"})
        all = all && peer.QueryValue(name).Ok;
      if (all) ++whole;
    }
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(reads > 0);
    QCOMPARE(whole, reads);
    // No temporary files are left behind by the saves that ended normally.
    QCOMPARE(QDir(folder_->path() + "/Brandel").entryList(QDir::Files), QStringList{"Tessik.conf"});
  }
};

QTEST_MAIN(SettingsFileTest)
#include "SettingsFileTest.moc"
