// The intruder as a generic plugin with the key "tessikintruder".
#include <QObject>

#include "Intruder.h"

class GenericIntruder : public QObject {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE "keys.json")
};

TESSIK_INTRUDER_LOADED()

#include "generic.moc"
