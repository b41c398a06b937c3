#include "forms/qt/SettingsFileAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace forms::qt {

namespace {

std::string Reason(int error) { return std::strerror(error); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// What refused, and why.
struct Refusal {
  QString Subject;
  std::string Reason;
};

bool OwnOrRoots(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The way from the root to `path`, one component at a time (lstat: a link is seen as the link):
// each belongs to the user or root, and each folder that holds the next is writable by no one
// else, unless it is sticky and the next belongs to the user or root (nobody else may then
// rename or remove it). A folder a link leads to must be the user's or root's as well; where it
// lies is checked by the walk of the resolved path. What does not exist yet ends the walk.
std::optional<Refusal> CheckWay(const QByteArray& path) {
  if (!path.startsWith('/')) return Refusal{QFile::decodeName(path), "not an absolute path"};
  struct stat holder{};
  if (::stat("/", &holder) != 0) return Refusal{QStringLiteral("/"), Reason(errno)};
  if (!OwnOrRoots(holder.st_uid))
    return Refusal{QStringLiteral("/"), "a folder of another user (uid " + std::to_string(holder.st_uid) + ")"};
  QByteArray holderPath = "/";
  for (qsizetype at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const QByteArray prefix = path.left(at);
    const qsizetype start = prefix.lastIndexOf('/') + 1;
    if (start == prefix.size()) continue;  // "//"
    const bool last = at == path.size();
    // Even for what is still to be made: another user could put their own in its place.
    if ((holder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (holder.st_mode & S_ISVTX) == 0)
      return Refusal{QFile::decodeName(holderPath), "a folder others may write to (mode " + Octal(holder.st_mode) + ")"};
    struct stat own{};
    if (::lstat(prefix.constData(), &own) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return Refusal{QFile::decodeName(prefix), Reason(errno)};
    }
    if (!OwnOrRoots(own.st_uid)) {
      const char* what = S_ISDIR(own.st_mode) ? "a folder" : S_ISLNK(own.st_mode) ? "a symbolic link" : "a file";
      return Refusal{QFile::decodeName(prefix),
                     std::string(what) + " of another user (uid " + std::to_string(own.st_uid) + ")"};
    }
    if (last) return std::nullopt;
    struct stat next{};
    if (::stat(prefix.constData(), &next) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return Refusal{QFile::decodeName(prefix), Reason(errno)};
    }
    if (S_ISLNK(own.st_mode) && !OwnOrRoots(next.st_uid))
      return Refusal{QFile::decodeName(prefix),
                     "a symbolic link to a folder of another user (uid " + std::to_string(next.st_uid) + ")"};
    holder = next;
    holderPath = prefix;
  }
  return std::nullopt;
}

// The way to `path` as written, and the way to where its links lead.
std::optional<Refusal> CheckFolders(const QString& path) {
  const QByteArray native = Native(path);
  if (auto refused = CheckWay(native)) return refused;
  // The deepest folder that exists, resolved: the way through the links' targets.
  QByteArray folder = native.left(native.lastIndexOf('/'));
  char resolved[PATH_MAX];
  while (!folder.isEmpty() && ::realpath(folder.constData(), resolved) == nullptr) {
    if (errno != ENOENT) return Refusal{QFile::decodeName(folder), Reason(errno)};
    folder = folder.left(folder.lastIndexOf('/'));
  }
  if (folder.isEmpty() || folder == QByteArray(resolved)) return std::nullopt;
  return CheckWay(QByteArray(resolved));
}

// The file a read or a save goes to: `path` itself, or the target of a link of the user's own.
struct Resolved {
  QString File;
  bool Exists = false;
  struct stat Info{};
  std::optional<std::string> Refusal;
};

std::optional<std::string> NotRegular(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return std::nullopt;
  if (S_ISDIR(info.st_mode)) return Reason(EISDIR);
  if (S_ISFIFO(info.st_mode)) return std::string("not a regular file (a FIFO)");
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return std::string("not a regular file (a device)");
  return std::string("not a regular file");
}

Resolved Resolve(const QString& path) {
  Resolved found;
  found.File = path;
  struct stat link{};
  if (::lstat(Native(path).constData(), &link) != 0) {
    if (errno != ENOENT) found.Refusal = Reason(errno);
    return found;
  }
  found.Exists = true;
  found.Info = link;
  if (!S_ISLNK(link.st_mode)) {
    found.Refusal = NotRegular(link);
    return found;
  }
  // Someone else's link could point the program at any file it may write.
  if (link.st_uid != ::geteuid()) {
    found.Refusal = std::string("a symbolic link owned by another user");
    return found;
  }
  char target[PATH_MAX];
  if (::realpath(Native(path).constData(), target) == nullptr) {
    found.Refusal = "a symbolic link to nothing (" + Reason(errno) + ")";
    return found;
  }
  found.File = QFile::decodeName(target);
  if (::lstat(target, &found.Info) != 0) {
    found.Refusal = Reason(errno);
  } else if (found.Info.st_uid != ::geteuid()) {
    found.Refusal = "a symbolic link to a file of another user (" + std::string(target) + ")";
  } else {
    found.Refusal = NotRegular(found.Info);
  }
  return found;
}

std::optional<std::string> NotSettingsText(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (utf8.hasError()) return std::string("not a settings file (not UTF-8 text)");
  for (const QChar c : text)
    if (c.unicode() < 0x20 && c != u'\n' && c != u'\r' && c != u'\t')
      return std::string("not a settings file (binary data)");
  return std::nullopt;
}

// Folders from the root down, each made if missing (the user's alone, as the base directory
// rules ask); the one that cannot be made names itself.
std::optional<std::string> MakeFolders(const QString& folder) {
  const QByteArray path = Native(folder);
  for (qsizetype at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const QByteArray part = path.left(at);
    if (::mkdir(part.constData(), 0700) == 0) continue;
    const int error = errno;
    struct stat info{};
    if (::stat(part.constData(), &info) != 0) return DescribeFailure(QFile::decodeName(part), Reason(error));
    if (!S_ISDIR(info.st_mode)) return DescribeFailure(QFile::decodeName(part), Reason(ENOTDIR));
  }
  return std::nullopt;
}

bool WriteAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

std::string DescribeFailure(const QString& path, const std::string& reason) {
  return path.toStdString() + ": " + reason;
}

SettingsFileRead ReadSettingsFile(const QString& path) {
  SettingsFileRead read;
  read.Subject = path;
  const auto refuse = [&](const std::string& reason) {
    read.What = SettingsFileRead::Outcome::Refused;
    read.Reason = reason;
    return read;
  };
  if (const auto refused = CheckFolders(path)) {
    read.Subject = refused->Subject;
    return refuse(refused->Reason);
  }
  const Resolved file = Resolve(path);
  if (file.Refusal) return refuse(*file.Refusal);
  if (file.File != path) {
    if (const auto refused = CheckFolders(file.File)) {
      read.Subject = refused->Subject;
      return refuse(refused->Reason);
    }
  }
  if (!file.Exists) return read;
  // Without blocking: what was checked as a regular file may have been swapped for a FIFO.
  const int fd = ::open(Native(file.File).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return read;
    return refuse(Reason(errno));
  }
  struct stat info{};
  const bool statted = ::fstat(fd, &info) == 0;
  const int statError = errno;
  std::optional<std::string> refusal = statted ? NotRegular(info) : Reason(statError);
  // A link's target swapped meanwhile for someone else's file (another instance's save
  // replaces the file under its name at any time: a new file of ours is fine).
  if (!refusal && file.File != path && info.st_uid != ::geteuid())
    refusal = std::string("a symbolic link to a file of another user");
  if (!refusal) {
    // One byte beyond the limit tells a file that is too long.
    read.Bytes.resize(kSettingsFileLimit + 1);
    qsizetype got = 0;
    while (got < read.Bytes.size()) {
      const ssize_t n = ::read(fd, read.Bytes.data() + got, static_cast<std::size_t>(read.Bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        refusal = Reason(errno);
        break;
      }
      if (n == 0) break;
      got += n;
    }
    read.Bytes.resize(got);
  }
  ::close(fd);
  if (refusal) return refuse(*refusal);
  std::optional<std::string> damage;
  if (read.Bytes.size() > kSettingsFileLimit)
    damage = "not a settings file (larger than " + std::to_string(kSettingsFileLimit / 1024) + " KiB)";
  else
    damage = NotSettingsText(read.Bytes);
  if (damage) {
    read.What = SettingsFileRead::Outcome::Damaged;
    read.Reason = *damage;
    read.Bytes.clear();
    return read;
  }
  read.What = SettingsFileRead::Outcome::Read;
  return read;
}

std::string ReplaceSettingsFile(const QString& path, const QByteArray& bytes,
                                const std::function<void()>& beforeReplace) {
  if (const auto refused = CheckFolders(path)) return DescribeFailure(refused->Subject, refused->Reason);
  const Resolved file = Resolve(path);
  if (file.Refusal) return DescribeFailure(path, *file.Refusal);
  if (file.File != path)
    if (const auto refused = CheckFolders(file.File)) return DescribeFailure(refused->Subject, refused->Reason);
  const QString folder = file.File.left(file.File.lastIndexOf(QLatin1Char('/')));
  if (!file.Exists) {
    if (auto failed = MakeFolders(folder)) return *failed;
  } else if (::faccessat(AT_FDCWD, Native(file.File).constData(), W_OK, AT_EACCESS) != 0) {
    // A file its owner made read-only stays as it is, though the folder would let it be replaced.
    return DescribeFailure(file.File, Reason(errno));
  }

  QByteArray temporary = Native(file.File) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  // Making an entry is the folder's to allow: it names itself.
  if (fd < 0) return DescribeFailure(folder, Reason(errno));
  const auto fail = [&](int error, bool open, const QString& subject) {
    if (open) ::close(fd);
    ::unlink(temporary.constData());
    return DescribeFailure(subject, Reason(error));
  };
  // The old file's read bits carry over, but no one else may write it; a new one is the
  // user's alone.
  if (file.Exists && ::fchmod(fd, file.Info.st_mode & 0755) != 0) return fail(errno, true, file.File);
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) return fail(errno, true, file.File);
  if (::close(fd) != 0) return fail(errno, false, file.File);
  if (beforeReplace) beforeReplace();
  if (::rename(temporary.constData(), Native(file.File).constData()) != 0) return fail(errno, false, folder);
  // The rename itself reaches the disk with the folder; the file is whole either way.
  const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

void RemoveLeftoverTemporaries(const QString& path) {
  const QByteArray native = Native(path);
  const qsizetype slash = native.lastIndexOf('/');
  const QByteArray folder = slash > 0 ? native.left(slash) : QByteArray("/");
  const QByteArray prefix = native.mid(slash + 1) + ".";
  DIR* listing = ::opendir(folder.constData());
  if (listing == nullptr) return;
  const int at = ::dirfd(listing);
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix)) continue;
    bool pattern = true;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
      const char c = name[i];
      pattern = pattern && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    }
    struct stat info{};
    if (!pattern || ::fstatat(at, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || now - info.st_mtime < 60) continue;
    ::unlinkat(at, name.constData(), 0);
  }
  ::closedir(listing);
}

}  // namespace forms::qt
