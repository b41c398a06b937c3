#pragma once
// Reading and replacing the settings file safely: only a regular file of a bounded size is
// read, never waiting on a FIFO or a device; a symbolic link is followed only when it and its
// target are the running user's own; a save is whole or not made (every write, the sync, the
// close and the rename checked), and a failure leaves the old file as it was.

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

namespace forms::qt {

// No settings file comes near this; anything larger is not one.
inline constexpr qsizetype kSettingsFileLimit = 64 * 1024;

struct SettingsFileRead {
  enum class Outcome {
    Read,     // Bytes hold the file: UTF-8 text within the limit
    Absent,   // nothing there
    Refused,  // there, but not to be read: Reason says why
    Damaged,  // read, but not settings text: Reason says how
  } What = Outcome::Absent;
  QByteArray Bytes;
  std::string Reason;
};

SettingsFileRead ReadSettingsFile(const QString& path);

// Replaces the file at `path` (through a link of the user's own, its target) with `bytes`;
// `beforeReplace` runs between the synced temporary file and the rename. The folders are made
// as needed. Returns the failure, "<file or folder>: <reason>", or nothing.
std::string ReplaceSettingsFile(const QString& path, const QByteArray& bytes,
                                const std::function<void()>& beforeReplace = {});

// "<path>: <reason>", as the messages name a file.
std::string DescribeFailure(const QString& path, const std::string& reason);

}  // namespace forms::qt
