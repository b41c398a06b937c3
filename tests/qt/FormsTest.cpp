// The Qt backend in process, on the offscreen platform: what each widget shows against what
// its component and design hold, input reaching the handlers, the memo's appending, the
// window system's requests and the tray icon's presses reaching the message map, and the
// boxes. Run again with QT_SCALE_FACTOR=1.5 and TESSIK_EXPECT_SCALE=1.5 for a 144-DPI screen.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <functional>
#include <memory>

#include "StandInServices.h"
#include "forms/Application.h"
#include "forms/Form.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtPeers.h"
#include "forms/qt/QtShell.h"
#include "forms/qt/QtText.h"
#include "main/MainDesign.h"
#include "main/MainForm.h"
#include "option/OptionForm.h"
#include "option/SettingsTable.h"
#include "util/linux/BuildVersionInfo.h"
#include "version.h"

using namespace forms;
using forms::qt::QtBackend;
using forms::qt::QtControlPeer;
using forms::qt::QtFormPeer;

namespace {

QWidget* WidgetOf(const TControl& control) { return dynamic_cast<QtControlPeer&>(control.Peer()).Widget(); }
QWidget* WindowOf(const TForm& form) { return dynamic_cast<QtFormPeer&>(form.Peer()).Window(); }

// A form that records what reaches its message map.
class RecordingForm final : public TForm {
 public:
  explicit RecordingForm(const FormDesign& design) : TForm(design) {}
  void Dispatch(TMessage& message) override {
    if (message.Msg == WindowCommandMessage) Commands.push_back(CommandOf(message));
    TForm::Dispatch(message);
  }
  std::vector<WindowCommand> Commands;
};

// The tab stops a design gives, in order: the controls of one parent by their tab orders, a
// group box or panel standing for its own controls' stops at its place.
std::vector<std::string> DesignTabStops(const FormDesign& design, const std::string& parent = "") {
  std::vector<const ControlDesign*> children;
  for (const auto& control : design.Controls)
    if (control.Parent == parent && control.TabOrder >= 0) children.push_back(&control);
  std::stable_sort(children.begin(), children.end(),
                   [](const ControlDesign* a, const ControlDesign* b) { return a->TabOrder < b->TabOrder; });
  std::vector<std::string> stops;
  for (const auto* control : children) {
    if (control->Kind == ControlKind::GroupBox || control->Kind == ControlKind::Panel) {
      for (auto& inner : DesignTabStops(design, control->Name)) stops.push_back(std::move(inner));
    } else {
      stops.push_back(control->Name);
    }
  }
  return stops;
}

// The caption of the design's label level with `edit` on its left, nearest to it.
QString LabelBeside(const FormDesign& design, const std::string& edit) {
  const ControlDesign* field = nullptr;
  for (const auto& control : design.Controls)
    if (control.Name == edit) field = &control;
  if (!field) return {};
  const ControlDesign* nearest = nullptr;
  for (const auto& label : design.Controls) {
    if (label.Kind != ControlKind::Label || label.Parent != field->Parent) continue;
    const int middle = label.Bounds.Top + label.Bounds.Height / 2;
    const bool level = middle >= field->Bounds.Top && middle < field->Bounds.Top + field->Bounds.Height;
    const int right = label.Bounds.Left + label.Bounds.Width;
    if (level && right <= field->Bounds.Left && (!nearest || right > nearest->Bounds.Left + nearest->Bounds.Width))
      nearest = &label;
  }
  return nearest ? QString::fromStdString(nearest->Caption) : QString();
}

// Answers the next box or dialog that opens: `act` runs on it once it is shown.
void WhenShown(const std::function<bool(QWidget*)>& act) {
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible() && act(widget)) {
        poll->deleteLater();
        poll->stop();
        return;
      }
    }
  });
  poll->start(20);
}

std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const auto& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

double ExpectedScale() {
  const QByteArray scale = qgetenv("TESSIK_EXPECT_SCALE");
  return scale.isEmpty() ? 1.0 : scale.toDouble();
}

// What the desktop's URL handlers are given, by scheme.
class UrlRecorder final : public QObject {
  Q_OBJECT

 public:
  QStringList Opened;

 public Q_SLOTS:
  void Open(const QUrl& url) { Opened << url.toString(); }
};

}  // namespace

class FormsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir settings_;
  std::unique_ptr<QtBackend> backend_;
  std::unique_ptr<TApplication> application_;

 private Q_SLOTS:
  void init() {
    backend_ = std::make_unique<QtBackend>(settings_.path());
    application_ = std::make_unique<TApplication>(*backend_);
    application_->SetTitle(tessik::kTitle);
  }
  void cleanup() {
    application_.reset();
    backend_.reset();
  }

  // Every control of both designs: the widget shows the design's text, bounds, font and
  // colour; then what is set on the component reaches the widget.
  void peersShowTheirComponents() {
    for (const FormDesign* design : {&tessik::MainFormDesign(), &tessik::OptionFormDesign()}) {
      TForm form(*design);
      QCOMPARE(WindowOf(form)->windowTitle(), qt::ToQt(design->Caption));
      QCOMPARE(WindowOf(form)->size(), QSize(design->ClientWidth, design->ClientHeight));
      for (const auto& control : form.Controls()) {
        const QByteArray name = QByteArray::fromStdString(control->Name());
        QWidget* widget = WidgetOf(*control);
        QVERIFY2(widget, name);
        QCOMPARE(widget->objectName(), qt::ToQt(control->Name()));
        QCOMPARE(control->Text(), control->Design().Caption);
        // Docked controls are where Realign put them; auto-sized labels keep left and top only.
        const TRect& bounds = control->Bounds();
        if (control->Design().Kind == ControlKind::Label) {
          QCOMPARE(widget->pos(), QPoint(bounds.Left, bounds.Top));
          QVERIFY2(widget->width() > 0 && widget->height() >= control->Font().PixelHeight(), name);
        } else {
          QCOMPARE(widget->geometry(), QRect(bounds.Left, bounds.Top, bounds.Width, bounds.Height));
        }
        const TFont& font = control->Font();
        QCOMPARE(widget->font().family(), qt::FaceFor(font.Name));
        QCOMPARE(widget->font().pixelSize(), font.PixelHeight());
        QCOMPARE(widget->font().underline(), (font.Style & fsUnderline) != 0);
        if (const auto color = qt::ToQColor(font.Color)) {
          const auto role = control->Design().Kind == ControlKind::Button ? QPalette::ButtonText
                            : control->Design().Kind == ControlKind::Label ? QPalette::WindowText
                                                                            : QPalette::Text;
          QCOMPARE(widget->palette().color(QPalette::Active, role), *color);
        }
        QVERIFY2(widget->isEnabled(), name);
        QCOMPARE(widget->cursor().shape() == Qt::PointingHandCursor,
                 control->Design().CursorKind == Cursor::HandPoint);
      }
    }

    TForm main(tessik::MainFormDesign());
    auto* label = main.Control<TLabel>("Label1");
    TFont lit = label->Font();
    lit.Color = clBlue;
    lit.Style |= fsUnderline;
    label->SetFont(lit);
    QCOMPARE(WidgetOf(*label)->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(WidgetOf(*label)->font().underline());

    auto* ping = main.Control<TButton>("ButtonPing");
    ping->SetText("停止");
    QCOMPARE(static_cast<QPushButton*>(WidgetOf(*ping))->text(), QStringLiteral("停止"));
    ping->SetEnabled(false);
    QVERIFY(!WidgetOf(*ping)->isEnabled());

    auto* target = main.Control<TComboBox>("ComboBox1");
    auto* box = static_cast<QComboBox*>(WidgetOf(*target));
    target->SetText("example.test");
    target->AddItem("127.0.0.1");
    target->AddItem("example.test");
    QCOMPARE(box->count(), 2);
    QCOMPARE(box->itemText(0), QStringLiteral("127.0.0.1"));
    // Adding the first item leaves the box's text as it was.
    QCOMPARE(box->currentText(), QStringLiteral("example.test"));
    QCOMPARE(target->Text(), std::string("example.test"));

    TForm dialog(tessik::OptionFormDesign());
    auto* edit = dialog.Control<TEdit>("Edit1");
    QCOMPARE(static_cast<QLineEdit*>(WidgetOf(*edit))->maxLength(), 5);
    QCOMPARE(static_cast<QGroupBox*>(WidgetOf(*dialog.Control<TGroupBox>("GroupBox1")))->title(),
             QStringLiteral("参数设置"));
    // Children of the group box sit in its area.
    QCOMPARE(WidgetOf(*edit)->parentWidget(), WidgetOf(*dialog.Control<TGroupBox>("GroupBox1")));
  }

  // The limit of 5 holds for typing only: a stored value is shown whole and may be shortened,
  // never lengthened, and what is typed or pasted stops at 5 characters.
  void editLimitHoldsForTypingOnly() {
    TForm dialog(tessik::OptionFormDesign());
    auto* edit = dialog.Control<TEdit>("Edit1");
    auto* line = static_cast<QLineEdit*>(WidgetOf(*edit));
    edit->SetText("4294967295");
    QCOMPARE(edit->Text(), std::string("4294967295"));
    line->end(false);
    QTest::keyClicks(line, "7");
    QCOMPARE(edit->Text(), std::string("4294967295"));
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, "7");
    QCOMPARE(edit->Text(), std::string("429496729"));
    line->setCursorPosition(2);
    QTest::keyClick(line, Qt::Key_Delete);
    QCOMPARE(line->cursorPosition(), 2);
    QTest::keyClicks(line, "7");
    QCOMPARE(edit->Text(), std::string("42496729"));
    line->selectAll();
    QTest::keyClicks(line, "1234567");
    QCOMPARE(edit->Text(), std::string("12345"));
    edit->SetText("30");
    line->end(false);
    line->insert(QStringLiteral("98765432"));  // a paste
    QCOMPARE(edit->Text(), std::string("30987"));
  }

  // The designs' pixels are Qt's device-independent pixels: on the screen they are scaled by
  // its ratio, 1.5 at 144 DPI, controls and window alike.
  void boundsFollowTheScreen() {
    const double scale = ExpectedScale();
    TForm form(tessik::MainFormDesign());
    form.Show();
    QWidget* window = WindowOf(form);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->devicePixelRatioF(), scale);
    const auto device = [scale](int pixels) { return static_cast<int>(std::lround(pixels * scale)); };
    QCOMPARE(window->grab().size(), QSize(device(377), device(161)));
    for (const char* name : {"Memo1", "ComboBox1", "ButtonPing", "ButtonExit", "Panel2"}) {
      QWidget* widget = WidgetOf(*form.FindControl(name));
      const QSize grabbed = widget->grab().size();
      QVERIFY2(std::abs(grabbed.width() - device(widget->width())) <= 1 &&
                   std::abs(grabbed.height() - device(widget->height())) <= 1,
               name);
      const QPoint at = widget->mapTo(window, QPoint(0, 0));
      const TRect& bounds = form.FindControl(name)->Bounds();
      const TRect& parent = form.FindControl(name)->Parent() ? form.FindControl(name)->Parent()->Bounds() : TRect{};
      QCOMPARE(at, QPoint(parent.Left + bounds.Left, parent.Top + bounds.Top));
    }
    // The About view's height change, in the same pixels.
    form.SetClientHeight(161 + 47);
    QCOMPARE(window->grab().size(), QSize(device(377), device(208)));
  }

  void clicksAndEnterReachTheHandlers() {
    TForm main(tessik::MainFormDesign());
    main.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(main)));
    std::vector<std::string> events;
    auto* ping = main.Control<TButton>("ButtonPing");
    ping->OnClick = [&](TObject*) { events.push_back("ping"); };
    auto* target = main.Control<TComboBox>("ComboBox1");
    target->OnKeyDown = [&](TObject*, unsigned short& key) { events.push_back("key " + std::to_string(key)); };
    auto* label = main.Control<TLabel>("Label1");
    label->OnClick = [&](TObject*) { events.push_back("label"); };
    label->OnMouseMove = [&](TObject*, int, int) { events.push_back("over label"); };
    auto* panel = main.Control<TPanel>("Panel1");
    panel->OnMouseMove = [&](TObject*, int, int) { events.push_back("over panel"); };

    QTest::mouseClick(WidgetOf(*ping), Qt::LeftButton);
    auto* box = static_cast<QComboBox*>(WidgetOf(*target));
    auto* field = box->lineEdit();
    field->setFocus();
    // Keys go where the window system sends them: to the focus widget, which is the box (its
    // field's focus proxy), not the field.
    QCOMPARE(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Return);
    QTest::keyClick(box, Qt::Key_A);
    // The key goes on to the box's field after its handler.
    QCOMPARE(field->text(), QStringLiteral("127.0.0.1a"));

    // The link panel open, as the About view makes it.
    panel->SetHeight(45);
    QTest::mouseMove(WidgetOf(*label), QPoint(3, 3));
    QTest::mouseMove(WidgetOf(*panel), QPoint(2, 40));
    QTest::mouseClick(WidgetOf(*label), Qt::LeftButton);
    QCOMPARE(QString::fromStdString(Joined(events)), QStringLiteral("ping,key 13,key 65,over label,over panel,label"));

    // Disabled: the button, then the whole form (under a modal dialog) take no clicks.
    events.clear();
    ping->SetEnabled(false);
    QTest::mouseClick(WidgetOf(*ping), Qt::LeftButton);
    ping->SetEnabled(true);
    main.SetEnabled(false);
    QTest::mouseClick(WidgetOf(*ping), Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(events.empty());
    // ... and the controls do not look disabled meanwhile.
    QVERIFY(WidgetOf(*ping)->isEnabled());
    main.SetEnabled(true);
    QTest::mouseClick(WidgetOf(*ping), Qt::LeftButton);
    QCOMPARE(events, std::vector<std::string>{"ping"});

    // Enter in an edit clicks the default button; on a focused button, that button.
    TForm dialog(tessik::OptionFormDesign());
    dialog.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(dialog)));
    events.clear();
    dialog.Control<TButton>("Button1")->OnClick = [&](TObject*) { events.push_back("ok"); };
    dialog.Control<TButton>("Button2")->OnClick = [&](TObject*) { events.push_back("cancel"); };
    QTest::keyClick(WidgetOf(*dialog.Control<TEdit>("Edit1")), Qt::Key_Return);
    WidgetOf(*dialog.Control<TButton>("Button2"))->setFocus();
    QTest::keyClick(WidgetOf(*dialog.Control<TButton>("Button2")), Qt::Key_Return);
    QTest::keyClick(WidgetOf(*dialog.Control<TEdit>("Edit1")), Qt::Key_Escape);
    QCOMPARE(events, (std::vector<std::string>{"ok", "cancel"}));
  }

  // What a screen reader reads: buttons by their captions, edits by the labels beside them.
  void screenReadersReadButtonsByCaptionAndEditsByTheirLabels() {
    TForm dialog(tessik::OptionFormDesign());
    dialog.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(dialog)));
    const auto name = [&](const char* control) {
      return QAccessible::queryAccessibleInterface(WidgetOf(*dialog.FindControl(control)))->text(QAccessible::Name);
    };
    QCOMPARE(name("Button4"), QStringLiteral("字体设置"));
    // Each setting's edit by the label on its row of the design.
    for (const auto& value : tessik::kProbeSettingValues) {
      QVERIFY(!LabelBeside(dialog.Design(), value.EditName).isEmpty());
      QCOMPARE(name(value.EditName), LabelBeside(dialog.Design(), value.EditName));
    }
    // Edit2 holds the interval and sits beside "发送间隔量=", whatever the order of the design.
    QCOMPARE(name("Edit2"), QStringLiteral("发送间隔量="));
  }

  // Tab stops follow the designs' tab orders, the group box's edits at the box's place.
  void tabOrderFollowsTheDesign() {
    TForm dialog(tessik::OptionFormDesign());
    dialog.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(dialog)));
    std::vector<std::string> order;
    QWidget* first = WidgetOf(*dialog.FindControl("Button1"));
    QWidget* at = first;
    do {
      auto* control = dynamic_cast<QtFormPeer&>(dialog.Peer()).Find(at);
      if (control && control->Widget() == at && at->focusPolicy() != Qt::NoFocus)
        order.push_back(control->Control().Name());
      at = at->nextInFocusChain();
    } while (at != first && order.size() < 20);
    const std::vector<std::string> stops = DesignTabStops(dialog.Design());
    QCOMPARE(QString::fromStdString(Joined(order)), QString::fromStdString(Joined(stops)));
    // The settings' edits, in the settings' order, one after the other.
    std::vector<std::string> edits;
    for (const auto& value : tessik::kProbeSettingValues) edits.push_back(value.EditName);
    const auto from = std::find(stops.begin(), stops.end(), edits.front());
    QVERIFY(from != stops.end() && stops.end() - from >= static_cast<std::ptrdiff_t>(edits.size()));
    QCOMPARE(std::vector<std::string>(from, from + static_cast<std::ptrdiff_t>(edits.size())), edits);
    QCOMPARE(order.front(), std::string("Button1"));  // the default button first
  }

  // Whatever the memo held, a line is appended by the same rule as the headless memo's, at
  // the end and without the text before it being touched.
  void memoAppendsAndClears() {
    struct Case {
      const char* Before;
      std::vector<std::string> Lines;
    };
    const Case cases[] = {
        {"", {"a", "b"}},
        {"typed", {"x"}},
        {"typed\r\n", {"x"}},
        {"", {"\r\n", "\t\t        Ovra网络测试器", "\r\n[目标主机IP地址：127.0.0.1]\r\n"}},
    };
    TForm main(tessik::MainFormDesign());
    auto* memo = main.Control<TMemo>("Memo1");
    QTextDocument* document = static_cast<QPlainTextEdit*>(WidgetOf(*memo))->document();
    for (const auto& c : cases) {
      memo->SetText(c.Before);
      std::string expected = c.Before;
      for (const auto& line : c.Lines) {
        const int length = document->characterCount();
        QSignalSpy changes(document, &QTextDocument::contentsChange);
        memo->AddLine(line);
        AppendLine(expected, line);
        QCOMPARE(memo->Text(), expected);
        // One insertion at the old end, nothing removed.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes[0][0].toInt(), length - 1);
        QCOMPARE(changes[0][1].toInt(), 0);
      }
    }
    memo->Clear();
    QCOMPARE(memo->Text(), std::string());
    QVERIFY(!document->isUndoAvailable());
  }

  // On a shown log that follows its end, an appended line scrolls the view and paints the
  // new line, not the whole view (the button bar laid over the log's lower edge must not make
  // Qt repaint all of it), and the view stays at the end.
  void memoAppendPaintsTheNewLineOnly() {
    struct PaintedArea final : QObject {
      long Pixels = 0;
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
          for (const QRect& r : static_cast<QPaintEvent*>(event)->region()) Pixels += r.width() * r.height();
        return false;
      }
    };
    TForm main(tessik::MainFormDesign());
    auto* memo = main.Control<TMemo>("Memo1");
    std::string text;
    for (int i = 0; i < 200; ++i) text += "返回字节=30字节 消耗时间=0毫秒 TTL=64\r\n";
    memo->SetText(text);
    main.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(main)));
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(*memo));
    memo->AddLine("返回字节=30字节 消耗时间=0毫秒 TTL=64");  // to the end, where the view then stays
    QCoreApplication::processEvents();
    PaintedArea painted;
    edit->viewport()->installEventFilter(&painted);
    const long whole = long{edit->viewport()->width()} * edit->viewport()->height();
    for (int i = 0; i < 10; ++i) {
      memo->AddLine("返回字节=30字节 消耗时间=0毫秒 TTL=64");
      QCoreApplication::processEvents();
    }
    QVERIFY2(painted.Pixels > 0 && painted.Pixels < whole * 10 / 2,
             qPrintable(QStringLiteral("%1 pixels painted for 10 lines, the view has %2").arg(painted.Pixels).arg(whole)));
    QCOMPARE(edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum());
    QVERIFY(edit->textCursor().atEnd());
  }

  // The window system's close, minimise and restore requests reach the message map as the
  // system commands; the program's own minimise and restore are not reported back.
  void windowRequestsAreWindowCommands() {
    RecordingForm form(tessik::MainFormDesign());
    form.Show();
    QWidget* window = WindowOf(form);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->setWindowState(Qt::WindowMinimized);  // as the title bar's button does
    QVERIFY(form.Minimized());
    QVERIFY(form.Visible());
    window->setWindowState(Qt::WindowNoState);  // as the taskbar does
    QVERIFY(!form.Minimized());
    TMessage minimise = CommandMessage(WindowCommand::Minimize);
    form.DoDispatch(minimise);
    QVERIFY(form.Minimized());
    application_->Restore();
    QVERIFY(!form.Minimized());
    QCOMPARE(form.Commands,
             (std::vector<WindowCommand>{WindowCommand::Minimize, WindowCommand::Restore, WindowCommand::Minimize}));
    // A close request: the close command, whose default handling closes the form (here: hides
    // it, since it is not the application's main form).
    window->close();
    QCOMPARE(form.Commands.back(), WindowCommand::Close);
    QVERIFY(!form.Visible());
  }

  // The real main window on the Qt shell: close hides it to the tray, the icon's left press
  // brings it back and its right press opens the tray menu; a new tray host gets the icon again.
  void closeHidesToTheTrayAndTheIconBringsTheWindowBack() {
    qt::QtShell shell(*backend_);
    tessik::standin::MissingEchoService echo;
    tessik::standin::StandInResolver resolver;
    tessik::posix::BuildVersionInfo versions("/proc/self/exe");
    tessik::Platform platform{echo, resolver, shell, versions};
    // The forms go before the services they use, however the test ends.
    struct EndForms {
      TApplication& Application;
      ~EndForms() {
        Application.DestroyForms();
        tessik::MainForm = nullptr;
      }
    } endForms{*application_};
    QStringList warnings;
    WhenShown([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) return false;
      // Owned by no window, so the other windows go on meanwhile.
      warnings << box->windowTitle() + "|" + box->text() + "|" + (box->parentWidget() ? "owned" : "unowned");
      box->buttons().front()->click();
      return true;
    });
    tessik::TMainForm* main = application_->CreateForm(tessik::MainForm, platform);
    QCOMPARE(warnings, QStringList{"错误|找不到 ICMP回显服务，无法发送回显请求！|unowned"});
    // No tray host here: the icon waits for one, made by none that could fix its kind.
    QVERIFY(!shell.Icon());

    application_->BeginRun();  // as the message loop's start: start-up over, the main window shown
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(*main)));
    main->AppendLog("shown");
    // This platform has no tray host: closing minimises to the taskbar, said once in the log.
    QVERIFY(!shell.TrayHostPresent());
    WindowOf(*main)->close();
    QTRY_VERIFY(main->Minimized());
    QVERIFY(main->Visible());
    std::string logged = "shown\r\n";
    AppendLine(logged, tessik::kNoTrayMinimized);
    QCOMPARE(main->Memo1->Text(), logged);
    // A second start of the program, as the session's one program hears it: the window back.
    shell.ShowRequested();
    QTRY_VERIFY(!main->Minimized());

    // An XEmbed tray appears: the icon is made for it, and close now hides to it.
    shell.HostsSeen({false, true});
    QVERIFY(shell.Icon() && shell.Icon()->isVisible());
    QCOMPARE(shell.Icon()->toolTip(), QStringLiteral("Ovra网络测试器"));
    QVERIFY(shell.TrayHostPresent());
    QVERIFY2(!shell.Item(), "an XEmbed tray alone: no item, the menu stays the window's");
    WindowOf(*main)->close();
    QTRY_VERIFY(!main->Visible());
    main->AppendLog("hidden");
    shell.ShowRequested();
    QTRY_VERIFY(main->Visible() && !main->Minimized());
    QCOMPARE(main->Memo1->Text(), logged);
    // Hidden, then the tray goes: the icon with it, the window back, minimised.
    WindowOf(*main)->close();
    QTRY_VERIFY(!main->Visible());
    shell.HostsSeen({false, false});
    QVERIFY(!shell.Icon());
    QVERIFY(!shell.TrayHostPresent());
    QTRY_VERIFY(main->Visible() && main->Minimized());
    shell.Activate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!main->Minimized());
    // A watcher: our own item for it, Qt's icon none; registered only once the watcher lists
    // the item (here no watcher answers).
    shell.HostsSeen({true, false});
    QVERIFY(shell.Item() && !shell.Icon());
    QVERIFY(shell.Item()->HasMenu());
    QCOMPARE(shell.Item()->ToolTip(), QStringLiteral("Ovra网络测试器"));
    QVERIFY(!shell.TrayHostPresent());
    // An XEmbed tray beside the watcher: still the item alone.
    shell.HostsSeen({true, true});
    QVERIFY(shell.Item() && !shell.Icon());
    // The watcher goes, the XEmbed tray stays: Qt's icon again, with the picture the program
    // last gave it.
    shell.HostsSeen({false, true});
    QVERIFY(!shell.Item());
    QVERIFY(shell.Icon() && shell.Icon()->isVisible());
    QVERIFY(shell.TrayHostPresent());

    WindowOf(*main)->setWindowState(Qt::WindowMinimized);
    QVERIFY(main->IsMinimized);
    shell.Activate(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!main->Minimized());
    QVERIFY(!main->IsMinimized);

    // The right press: the tray menu at the pointer, its items as designed.
    QStringList captions;
    WhenShown([&](QWidget* widget) {
      auto* menu = qobject_cast<QMenu*>(widget);
      if (!menu) return false;
      for (QAction* action : menu->actions()) captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
      menu->close();
      return true;
    });
    shell.Activate(QSystemTrayIcon::Context);
    QTRY_COMPARE(captions, (QStringList{"关于", "-", "显示", "设置", "-", "退出"}));

    // Nothing can be sent with the echo service missing: each run says so in the log.
    main->ButtonPing->DoClick();
    AppendLine(logged, tessik::EchoMissingLogLine(echo.Start()));
    QCOMPARE(main->Memo1->Text(), logged);

    // The About view's version, from the build's number, and its links to the desktop.
    main->ButtonAboutClick(main->ButtonAbout);
    QVERIFY(main->Memo1->Text().find(std::string("版本： ") + TESSIK_FILEVERSION_TEXT + "\r\n") != std::string::npos);
    UrlRecorder urls;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &urls, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &urls, "Open");
    main->Label1->DoClick();
    main->Label2->DoClick();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(urls.Opened, (QStringList{"http://tessik.example", "mailto:ovra@tessik.example"}));

    // Deleted, the icon is gone and no host brings it back; added again, it is there.
    shell.NotifyIcon(TrayAction::Delete, tessik::TrayRecord);
    QVERIFY(!shell.Icon());
    QVERIFY(!shell.TrayHostPresent());
    shell.HostsSeen({false, false});
    shell.HostsSeen({false, true});
    QVERIFY(!shell.Icon());
    shell.NotifyIcon(TrayAction::Add, tessik::TrayRecord);
    QVERIFY(shell.Icon() && shell.Icon()->isVisible());
    QCOMPARE(tessik::TrayRecord.IconName, std::string(tessik::TRAYICON_TESSIK));

    application_->DestroyForms();
    QVERIFY(!shell.Icon());
  }

  // The tray icon follows the pictures and tooltips of every modification, in every order,
  // though a modification with the picture it already shows does not set that picture again;
  // modifications while no host runs are what the icon shows once one comes.
  void trayIconFollowsEachModification() {
    qt::QtShell shell(*backend_);
    forms::TrayRecord record{0, 1, TrayUsesMessage | TrayUsesIcon | TrayUsesTip, 0x465, tessik::TRAYICON_TESSIK, "idle"};
    QVERIFY(!shell.NotifyIcon(TrayAction::Add, record));
    record.IconName = tessik::TRAYICON_CONNECT;
    record.Tip = "0";
    QVERIFY(shell.NotifyIcon(TrayAction::Modify, record));
    shell.HostsSeen({false, true});
    QVERIFY(shell.Icon());
    QCOMPARE(shell.Icon()->icon().cacheKey(), backend_->Icon(tessik::TRAYICON_CONNECT).cacheKey());
    QCOMPARE(shell.Icon()->toolTip(), QStringLiteral("0"));
    const struct {
      const char* Icon;
      const char* Tip;
    } steps[] = {{tessik::TRAYICON_CONNECT, "1"}, {tessik::TRAYICON_CONNECT, "2"}, {tessik::TRAYICON_DISCONNECT, "3"},
                 {tessik::TRAYICON_CONNECT, "4"}, {tessik::TRAYICON_TESSIK, "idle"}};
    for (const auto& step : steps) {
      record.IconName = step.Icon;
      record.Tip = step.Tip;
      QVERIFY(shell.NotifyIcon(TrayAction::Modify, record));
      QCOMPARE(shell.Icon()->icon().cacheKey(), backend_->Icon(step.Icon).cacheKey());
      QCOMPARE(shell.Icon()->toolTip(), QString::fromUtf8(step.Tip));
    }
    // Deleted and added again with another picture: that one, not the one shown before.
    QVERIFY(shell.NotifyIcon(TrayAction::Delete, record));
    record.IconName = tessik::TRAYICON_DISCONNECT;
    QVERIFY(shell.NotifyIcon(TrayAction::Add, record));
    QCOMPARE(shell.Icon()->icon().cacheKey(), backend_->Icon(tessik::TRAYICON_DISCONNECT).cacheKey());
    record.IconName = tessik::TRAYICON_TESSIK;
    QVERIFY(shell.NotifyIcon(TrayAction::Modify, record));
    QCOMPARE(shell.Icon()->icon().cacheKey(), backend_->Icon(tessik::TRAYICON_TESSIK).cacheKey());
  }

  // Boxes: the caption, the icon, one button "确定"; owned boxes keep their owner from input.
  void boxesHaveTheirCaptionIconAndOneButtonAndHoldTheirOwner() {
    TForm owner(tessik::OptionFormDesign());
    owner.Show();
    QVERIFY(QTest::qWaitForWindowExposed(WindowOf(owner)));
    struct Case {
      MessageBoxKind Kind;
      bool Owned;
      QMessageBox::Icon Icon;
      bool OnTop;
    };
    for (const Case& c : {Case{MessageBoxKind::Error, true, QMessageBox::Critical, false},
                          Case{MessageBoxKind::Warning, false, QMessageBox::Warning, false},
                          Case{MessageBoxKind::UrgentWarning, false, QMessageBox::Warning, true}}) {
      bool onTop = false;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      QString text;
      QStringList buttons;
      QWidget* parent = nullptr;
      Qt::WindowModality modality = Qt::ApplicationModal;
      WhenShown([&](QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box) return false;
        icon = box->icon();
        text = box->windowTitle() + "|" + box->text();
        for (auto* button : box->buttons()) buttons << button->text();
        parent = box->parentWidget();
        modality = box->windowModality();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        QTest::keyClick(box, Qt::Key_Escape);  // one button: Escape answers it too
        return true;
      });
      QCOMPARE(backend_->MessageBox("第一行\r\n第二行", "错误", c.Kind, c.Owned ? &owner.Peer() : nullptr), IDOK);
      QCOMPARE(text, QStringLiteral("错误|第一行\n第二行"));
      QCOMPARE(icon, c.Icon);
      QCOMPARE(buttons, QStringList{"确定"});
      QCOMPARE(parent, c.Owned ? WindowOf(owner) : nullptr);
      QCOMPARE(modality, c.Owned ? Qt::WindowModal : Qt::NonModal);
      QCOMPARE(onTop, c.OnTop);
    }
    // The error box of an exception raised in a handler: the title as caption.
    QString text;
    WhenShown([&](QWidget* widget) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (!box) return false;
      text = box->windowTitle() + "|" + box->text();
      box->buttons().front()->click();
      return true;
    });
    application_->Invoke([] { throw EConvertError("'abc' is not a valid integer value"); });
    QCOMPARE(text, QStringLiteral("Ovra网络测试器|'abc' is not a valid integer value."));
  }

  void fontDialogChoosesFaceSizeStyleAndColour() {
    TFont font = tessik::LogFont();
    WhenShown([&](QWidget* widget) {
      if (widget->windowTitle() != QStringLiteral("字体")) return false;
      auto* colours = widget->findChild<QComboBox*>(QStringLiteral("fontColor"));
      if (!colours) return false;
      colours->setCurrentIndex(colours->findText(QStringLiteral("蓝色")));
      auto* dialog = static_cast<QDialog*>(widget);
      QFont chosen(qt::FaceFor("宋体"));
      chosen.setPointSize(12);
      chosen.setUnderline(true);
      static_cast<QFontDialog*>(dialog)->setCurrentFont(chosen);
      dialog->accept();
      return true;
    });
    QVERIFY(backend_->ChooseFont(font, nullptr));
    QCOMPARE(font.Size, 12);
    QCOMPARE(font.Color, clBlue);
    QCOMPARE(font.Style, unsigned{fsUnderline});
    QCOMPARE(font.Charset, GB2312_CHARSET);
    QCOMPARE(qt::ToQt(font.Name), qt::FaceFor("宋体"));

    TFont kept = tessik::LogFont();
    WhenShown([&](QWidget* widget) {
      if (widget->windowTitle() != QStringLiteral("字体")) return false;
      static_cast<QDialog*>(widget)->reject();
      return true;
    });
    QVERIFY(!backend_->ChooseFont(kept, nullptr));
    QCOMPARE(kept, tessik::LogFont());
  }

  // "宋体" stands for a face that has the interface's glyphs, so its texts show no boxes.
  void songFaceHasTheInterfacesGlyphs() {
    const QString face = qt::FaceFor("宋体");
    QVERIFY2(QFontDatabase::hasFamily(face), qPrintable(face));
    const QFontMetrics metrics(QFont(face, 9));
    for (const QString& text : {QStringLiteral("Ovra网络测试器设置"), QStringLiteral("超时参数值=毫秒个/次字节"),
                               QStringLiteral("测试信息清屏关于退出显示版本作者电子信箱网站")})
      for (const char32_t c : text.toUcs4()) QVERIFY2(metrics.inFontUcs4(c), qPrintable(text));
    const QString sans = qt::FaceFor("MS Sans Serif");
    QCOMPARE(sans, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    // The sans face's Chinese comes from an installed CJK face (this machine has fonts-arphic-uming).
    const QStringList substitutes = QFont::substitutes(sans);
    QVERIFY2(!substitutes.isEmpty() && QFontDatabase::hasFamily(substitutes.front()), qPrintable(substitutes.join(',')));
    QVERIFY2(substitutes.contains(QStringLiteral("AR PL UMing CN"), Qt::CaseInsensitive), qPrintable(substitutes.join(",")));
    QCOMPARE(qt::FaceFor("Courier New"), QStringLiteral("Courier New"));  // a face the user chose
  }

  void timersTickAndStop() {
    TTimer timer("Timer1", *backend_);
    int ticks = 0;
    timer.OnTimer = [&](TObject*) { ++ticks; };
    timer.SetInterval(20);
    timer.SetEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 5000);
    timer.SetEnabled(false);
    const int stopped = ticks;
    QTest::qWait(100);
    QCOMPARE(ticks, stopped);
    timer.SetInterval(0);
    timer.SetEnabled(true);
    QTest::qWait(100);
    QCOMPARE(ticks, stopped);
  }
};

QTEST_MAIN(FormsTest)
#include "FormsTest.moc"
