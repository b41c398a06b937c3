#pragma once
// The registry wrapper's store on Linux: one text file per program in the user's
// configuration folder, the registry path "Software\<maker>\<program>" giving
// <folder>/<maker>/<program>.conf and its values the section [General]:
//
//   [General]
//   Ftimeout=4000
//   interval=1000
//
// The layout QSettings reads and writes, so that Qt's own tools see the same values (of a
// name given twice, the last counts, as for QSettings). Values are unsigned 32-bit decimals;
// names compare without regard to case, as in the registry. A save (the writes between
// BeginWrites and EndWrites, or one write alone) replaces the whole file once (a temporary
// file in the same folder, synced, then a rename), so a crash, a full disk or another instance
// reading or saving at the same moment never sees a file with some of the values missing
// (SettingsFileAccess.h). A key that is created exists in memory until its first save. A
// failure's message names the file or the folder that refused, and the reason.
//
// A first start that cannot write its file (a folder that cannot be made, a full disk), or that
// finds a damaged one, runs on the defaults: the store says so once and keeps the values in
// memory; "保存设置" later tries again, and replaces a damaged file only then. Opening a key
// removes the temporary files a killed save left beside the file.

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "forms/Registry.h"

namespace forms::qt {

// What a stored value's text holds, as the registry's types tell it.
struct StoredValue {
  enum class Kind { Number, NotANumber, OutOfRange } What = Kind::NotANumber;
  std::uint32_t Value = 0;
};
// Decimal digits, with blanks around them and an optional sign, are a number; one below 0 or
// above 4294967295 is out of range; anything else is no number.
StoredValue ParseStoredValue(const QString& text);

class SettingsFilePeer final : public RegistryPeer {
 public:
  // `folder`: the configuration folder; empty for $XDG_CONFIG_HOME, else ~/.config.
  explicit SettingsFilePeer(QString folder = {});

  bool TestKey(const std::string& path) override;
  bool OpenKey(const std::string& path, bool create) override;
  // A value whose text is no number reads as a value of another type ("Invalid data type"),
  // one that does not fit 32 bits as one that does not fit the buffer ("Failed to get data").
  Query QueryValue(const std::string& name) override;
  bool SetDword(const std::string& name, std::int32_t value) override;
  void BeginWrites() override;
  bool EndWrites() override;
  void AbandonWrites() override;
  void CloseKey() override {
    open_.reset();
    staged_.reset();
  }
  std::string FailureDetail() const override { return failure_; }

  // The file and section a registry path names; none for a path without maker and program.
  struct Location {
    QString File;
    QString Section;
  };
  std::optional<Location> Locate(const std::string& path) const;

  // For tests: runs after a save's temporary file is written, before it replaces the file.
  std::function<void()> BeforeReplace;
  // Shows what the store says once at a first start (the backend's warning box).
  std::function<void(const std::string&)> Notice;
  // Whether the program is still starting: writes then are the first start's defaults.
  std::function<bool()> Starting = [] { return true; };

 private:
  struct OpenKeyState {
    Location Where;
    QByteArray Text;       // what was read, or what the store holds in memory
    bool InMemory = false;  // the file could not be written, or was damaged, at the first start
  };
  // One save's values, on what the file held when its first value came.
  struct Staged {
    QByteArray Text;
    std::string FirstName;
  };
  bool Save(OpenKeyState& key, const QByteArray& contents);
  bool Stage(const std::string& name, std::int32_t value);
  void Tell(const std::string& text) const;

  QString folder_;
  std::optional<OpenKeyState> open_;
  bool batching_ = false;
  std::optional<Staged> staged_;
  std::string failure_;
};

// The default configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
QString UserConfigFolder();

}  // namespace forms::qt
