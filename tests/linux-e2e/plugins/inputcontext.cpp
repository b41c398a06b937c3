// The intruder as a inputcontext plugin with the key "tessikintruder".
#include <QObject>

#include "Intruder.h"

class InputcontextIntruder : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPlatformInputContextFactoryInterface.5.1" FILE "keys.json")
};

TESSIK_INTRUDER_LOADED()

#include "inputcontext.moc"
