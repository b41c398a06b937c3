// The Linux edition's main window on the Qt backend, with the stop pressed from inside the
// event loops that can run under a probe: a tray update that waits on the desktop (a nested
// loop, as a blocking call to the tray host would run) and the loop of a message box opened
// during the run. The probe the stop cuts short counts nowhere: every clean run after it has
// its lines, and its summary counts them.

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "forms/Application.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtShell.h"
#include "main/MainDesign.h"
#include "main/MainForm.h"
#include "util/linux/BuildVersionInfo.h"

using namespace forms;
using forms::qt::QtBackend;

namespace {

constexpr int kProbes = 5;

// Echoes that are answered at the event loop's next turn, unless their handle is closed first.
class AnsweringEcho final : public tessik::EchoService {
 public:
  tessik::EchoStartReport Start() override { return {}; }
  void Stop() override {}
  bool Ready() const override { return true; }
  tessik::EchoHandle Open() override {
    auto handle = reinterpret_cast<tessik::EchoHandle>(++last_);
    open_.insert(handle);
    return handle;
  }
  void Close(tessik::EchoHandle handle) override { open_.erase(handle); }
  void Send(tessik::EchoHandle handle, std::uint32_t, std::uint16_t size, std::uint32_t, Completion done) override {
    if (!open_.contains(handle)) ++SentOnClosed;
    QTimer::singleShot(0, qApp, [this, handle, size, done = std::move(done)] {
      if (open_.contains(handle)) done({true, size, 1, 64});
    });
  }

  int SentOnClosed = 0;

 private:
  std::uintptr_t last_ = 0;
  std::set<tessik::EchoHandle> open_;
};

// glibc's address parsing; the host name query fails, so "信息" opens its warning box.
class NamelessResolver final : public tessik::Resolver {
 public:
  std::uint32_t InetAddr(const std::string& text) override { return ::inet_addr(text.c_str()); }
  tessik::HostRecordAddresses HostAddresses(const std::string&) override {
    return std::vector<std::uint32_t>{::inet_addr("127.0.0.1")};
  }
  std::string InetNtoa(std::uint32_t address) override {
    in_addr in{};
    in.s_addr = address;
    return ::inet_ntoa(in);
  }
  std::optional<std::string> GetHostName(std::size_t) override { return std::nullopt; }
  std::optional<tessik::LookupTicket> StartLookup(const std::string&, LookupDone) override { return std::nullopt; }
  void CancelLookup(tessik::LookupTicket) override {}
};

// The Qt shell, whose tray update can be made to wait in a nested event loop, as a blocking
// call to the tray host with the event loop running would.
class WaitingShell final : public Shell {
 public:
  explicit WaitingShell(QtBackend& backend) : shell_(backend) {}
  bool NotifyIcon(TrayAction action, const TrayRecord& record) override {
    const bool done = shell_.NotifyIcon(action, record);
    if (action == TrayAction::Modify && record.IconName == tessik::TRAYICON_CONNECT && WaitAt > 0 && --WaitAt == 0) {
      if (BeforeWait) QTimer::singleShot(0, qApp, BeforeWait);
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return done;
  }
  unsigned TaskbarCreatedMessage() const override { return shell_.TaskbarCreatedMessage(); }
  void Beep(unsigned type) override { shell_.Beep(type); }
  void Execute(const ShellExecuteRequest& request) override { shell_.Execute(request); }

  int WaitAt = 0;                     // the n-th answered probe's tray update waits
  std::function<void()> BeforeWait;  // queued just before that wait

 private:
  qt::QtShell shell_;
};

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace

class NestedStopTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;
  std::unique_ptr<QtBackend> backend_;
  std::unique_ptr<TApplication> application_;
  std::unique_ptr<WaitingShell> shell_;
  AnsweringEcho echo_;
  NamelessResolver resolver_;
  std::unique_ptr<tessik::posix::BuildVersionInfo> versions_;
  std::unique_ptr<tessik::Platform> platform_;
  tessik::TMainForm* main_ = nullptr;

  bool Idle() const { return main_->ButtonPing->Text() == "测试"; }

  // A clean run on an empty log: its lines and a summary that counts them.
  bool CleanRunIsWhole() {
    main_->ButtonClear->DoClick();
    main_->ButtonPing->DoClick();
    if (!QTest::qWaitFor([&] { return Idle(); }, 5000)) return false;
    const std::string log = main_->Memo1->Text();
    const std::string summary = "\r\n数据包：发送=5个 接收=5个 丢失=0个 (成功率=100%)\r\n";
    const bool whole = Count(log, "返回字节=") == kProbes && log.ends_with(summary);
    if (!whole) qWarning("not whole: %zu probe lines", Count(log, "返回字节="));
    return whole;
  }

 private Q_SLOTS:
  void init() {
    backend_ = std::make_unique<QtBackend>(settings_.path());
    application_ = std::make_unique<TApplication>(*backend_);
    application_->SetTitle(tessik::kTitle);
    shell_ = std::make_unique<WaitingShell>(*backend_);
    versions_ = std::make_unique<tessik::posix::BuildVersionInfo>("/proc/self/exe");
    platform_ = std::make_unique<tessik::Platform>(tessik::Platform{echo_, resolver_, *shell_, *versions_});
    main_ = application_->CreateForm(tessik::MainForm, *platform_);
    main_->Settings = {1000, 10, 30, kProbes};
    main_->ComboBox1->SetText("127.0.0.1");
    application_->BeginRun();
  }
  void cleanup() {
    application_->DestroyForms();
    tessik::MainForm = nullptr;
    application_.reset();
    shell_.reset();
    backend_.reset();
  }

  void stopInsideTheTrayUpdate() {
    int whole = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
      shell_->WaitAt = 1 + cycle % 4;
      shell_->BeforeWait = [this] { main_->ButtonPing->DoClick(); };
      main_->ButtonPing->DoClick();
      QVERIFY(QTest::qWaitFor([&] { return Idle(); }, 5000));
      QCOMPARE(shell_->WaitAt, 0);  // the stop came from inside the tray update
      if (CleanRunIsWhole()) ++whole;
    }
    QCOMPARE(whole, 12);
    QCOMPARE(echo_.SentOnClosed, 0);
  }

  void stopWhileABoxOfTheRunIsOpen() {
    int whole = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
      main_->ButtonPing->DoClick();
      // Inside the box's loop the run's ticks go on; the stop comes from there too, after a
      // different number of them each time, and the box is answered once it has.
      QTimer::singleShot(10 + 7 * (cycle % 5), qApp, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* box = qobject_cast<QMessageBox*>(widget);
          if (!box || !box->isVisible()) continue;
          shell_->WaitAt = 1;  // and once inside its tray update as well
          shell_->BeforeWait = [this] { main_->ButtonPing->DoClick(); };
          QTimer::singleShot(30, box, [box] { box->buttons().front()->click(); });
        }
      });
      main_->ButtonInfo->DoClick();
      QVERIFY(QTest::qWaitFor([&] { return Idle(); }, 5000));
      QCOMPARE(shell_->WaitAt, 0);  // the stop came from inside the tray update, inside the box
      if (CleanRunIsWhole()) ++whole;
    }
    QCOMPARE(whole, 12);
    QCOMPARE(echo_.SentOnClosed, 0);
  }
};

QTEST_MAIN(NestedStopTest)
#include "NestedStopTest.moc"
