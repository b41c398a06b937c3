#include "forms/qt/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdlib>
#include <vector>

#include "forms/Exceptions.h"
#include "forms/qt/QtText.h"
#include "forms/qt/SettingsFileAccess.h"

namespace forms::qt {

QString UserConfigFolder() {
  const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  // The base directory specification ignores a relative path there.
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
}

StoredValue ParseStoredValue(const QString& text) {
  const QString value = text.trimmed();
  const bool sign = !value.isEmpty() && (value[0] == QLatin1Char('+') || value[0] == QLatin1Char('-'));
  qsizetype at = sign ? 1 : 0;
  if (at == value.size()) return {};  // empty, or a sign alone
  std::uint64_t number = 0;
  bool tooLarge = false;
  for (; at < value.size(); ++at) {
    const QChar c = value[at];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
    if (tooLarge) continue;
    number = number * 10 + static_cast<std::uint64_t>(c.unicode() - u'0');
    tooLarge = number > 0xFFFFFFFFull;
  }
  const bool negative = value[0] == QLatin1Char('-') && number != 0;
  if (tooLarge || negative) return {StoredValue::Kind::OutOfRange, 0};
  return {StoredValue::Kind::Number, static_cast<std::uint32_t>(number)};
}

namespace {

bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The file's lines, kept as they are except for the one value a write replaces.
class ConfText {
 public:
  explicit ConfText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines_ = text.split(QLatin1Char('\n'));
    if (!lines_.isEmpty() && lines_.back().isEmpty()) lines_.pop_back();
  }

  // Index of the section's header line, or -1.
  qsizetype FindSection(const QString& section) const {
    for (qsizetype i = 0; i < lines_.size(); ++i)
      if (SectionName(lines_[i]) == section.toLower()) return i;
    return -1;
  }
  bool HasSection(const QString& section) const { return FindSection(section) >= 0; }

  // Of a name given more than once (in the section, or in the section given again), the last
  // counts, as QSettings reads it.
  std::optional<QString> Value(const QString& section, const QString& name) const {
    std::optional<QString> found;
    for (const qsizetype i : Lines(section, name)) {
      QString key, value;
      Split(lines_[i], key, value);
      found = value;
    }
    return found;
  }

  void AddSection(const QString& section) {
    if (HasSection(section)) return;
    lines_.append(QLatin1Char('[') + section + QLatin1Char(']'));
  }

  // In place of the value that counts (under the name as stored there), the others of the
  // same name dropped; else after the section's values.
  void Set(const QString& section, const QString& name, const QString& value) {
    AddSection(section);
    const std::vector<qsizetype> found = Lines(section, name);
    if (!found.empty()) {
      QString key, old;
      Split(lines_[found.back()], key, old);
      lines_[found.back()] = key + QLatin1Char('=') + value;
      for (auto it = found.rbegin() + 1; it != found.rend(); ++it) lines_.removeAt(*it);
      return;
    }
    const qsizetype header = FindSection(section);
    qsizetype end = header + 1;
    while (end < lines_.size() && !IsSection(lines_[end])) ++end;
    // After the section's last value, before the blank lines that separate it from the next.
    while (end > header + 1 && lines_[end - 1].trimmed().isEmpty()) --end;
    lines_.insert(end, name + QLatin1Char('=') + value);
  }

  QByteArray Bytes() const { return (lines_.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(); }

 private:
  // The lines that give `name` in every header of `section`, in file order.
  std::vector<qsizetype> Lines(const QString& section, const QString& name) const {
    std::vector<qsizetype> found;
    bool inside = false;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
      if (IsSection(lines_[i])) {
        inside = SectionName(lines_[i]) == section.toLower();
        continue;
      }
      QString key, value;
      if (inside && Split(lines_[i], key, value) && SameName(key, name)) found.push_back(i);
    }
    return found;
  }

  static bool IsSection(const QString& line) {
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
  }
  static QString SectionName(const QString& line) {
    if (!IsSection(line)) return {};
    const QString trimmed = line.trimmed();
    return trimmed.mid(1, trimmed.size() - 2).trimmed().toLower();
  }
  static bool Split(const QString& line, QString& key, QString& value) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'))) return false;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals <= 0) return false;
    key = trimmed.left(equals).trimmed();
    value = trimmed.mid(equals + 1).trimmed();
    return true;
  }

  QStringList lines_;
};

// Said after the file and its reason when the store goes on without its file.
constexpr const char* kRunsOnDefaults = "设置无法保存，程序使用默认设置运行。";
constexpr const char* kDamagedRunsOnDefaults = "设置文件已损坏，程序使用默认设置运行；按\"保存设置\"将替换这个文件。";

}  // namespace

SettingsFilePeer::SettingsFilePeer(QString folder) : folder_(folder.isEmpty() ? UserConfigFolder() : std::move(folder)) {}

std::optional<SettingsFilePeer::Location> SettingsFilePeer::Locate(const std::string& path) const {
  QStringList parts = ToQt(path).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (!parts.isEmpty() && SameName(parts.front(), QStringLiteral("Software"))) parts.pop_front();
  if (parts.size() < 2) return std::nullopt;
  for (const auto& part : parts)
    if (part == QStringLiteral(".") || part == QStringLiteral("..") || part.contains(QLatin1Char('/')))
      return std::nullopt;
  Location where;
  where.File = folder_ + QLatin1Char('/') + parts[0] + QLatin1Char('/') + parts[1] + QStringLiteral(".conf");
  parts.remove(0, 2);
  where.Section = parts.isEmpty() ? QStringLiteral("General") : parts.join(QLatin1Char('/'));
  return where;
}

bool SettingsFilePeer::TestKey(const std::string& path) {
  const auto where = Locate(path);
  if (!where) return false;
  const SettingsFileRead read = ReadSettingsFile(where->File);
  switch (read.What) {
    case SettingsFileRead::Outcome::Read:
      return ConfText(read.Bytes).HasSection(where->Section);
    case SettingsFileRead::Outcome::Refused:
      return true;  // there, but not to be read: opening it says why
    case SettingsFileRead::Outcome::Absent:
    case SettingsFileRead::Outcome::Damaged:
      break;  // a first start: the defaults
  }
  return false;
}

bool SettingsFilePeer::OpenKey(const std::string& path, bool create) {
  open_.reset();
  staged_.reset();
  failure_.clear();
  const auto where = Locate(path);
  if (!where) return false;
  const SettingsFileRead read = ReadSettingsFile(where->File);
  if (read.What == SettingsFileRead::Outcome::Refused) {
    failure_ = DescribeFailure(read.Subject, read.Reason);
    return false;
  }
  RemoveLeftoverTemporaries(where->File);
  OpenKeyState key{*where, read.Bytes, false};
  if (read.What == SettingsFileRead::Outcome::Read && ConfText(read.Bytes).HasSection(where->Section)) {
    // A file that can be read but not written still gives its values; a save says why it fails.
    open_ = std::move(key);
    return true;
  }
  if (!create) return false;
  ConfText text(read.Bytes);
  text.AddSection(where->Section);
  key.Text = text.Bytes();
  if (read.What == SettingsFileRead::Outcome::Damaged) {
    // Never replaced unless the user saves, having been told.
    key.InMemory = true;
    open_ = std::move(key);
    Tell(DescribeFailure(read.Subject, read.Reason) + "\n" + kDamagedRunsOnDefaults);
    return true;
  }
  // The key is made in memory; its first save writes it with its values, all in one.
  open_ = std::move(key);
  return true;
}

RegistryPeer::Query SettingsFilePeer::QueryValue(const std::string& name) {
  Query query;
  if (!open_) return query;
  const auto text = ConfText(open_->Text).Value(open_->Where.Section, ToQt(name));
  if (!text) return query;
  const StoredValue value = ParseStoredValue(*text);
  switch (value.What) {
    case StoredValue::Kind::Number:
      query.Ok = true;
      query.Type = ValueKind::Integer32;
      query.Value = static_cast<std::int32_t>(value.Value);
      break;
    case StoredValue::Kind::NotANumber:
      query.Ok = true;
      query.Type = ValueKind::Text;
      break;
    case StoredValue::Kind::OutOfRange:
      break;
  }
  return query;
}

bool SettingsFilePeer::Stage(const std::string& name, std::int32_t value) {
  if (!open_) return false;
  OpenKeyState& key = *open_;
  if (!staged_) {
    QByteArray base = key.Text;
    if (!key.InMemory) {
      // Read again: another instance may have saved since, and its other values stay.
      const SettingsFileRead read = ReadSettingsFile(key.Where.File);
      if (read.What == SettingsFileRead::Outcome::Refused || read.What == SettingsFileRead::Outcome::Damaged) {
        failure_ = DescribeFailure(read.Subject, read.Reason);
        return false;
      }
      base = read.Bytes;
    }
    staged_ = Staged{base, name};
  }
  ConfText text(staged_->Text);
  text.Set(key.Where.Section, ToQt(name), QString::number(static_cast<std::uint32_t>(value)));
  staged_->Text = text.Bytes();
  return true;
}

bool SettingsFilePeer::SetDword(const std::string& name, std::int32_t value) {
  failure_.clear();
  if (!Stage(name, value)) {
    staged_.reset();
    return false;
  }
  return batching_ || EndWrites();
}

void SettingsFilePeer::BeginWrites() {
  batching_ = true;
  staged_.reset();
  failure_.clear();
}

void SettingsFilePeer::AbandonWrites() {
  batching_ = false;
  staged_.reset();
}

bool SettingsFilePeer::EndWrites() {
  batching_ = false;
  if (!staged_ || !open_) return true;
  const Staged staged = std::move(*staged_);
  staged_.reset();
  OpenKeyState& key = *open_;
  // A damaged file at the first start stays as it is: the values live in memory.
  if (key.InMemory && Starting()) {
    key.Text = staged.Text;
    return true;
  }
  if (Save(key, staged.Text)) return true;
  if (!Starting()) return false;
  // A first start that cannot write: the defaults in memory, said once, by name.
  key.Text = staged.Text;
  key.InMemory = true;
  Tell(FormatMessage("Failed to set data for '%s'", staged.FirstName) + "\n" + failure_ + "\n" + kRunsOnDefaults);
  failure_.clear();
  return true;
}

bool SettingsFilePeer::Save(OpenKeyState& key, const QByteArray& contents) {
  failure_ = ReplaceSettingsFile(key.Where.File, contents, BeforeReplace);
  if (!failure_.empty()) return false;
  key.Text = contents;
  key.InMemory = false;
  return true;
}

void SettingsFilePeer::Tell(const std::string& text) const {
  if (Notice) Notice(text);
}

}  // namespace forms::qt
