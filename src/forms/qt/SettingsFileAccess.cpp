#include "forms/qt/SettingsFileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace forms::qt {

namespace {

std::string Reason(int error) { return std::strerror(error); }

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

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

// Folders from the root down, each made if missing; the one that cannot be made names itself.
std::optional<std::string> MakeFolders(const QString& folder) {
  const QByteArray path = Native(folder);
  for (qsizetype at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const QByteArray part = path.left(at);
    if (::mkdir(part.constData(), 0777) == 0) continue;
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
  const Resolved file = Resolve(path);
  const auto refuse = [&](const std::string& reason) {
    read.What = SettingsFileRead::Outcome::Refused;
    read.Reason = reason;
    return read;
  };
  if (file.Refusal) return refuse(*file.Refusal);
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
  const Resolved file = Resolve(path);
  if (file.Refusal) return DescribeFailure(path, *file.Refusal);
  const QString folder = file.File.left(file.File.lastIndexOf(QLatin1Char('/')));
  if (!file.Exists) {
    if (auto failed = MakeFolders(folder)) return *failed;
  } else if (::faccessat(AT_FDCWD, Native(file.File).constData(), W_OK, AT_EACCESS) != 0) {
    // A file its owner made read-only stays as it is, though the folder would let it be replaced.
    return DescribeFailure(file.File, Reason(errno));
  }

  QByteArray temporary = Native(file.File) + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return DescribeFailure(file.File, Reason(errno));
  const auto fail = [&](int error, bool open) {
    if (open) ::close(fd);
    ::unlink(temporary.constData());
    return DescribeFailure(file.File, Reason(error));
  };
  // The old file's permissions carry over; a new one is the user's alone.
  if (file.Exists && ::fchmod(fd, file.Info.st_mode & 07777) != 0) return fail(errno, true);
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) return fail(errno, true);
  if (::close(fd) != 0) return fail(errno, false);
  if (beforeReplace) beforeReplace();
  if (::rename(temporary.constData(), Native(file.File).constData()) != 0) return fail(errno, false);
  // The rename itself reaches the disk with the folder; the file is whole either way.
  const int dir = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace forms::qt
