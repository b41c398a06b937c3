// The intruder as a platform plugin with the key "tessikintruder".
#include <QObject>

#include "Intruder.h"

class PlatformIntruder : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "keys.json")
};

TESSIK_INTRUDER_LOADED()

#include "platform.moc"
