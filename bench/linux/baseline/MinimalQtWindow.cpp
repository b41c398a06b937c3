// The start-up benchmark's baseline: a minimal Qt 6 program with the main window's widgets
// and a tray icon, written as anyone would with Qt alone. The same sizes and texts, the same
// faces (the CJK Song face the program picks for "宋体", the desktop's sans for the rest),
// a tray icon with its menu and a probe timer not yet started; nothing of ours.

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QFont song(QStringLiteral("AR PL UMing CN"), 9);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Ovra网络测试器"));
  window.setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                        Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint);
  window.setFixedSize(377, 161);

  QPlainTextEdit log(&window);
  log.setGeometry(0, 0, 377, 133);
  log.setFont(song);
  log.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log.setReadOnly(false);

  QFrame links(&window);  // the About view's panel, folded away
  links.setGeometry(0, 131, 377, 0);
  QLabel web(QStringLiteral("网站 http://example.invalid"), &links);
  QLabel mail(QStringLiteral("电子信箱:   someone@example.invalid"), &links);
  web.setFont(song);
  mail.setFont(song);

  QFrame bar(&window);
  bar.setGeometry(0, 131, 377, 30);
  QComboBox target(&bar);
  target.setEditable(true);
  target.setGeometry(0, 5, 110, 20);
  target.setFont(song);
  target.setEditText(QStringLiteral("127.0.0.1"));
  const char* captions[] = {"测试", "信息", "清屏", "设置", "关于", "退出"};
  QPushButton* buttons[6];
  for (int i = 0; i < 6; ++i) {
    buttons[i] = new QPushButton(QString::fromUtf8(captions[i]), &bar);
    buttons[i]->setGeometry(115 + 44 * i, 4, 40, 21);
    if (i > 0) buttons[i]->setFont(song);
  }

  QPixmap picture(16, 16);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setBrush(Qt::darkGreen);
    painter.drawEllipse(1, 1, 14, 14);
  }
  QMenu menu;
  menu.addAction(QStringLiteral("关于"));
  menu.addSeparator();
  menu.addAction(QStringLiteral("显示"));
  menu.addAction(QStringLiteral("设置"));
  menu.addSeparator();
  QObject::connect(menu.addAction(QStringLiteral("退出")), &QAction::triggered, &application, &QApplication::quit);
  QSystemTrayIcon tray{QIcon(picture)};
  tray.setToolTip(QStringLiteral("Ovra网络测试器"));
  tray.setContextMenu(&menu);
  tray.show();

  QTimer probeTimer;
  probeTimer.setTimerType(Qt::PreciseTimer);

  window.show();
  return application.exec();
}
