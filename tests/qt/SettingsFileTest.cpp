// The settings store on Linux: the registry wrapper's semantics on the per-user file, as a
// table of stored texts and what reading them gives; the settings' own load and save on it;
// and saves that replace the file whole, however they are interrupted or raced.

#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <map>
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
#include "option/SettingsTable.h"
#include "option/StoredSettings.h"
#include "probe/ProbeSettings.h"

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

// Another user of the machine, by number: no account is needed to own files.
constexpr uid_t kOtherUser = 61234;

mode_t ModeOf(const QString& path) {
  struct stat info{};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void Own(const QString& path, uid_t user) {
  QVERIFY(::lchown(QFile::encodeName(path).constData(), user, user) == 0);
}

void Chmod(const QString& path, mode_t mode) { QVERIFY(::chmod(QFile::encodeName(path).constData(), mode) == 0); }

// Takes the overriding of file permissions out of this thread's effective capabilities for its
// life (they stay permitted and come back): root's saves then meet a folder's mode as the
// program's do, which gives up every capability at its start.
class WithoutOverride {
 public:
  WithoutOverride() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    ::syscall(SYS_capset, &header_, reduced);
  }
  ~WithoutOverride() { ::syscall(SYS_capset, &header_, saved_); }
  WithoutOverride(const WithoutOverride&) = delete;
  WithoutOverride& operator=(const WithoutOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
};

// The file replacements made in `folder` while it is watched: renames onto the settings file.
class Replacements {
 public:
  explicit Replacements(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_MOVED_TO);
  }
  ~Replacements() { ::close(fd_); }
  Replacements(const Replacements&) = delete;
  Replacements& operator=(const Replacements&) = delete;
  int Count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::strcmp(event->name, "Tessik.conf") == 0) ++count_;
        at += sizeof(inotify_event) + event->len;
      }
    return count_;
  }

 private:
  int fd_;
  int count_ = 0;
};

// The first start's file: the seven values at their first-run values.
QByteArray FirstStartFile() {
  QByteArray file = "[General]\n";
  for (const auto& value : tessik::StoredValueNames())
    file += QByteArray(value.Name) + "=" + QByteArray::number(value.Default) + "\n";
  return file;
}

// The settings dialog made as the program makes it at its start, on the store in `folder`:
// "started", or the message that ends the start.
std::string StartWith(TApplication& application, tessik::ProbeSettings& settings) {
  try {
    application.CreateForm(tessik::OptionForm, settings, [](const TFont&) {});
    return "started";
  } catch (const std::exception& error) {
    application.DestroyForms();
    tessik::OptionForm = nullptr;
    return error.what();
  }
}

// One program's first start in a process of its own (the test executable run with
// --first-start FOLDER): prints "started" or the message, as two programs started at once are.
int FirstStartProcess(int argc, char** argv) {
  QApplication qt(argc, argv);
  qt::QtBackend backend(QString::fromLocal8Bit(argv[2]));
  TApplication application(backend);
  tessik::ProbeSettings settings;
  const std::string outcome = StartWith(application, settings);
  std::fputs(outcome.c_str(), stdout);
  application.DestroyForms();
  tessik::OptionForm = nullptr;
  return outcome == "started" && settings == tessik::DefaultProbeSettings() ? 0 : 1;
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

  void keysMapToSectionsOfOneFileInTheConfigurationFolder() {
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

  // The key exists exactly when the file has its section; opening without creating needs it;
  // a created key is written, folder, file and section, with its first value.
  void aKeyExistsExactlyWhenTheFileHasItsSection() {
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
      QVERIFY2(peer.TestKey(kKey) == c.Exists, c.Name);
      QVERIFY2(peer.SetDword("sent", 4), c.Name);
      QVERIFY2(peer.TestKey(kKey), c.Name);
      // What was there stays.
      if (c.Contents)
        QVERIFY2(ReadAll(File()).replace("\r\n", "\n").startsWith(QByteArray(*c.Contents).replace("\r\n", "\n")), c.Name);
    }
  }

  // Each stored text, and what ReadInteger makes of it.
  void eachStoredTextReadsAsTheRegistryWouldGiveIt() {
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
  void writesReplaceInPlaceOrAppendAndKeepTheRestOfTheFile() {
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
  void theSevenValuesAreWrittenAtFirstStartAndDamageEndsStartUp() {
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
    QByteArray firstStart = "[General]\n";
    for (const auto& value : tessik::StoredValueNames())
      firstStart += QByteArray(value.Name) + "=" + QByteArray::number(value.Default) + "\n";
    QCOMPARE(ReadAll(File()), firstStart);
    QCOMPARE(settings, tessik::DefaultProbeSettings());

    // Every stored value, at its first-run value but for these.
    const std::map<std::string, QByteArray> changed = {
        {"Ftimeout", "5000"}, {"Fsize", "65566"}, {"sent", "0"}, {"FontColor", "16711680"}, {"FontSize", "12"},
        {"FontCharset", "390"}};
    QByteArray whole = "[General]\n";
    for (const auto& value : tessik::StoredValueNames()) {
      const auto found = changed.find(value.Name);
      whole += QByteArray(value.Name) + "=" + (found != changed.end() ? found->second : QByteArray::number(value.Default)) + "\n";
    }
    WriteAll(File(), whole);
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
      for (const auto& value : tessik::StoredValueNames()) QVERIFY(peer.SetDword(value.Name, 1));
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
      for (const auto& value : tessik::StoredValueNames()) all = all && peer.QueryValue(value.Name).Ok;
      if (all) ++whole;
    }
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY(reads > 0);
    QCOMPARE(whole, reads);
    // No temporary files are left behind by the saves that ended normally.
    QCOMPARE(QDir(folder_->path() + "/Brandel").entryList(QDir::Files), QStringList{"Tessik.conf"});
  }

  // Every folder on the way to the file (and to where a link leads) is the user's or root's and
  // writable by no one else, or sticky with the user's own beneath: otherwise the start ends,
  // naming the folder and why, and nothing there changes.
  void waysThroughFoldersOthersControlAreRefusedByName() {
    const QByteArray whole = FirstStartFile();
    struct Case {
      const char* Name;
      // Lays out the place under `root`; returns the configuration folder the program is given.
      std::function<QString(const QString& root)> Make;
      std::function<std::string(const QString& root)> Message;  // empty: it starts
    };
    const auto file = [&](const QString& at, uid_t owner, mode_t mode) {
      WriteAll(at, whole);
      Chmod(at, mode);
      Own(at, owner);
    };
    const auto folder = [](const QString& at, uid_t owner, mode_t mode) {
      QDir().mkpath(at);
      Chmod(at, mode);
      Own(at, owner);
    };
    const Case cases[] = {
        {"our folder as a link to another user's folder",
         [&](const QString& root) {
           folder(root + "/other", kOtherUser, 0700);
           file(root + "/other/Tessik.conf", kOtherUser, 0600);
           folder(root + "/config", 0, 0700);
           QFile::link(root + "/other", root + "/config/Brandel");
           return root + "/config";
         },
         [](const QString& root) {
           return (root + "/config/Brandel").toStdString() + ": a symbolic link to a folder of another user (uid 61234)";
         }},
        {"a sticky shared root with another user's folder and 0666 file planted",
         [&](const QString& root) {
           folder(root + "/shared", 0, 01777);
           folder(root + "/shared/Brandel", kOtherUser, 0777);
           file(root + "/shared/Brandel/Tessik.conf", kOtherUser, 0666);
           return root + "/shared";
         },
         [](const QString& root) {
           return (root + "/shared/Brandel").toStdString() + ": a folder of another user (uid 61234)";
         }},
        {"a shared root without the sticky bit, our own folder in it",
         [&](const QString& root) {
           folder(root + "/open", 0, 0777);
           folder(root + "/open/Brandel", 0, 0700);
           file(root + "/open/Brandel/Tessik.conf", 0, 0600);
           return root + "/open";
         },
         [](const QString& root) { return (root + "/open").toStdString() + ": a folder others may write to (mode 0777)"; }},
        {"our folder writable by its group",
         [&](const QString& root) {
           folder(root + "/config/Brandel", 0, 0770);
           file(root + "/config/Brandel/Tessik.conf", 0, 0600);
           return root + "/config";
         },
         [](const QString& root) {
           return (root + "/config/Brandel").toStdString() + ": a folder others may write to (mode 0770)";
         }},
        {"another user's file in our folder",
         [&](const QString& root) {
           folder(root + "/config/Brandel", 0, 0700);
           file(root + "/config/Brandel/Tessik.conf", kOtherUser, 0600);
           return root + "/config";
         },
         [](const QString& root) {
           return (root + "/config/Brandel/Tessik.conf").toStdString() + ": a file of another user (uid 61234)";
         }},
        {"a first start under a shared root without the sticky bit",
         [&](const QString& root) {
           folder(root + "/open", 0, 0777);
           return root + "/open";
         },
         [](const QString& root) { return (root + "/open").toStdString() + ": a folder others may write to (mode 0777)"; }},
        {"a sticky shared root with our own folder and file: fine",
         [&](const QString& root) {
           folder(root + "/shared", 0, 01777);
           folder(root + "/shared/Brandel", 0, 0700);
           file(root + "/shared/Brandel/Tessik.conf", 0, 0600);
           return root + "/shared";
         },
         {}},
        {"our folder as a link to another folder of ours: fine",
         [&](const QString& root) {
           folder(root + "/dotfiles", 0, 0700);
           file(root + "/dotfiles/Tessik.conf", 0, 0600);
           folder(root + "/config", 0, 0700);
           QFile::link(root + "/dotfiles", root + "/config/Brandel");
           return root + "/config";
         },
         {}},
    };
    for (const auto& c : cases) {
      QTemporaryDir place;
      const QString root = place.path();
      const QString config = c.Make(root);
      const QString path = config + "/Brandel/Tessik.conf";
      const bool existed = QFileInfo::exists(path);
      const QByteArray bytesBefore = ReadAll(path);
      const mode_t modeBefore = ModeOf(path);
      qt::QtBackend backend(config);
      TApplication application(backend);
      tessik::ProbeSettings settings;
      const std::string outcome = StartWith(application, settings);
      const std::string wanted = c.Message ? "Failed to get data for 'Ftimeout'\n" + c.Message(root) : "started";
      qInfo("%s: %s; the file %s, mode %04o before, %04o after", c.Name, outcome.c_str(),
            existed ? "there" : "absent", modeBefore, ModeOf(path));
      QCOMPARE(outcome, wanted);
      if (!c.Message) QCOMPARE(settings, tessik::DefaultProbeSettings());
      application.DestroyForms();
      tessik::OptionForm = nullptr;
      QCOMPARE(QFileInfo::exists(path), existed);
      QCOMPARE(ReadAll(path), bytesBefore);
      QCOMPARE(ModeOf(path), modeBefore);
    }
  }

  // A save never leaves the file writable by group or others, whatever mode it had; its read
  // bits stay. And each save is one replacement of the file: the first start's, and the dialog's.
  void eachSaveIsOneReplacementThatNoOneElseMayWrite() {
    struct Case {
      std::optional<mode_t> Before;  // none: the first start makes it
      mode_t After;
    };
    const Case cases[] = {{std::nullopt, 0600}, {0666, 0644}, {0622, 0600}, {0640, 0640}, {0600, 0600}, {04766, 0744}};
    for (const auto& c : cases) {
      folder_ = std::make_unique<QTemporaryDir>();
      QDir().mkpath(folder_->path() + "/Brandel");
      if (c.Before) {
        WriteAll(File(), FirstStartFile());
        Chmod(File(), *c.Before);
      }
      Replacements replaced(folder_->path() + "/Brandel");
      qt::QtBackend backend(folder_->path());
      TApplication application(backend);
      tessik::ProbeSettings settings;
      QCOMPARE(StartWith(application, settings), std::string("started"));
      QCOMPARE(replaced.Count(), c.Before ? 0 : 1);
      application.BeginRun();
      settings.Timeout = 4500;
      settings.PacketCount = 7;
      tessik::OptionForm->Edit1->SetText("4500");
      tessik::OptionForm->Edit4->SetText("7");
      tessik::OptionForm->Button5Click(nullptr);  // "保存设置"
      QCOMPARE(replaced.Count(), c.Before ? 1 : 2);
      application.DestroyForms();
      tessik::OptionForm = nullptr;
      qInfo("mode %04o before a save, %04o after", c.Before ? *c.Before : 0, ModeOf(File()));
      QCOMPARE(ModeOf(File()), c.After);
      QCOMPARE(ReadAll(File()), FirstStartFile().replace("Ftimeout=4000", "Ftimeout=4500").replace("sent=4", "sent=7"));
    }
  }

  // Two programs making their first start at the same moment, twenty times: both start, on the
  // defaults, and the file holds all seven values.
  void twoFirstStartsAtOnceBothStart() {
    for (int round = 0; round < 20; ++round) {
      QTemporaryDir place;
      QProcess first, second;
      for (QProcess* process : {&first, &second}) {
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(), {"--first-start", place.path()});
      }
      for (QProcess* process : {&first, &second}) {
        QVERIFY(process->waitForFinished(30000));
        const QByteArray said = process->readAll();
        QVERIFY2(process->exitCode() == 0, qPrintable(QString("round %1: %2").arg(round).arg(QString::fromUtf8(said))));
      }
      QCOMPARE(ReadAll(place.path() + "/Brandel/Tessik.conf"), FirstStartFile());
      QCOMPARE(QDir(place.path() + "/Brandel").entryList(QDir::Files), QStringList{"Tessik.conf"});
    }
  }

  // Of a name given twice the last counts, as for QSettings, and a save leaves it once.
  void ofANameGivenTwiceTheLastCountsAsForQSettings() {
    const QByteArray files[] = {
        "[General]\nFtimeout=1\ninterval=5\nFtimeout=2\n",
        "[General]\nFtimeout=1\n[Other]\nFtimeout=9\n[General]\nFtimeout=3\n",
        "[General]\nFtimeout = 1\nFtimeout=2\nFtimeout=4\n",
    };
    for (const auto& contents : files) {
      WriteAll(File(), contents);
      const int qtReads = QSettings(File(), QSettings::IniFormat).value("Ftimeout").toInt();
      TRegistry registry(*backend_);
      QVERIFY(registry.OpenKey(kKey, false));
      QCOMPARE(ReadOutcome(registry, "Ftimeout"), std::to_string(qtReads));
      registry.WriteInteger("Ftimeout", 7);
      const QByteArray saved = ReadAll(File());
      QCOMPARE(saved.count("Ftimeout"), contents.count("[Other]") ? 2 : 1);
      QCOMPARE(QSettings(File(), QSettings::IniFormat).value("Ftimeout").toInt(), 7);
    }
  }

  // A save killed between its temporary file and the rename leaves that file: the next start
  // removes ours once they are a minute old, and nothing else.
  void leftoversOfAKilledSaveAreRemovedAtTheNextStart() {
    const QString folder = folder_->path() + "/Brandel";
    WriteAll(File(), FirstStartFile());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
      SettingsFilePeer peer(folder_->path());
      if (!peer.OpenKey(kKey, false)) ::_exit(2);
      peer.BeforeReplace = [] { ::kill(::getpid(), SIGKILL); };
      peer.SetDword("Ftimeout", 1);
      ::_exit(3);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    QStringList left = QDir(folder).entryList({"Tessik.conf.*"}, QDir::Files);
    QCOMPARE(left.size(), 1);
    const QString killed = left[0];
    const auto age = [&](const QString& name, int seconds) {
      const timeval then[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
      QVERIFY(::lutimes(QFile::encodeName(folder + "/" + name).constData(), then) == 0);
    };
    age(killed, 120);
    WriteAll(folder + "/Tessik.conf.Young1", "x");       // another instance's save, maybe in progress
    WriteAll(folder + "/Tessik.conf.Other1", "x");       // another user's
    Own(folder + "/Tessik.conf.Other1", kOtherUser);
    WriteAll(folder + "/Tessik.conf.bak", "x");          // not our pattern
    WriteAll(folder + "/Tessik.conf.Long123", "x");      // not our pattern
    QDir().mkpath(folder + "/Tessik.conf.Fold12");         // not a file
    QFile::link(File(), folder + "/Tessik.conf.Link12");  // not a file
    for (const char* name : {"Tessik.conf.Other1", "Tessik.conf.bak", "Tessik.conf.Long123", "Tessik.conf.Fold12",
                             "Tessik.conf.Link12"})
      age(name, 120);
    TRegistry registry(*backend_);
    QVERIFY(registry.OpenKey(kKey, false));
    QCOMPARE(ReadOutcome(registry, "Ftimeout"), std::string("4000"));
    left = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    QCOMPARE(left, (QStringList{"Tessik.conf", "Tessik.conf.Fold12", "Tessik.conf.Link12", "Tessik.conf.Long123",
                                "Tessik.conf.Other1", "Tessik.conf.Young1", "Tessik.conf.bak"}));
    QCOMPARE(ReadAll(File()), FirstStartFile());
  }

  // A folder that lets no file be made in it refuses a save: the message names the folder.
  void aReadOnlyFolderIsNamedWhenASaveFails() {
    const QString folder = folder_->path() + "/Brandel";
    WriteAll(File(), FirstStartFile());
    Chmod(File(), 0600);
    Chmod(folder, 0500);
    application_->BeginRun();  // a save from the dialog, once the program runs
    {
      const WithoutOverride asTheProgram;
      TRegistry registry(*backend_);
      QVERIFY(registry.OpenKey(kKey, false));
      try {
        registry.WriteTogether([&] {
          registry.WriteInteger("Ftimeout", 1);
          registry.WriteInteger("interval", 2);
        });
        QFAIL("a save into a read-only folder raised nothing");
      } catch (const ERegistryException& error) {
        qInfo("%s", error.what());
        QCOMPARE(std::string(error.what()), "Failed to set data for 'Ftimeout'\n" + folder.toStdString() + ": Permission denied");
      }
    }
    Chmod(folder, 0700);
    QCOMPARE(ReadAll(File()), FirstStartFile());
    QCOMPARE(ModeOf(File()), mode_t{0600});
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Tessik.conf"});
  }
};

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-start") == 0) return FirstStartProcess(argc, argv);
  QApplication application(argc, argv);
  SettingsFileTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "SettingsFileTest.moc"
