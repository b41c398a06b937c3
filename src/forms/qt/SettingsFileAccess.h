#pragma once
// Reading and replacing the settings file safely: only a regular file of a bounded size is
// read, never waiting on a FIFO or a device; a symbolic link is followed only when it and its
// target are the running user's own; every folder from the root to the file (and to a link's
// target) belongs to the user or root and is writable by no one else, unless it is a sticky
// folder and what the path takes from it is the user's (or root's); a save is whole or not made
// (every write, the sync, the close and the rename checked), never leaves the file writable by
// group or others, and a failure leaves the old file as it was.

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
  QString Subject;  // what Reason is about: the file, or a folder on its way
};

SettingsFileRead ReadSettingsFile(const QString& path);

// A save's temporary files are named "<file>.XXXXXX". Those beside `path` that belong to the
// user and are older than a minute were left by a save that was killed: removed. Younger ones
// may be another instance's save in progress.
void RemoveLeftoverTemporaries(const QString& path);

// Replaces the file at `path` (through a link of the user's own, its target) with `bytes`;
// `beforeReplace` runs between the synced temporary file and the rename. The folders are made
// as needed. Returns the failure, "<file or folder>: <reason>", or nothing.
std::string ReplaceSettingsFile(const QString& path, const QByteArray& bytes,
                                const std::function<void()>& beforeReplace = {});

// "<path>: <reason>", as the messages name a file.
std::string DescribeFailure(const QString& path, const std::string& reason);

}  // namespace forms::qt
