/*
 * Lets the first start of a program claim a session bus name and lets a later start ask the holder
 * to show itself. TakeName decides the role: after First, OnShowRequest hands the endpoint its
 * callback; after Other, AskToShow calls Show on the holder. The bus name doubles as the interface
 * name, so both sides must be built with the same string.
 */
#include "forms/qt/SessionInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTimer>

namespace forms::qt {

namespace {

const QString kPath = QStringLiteral("/");
const QString kShow = QStringLiteral("Show");
// Long enough for a program busy with a probe that waits for its reply.
constexpr int kAnswerWithinMs = 15000;

}  // namespace

// The object another start calls: one method, Show, answered at once; the showing itself runs
// after, on the event loop, outside the bus's dispatch.
class SessionInstance::Endpoint final : public QDBusVirtualObject {
 public:
  explicit Endpoint(QString interface) : interface_(std::move(interface)) {}

  void OnShow(std::function<void()> show) { show_ = std::move(show); }

  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"%1\"><method name=\"Show\"/></interface>").arg(interface_);
  }

  // False leaves the message unhandled, and Qt answers the caller with an error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage || message.interface() != interface_ ||
        message.member() != kShow)
      return false;
    // Replied to before the showing starts, so the caller's blocking wait does not last as long as
    // the callback.
    connection.send(message.createReply());
    // The endpoint is the timer's context: destroying it cancels a pending show.
    if (show_) QTimer::singleShot(0, this, [this] {
        if (show_) show_();
      });
    return true;
  }

 private:
  QString interface_;
  std::function<void()> show_;
};

SessionInstance::SessionInstance(QString busName) : busName_(std::move(busName)) {}

SessionInstance::~SessionInstance() {
  // Without the name there is nothing to undo, as TakeName has already withdrawn its object.
  if (!registered_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  bus.unregisterObject(kPath);
  if (QDBusConnectionInterface* names = bus.interface()) names->unregisterService(busName_);
}

SessionInstance::Claim SessionInstance::TakeName() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  QDBusConnectionInterface* names = bus.isConnected() ? bus.interface() : nullptr;
  if (!names) return Claim::NoBus;
  // The object first: a request that comes the moment the name is ours finds it.
  endpoint_ = std::make_unique<Endpoint>(busName_);
  if (!bus.registerVirtualObject(kPath, endpoint_.get(), QDBusConnection::SingleNode)) {
    endpoint_.reset();
    return Claim::NoBus;
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = names->registerService(
      busName_, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    registered_ = true;
    return Claim::First;
  }
  // Withdrawn from the bus before the endpoint is destroyed.
  bus.unregisterObject(kPath);
  endpoint_.reset();
  // A valid reply without ownership means another holder; an invalid one means the bus call itself
  // failed.
  return reply.isValid() ? Claim::Other : Claim::NoBus;
}

bool SessionInstance::AskToShow(QString& why) {
  const QDBusMessage call = QDBusMessage::createMethodCall(busName_, kPath, busName_, kShow);
  const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, kAnswerWithinMs);
  if (answer.type() == QDBusMessage::ReplyMessage) return true;
  // An error without text still gives its name as the reason.
  why = answer.errorMessage().isEmpty() ? answer.errorName() : answer.errorMessage();
  return false;
}

void SessionInstance::OnShowRequest(std::function<void()> show) {
  // Dropped when there is no endpoint, so a callback set before TakeName is lost.
  if (endpoint_) endpoint_->OnShow(std::move(show));
}

}  // namespace forms::qt
