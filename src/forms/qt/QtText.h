#pragma once
// Texts between the form layer (UTF-8, CR LF line breaks) and Qt (QString, LF).

#include <QString>
#include <string>

namespace forms::qt {

inline QString ToQt(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQt(const QString& text) { return text.toStdString(); }

// A memo's or a box's text: CR LF is one line break, as is a lone CR or LF.
inline QString ToQtLines(const std::string& text) {
  QString converted = ToQt(text);
  converted.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  converted.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return converted;
}

inline std::string FromQtLines(QString text) {
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQt(text);
}

}  // namespace forms::qt
