// The intruder as a theme plugin with the key "tessikintruder".
#include <QObject>

#include "Intruder.h"

class ThemeIntruder : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "keys.json")
};

TESSIK_INTRUDER_LOADED()

#include "theme.moc"
