// The CPU benchmark's baseline: what a minimal Linux program does to probe on its event loop.
// One ICMP datagram socket, a precise timer; at each tick one echo request (when the last one
// was answered), its reply read from a socket notifier. Nothing of ours is linked in.
// Built a second time as MinimalEchoGui (TESSIK_BASELINE_GUI): the same on a widget
// application's event loop, with a window shown and hidden again and a tray icon whose
// tooltip follows the count, which tells Qt's own share of the program's cost from ours.
// Built a third time as ShownEchoGui (TESSIK_BASELINE_SHOWN): what the job needs with the
// window shown, as a user watches it: the main window's widgets (the log, the editable combo
// box, six buttons, in the CJK Song face the program picks for "宋体"), the log holding
// <lines> reply lines at the start, and per reply one line appended (appendPlainText) and
// the tray tooltip set.
//
//   MinimalEcho <probes> <interval ms> <payload bytes>
//   ShownEchoGui <probes> <interval ms> <payload bytes> <lines>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#if defined(TESSIK_BASELINE_GUI) || defined(TESSIK_BASELINE_SHOWN)
#include <QApplication>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>
#endif
#ifdef TESSIK_BASELINE_SHOWN
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#endif
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
#ifdef TESSIK_BASELINE_SHOWN
  constexpr int kArguments = 5;
  QApplication application(argc, argv);
  const QFont song(QStringLiteral("AR PL UMing CN"), 9);
  QWidget window;
  window.setWindowTitle(QStringLiteral("minimal shown"));
  window.setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
  window.setFixedSize(377, 161);
  QPlainTextEdit log(&window);
  log.setGeometry(0, 0, 377, 133);
  log.setFont(song);
  QPalette red = log.palette();
  red.setColor(QPalette::Text, Qt::red);
  log.setPalette(red);
  log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log.setUndoRedoEnabled(false);
  QComboBox target(&window);
  target.setEditable(true);
  target.setGeometry(0, 136, 110, 20);
  target.setFont(song);
  target.setEditText(QStringLiteral("127.0.0.1"));
  const char* captions[] = {"测试", "信息", "清屏", "设置", "关于", "退出"};
  for (int i = 0; i < 6; ++i) {
    auto* button = new QPushButton(QString::fromUtf8(captions[i]), &window);
    button->setGeometry(115 + 44 * i, 135, 40, 21);
    if (i > 0) button->setFont(song);
  }
  const QString replyLine = QString::fromUtf8("返回字节=30字节 消耗时间=0毫秒 TTL=64");
  if (argc == kArguments) {
    QString lines;
    for (int i = std::atoi(argv[4]); i > 0; --i) lines += replyLine + QLatin1Char('\n');
    log.setPlainText(lines);
  }
  window.show();
  // At the end, as a log is watched: each appended line then scrolls the view by one line.
  log.moveCursor(QTextCursor::End);
  log.ensureCursorVisible();
  QPixmap picture(16, 16);
  picture.fill(Qt::darkGreen);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.show();
#elif defined(TESSIK_BASELINE_GUI)
  constexpr int kArguments = 4;
  QApplication application(argc, argv);
  QWidget window;
  window.resize(377, 161);
  window.show();
  window.hide();
  QPixmap picture(16, 16);
  picture.fill(Qt::darkGreen);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.show();
#else
  constexpr int kArguments = 4;
  QCoreApplication application(argc, argv);
#endif
  if (argc != kArguments) {
    std::fprintf(stderr, "usage: %s <probes> <interval ms> <payload bytes>\n", argv[0]);
    return 2;
  }
  const int probes = std::atoi(argv[1]);
  const int interval = std::atoi(argv[2]);
  const auto size = static_cast<std::size_t>(std::atoi(argv[3]));

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    std::perror("socket");
    return 1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  int sent = 0;
  int answered = 0;
  bool waiting = false;
  std::vector<unsigned char> packet(8 + size, 0x41);
  // Type 8 (echo request), code 0; the kernel fills in the identifier and the checksum.
  std::fill(packet.begin(), packet.begin() + 8, 0);
  packet[0] = 8;
  std::vector<unsigned char> reply(65536);

  QSocketNotifier notifier(fd, QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    while (::recv(fd, reply.data(), reply.size(), MSG_DONTWAIT) > 0) {
      waiting = false;
      ++answered;
#if defined(TESSIK_BASELINE_GUI) || defined(TESSIK_BASELINE_SHOWN)
      tray.setToolTip(QStringLiteral("received %1").arg(answered));
#endif
#ifdef TESSIK_BASELINE_SHOWN
      log.appendPlainText(replyLine);
#endif
    }
  });
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (sent == probes) {
      application.quit();
      return;
    }
    if (waiting) return;
    packet[6] = static_cast<unsigned char>(sent >> 8);
    packet[7] = static_cast<unsigned char>(sent);
    waiting = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0;
    ++sent;
  });
  timer.start(interval);
  const int code = application.exec();
  std::printf("sent=%d answered=%d\n", sent, answered);
  ::close(fd);
  return code;
}
