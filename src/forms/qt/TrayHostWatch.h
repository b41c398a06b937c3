#pragma once
// Which tray hosts run on the desktop, told as they come and go and never looked for again:
// the StatusNotifierItem watcher by its name on the session bus (the bus says when its owner
// changes), the XEmbed tray on X11 by the owner of its manager selection (a MANAGER client
// message on the root window announces a new one, the owner window's destruction its end).

#include <QObject>
#include <functional>
#include <memory>

class QDBusServiceWatcher;

namespace forms::qt {

struct TrayHosts {
  bool StatusNotifier = false;  // org.kde.StatusNotifierWatcher has an owner on the session bus
  bool XEmbed = false;          // _NET_SYSTEM_TRAY_S<screen> has an owner (X11 only)
  bool operator==(const TrayHosts&) const = default;
};

class TrayHostWatch {
 public:
  // `changed` runs on the event loop whenever either host comes or goes, with both as they are.
  explicit TrayHostWatch(std::function<void(TrayHosts)> changed);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  TrayHosts Hosts() const { return hosts_; }

 private:
  class XEmbedSelection;
  void Set(TrayHosts hosts);

  std::function<void(TrayHosts)> changed_;
  TrayHosts hosts_;
  QObject context_;  // what is told later goes with the watch
  std::unique_ptr<QDBusServiceWatcher> watcher_;
  std::unique_ptr<XEmbedSelection> xembed_;
};

}  // namespace forms::qt
