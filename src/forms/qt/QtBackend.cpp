#include "forms/qt/QtBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEventLoop>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "forms/Application.h"
#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtPeers.h"
#include "forms/qt/QtText.h"
#include "forms/qt/SettingsFile.h"

namespace forms::qt {

// Holds back the user's input to a disabled form (the main window under the settings
// dialog) without greying it; a press there brings the modal form forward instead.
class QtBackend::InputGate final : public QObject {
 public:
  explicit InputGate(QtBackend& backend) : backend_(backend) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::Shortcut:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    auto* window = dynamic_cast<FormWindow*>(widget->window());
    if (!window || window->Peer().Enabled()) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      for (auto* form : backend_.Forms())
        if (form->Form().Modal()) form->BringToFront();
    }
    return true;
  }

 private:
  QtBackend& backend_;
};

namespace {

class QtTimerPeer final : public TimerPeer {
 public:
  explicit QtTimerPeer(TTimer& timer) : timer_(timer) {
    qtimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&qtimer_, &QTimer::timeout, &qtimer_, [&timer] { timer.DoTimer(); });
  }
  void Changed() override {
    qtimer_.stop();
    const unsigned interval = timer_.Interval();
    if (!timer_.Enabled() || interval == 0) return;
    // The bounds of the Windows timer: at least 10 ms, at most 0x7FFFFFFF ms.
    constexpr unsigned kMinimum = 10;
    const unsigned bounded = std::clamp(interval, kMinimum, static_cast<unsigned>(std::numeric_limits<int>::max()));
    qtimer_.start(static_cast<int>(bounded));
  }

 private:
  TTimer& timer_;
  QTimer qtimer_;
};

class QtMenuPeer final : public MenuPeer {
 public:
  explicit QtMenuPeer(TPopupMenu& menu) : menu_(menu) {}
  void Popup(int x, int y) override {
    // Built at each opening from the component's items, and gone when it closes.
    QMenu popup;
    const auto actions = AddMenuItems(popup, menu_);
    // As on Windows: the chosen item's handler runs before Popup returns.
    QAction* chosen = popup.exec(QPoint(x, y));
    for (const auto& [action, item] : actions)
      if (action == chosen) item->DoClick();
  }

 private:
  TPopupMenu& menu_;
};

QWidget* OwnerWindow(FormPeer* owner) {
  auto* form = dynamic_cast<QtFormPeer*>(owner);
  return form ? form->Window() : nullptr;
}

QMessageBox::Icon BoxIcon(MessageBoxKind kind) {
  return kind == MessageBoxKind::Error ? QMessageBox::Critical : QMessageBox::Warning;
}

// The sixteen colours of the Windows font dialog's colour list, with their names there.
struct NamedColor {
  const char* Name;
  TColor Color;
};
constexpr NamedColor kFontDialogColors[] = {
    {"黑色", 0x000000}, {"褐红色", 0x000080}, {"绿色", 0x008000}, {"橄榄色", 0x008080},
    {"藏青色", 0x800000}, {"紫色", 0x800080}, {"深青色", 0x808000}, {"灰色", 0x808080},
    {"银色", 0xC0C0C0}, {"红色", 0x0000FF}, {"酸橙色", 0x00FF00}, {"黄色", 0x00FFFF},
    {"蓝色", 0xFF0000}, {"紫红色", 0xFF00FF}, {"水绿色", 0xFFFF00}, {"白色", 0xFFFFFF},
};

// Qt's font dialog has no colour: a colour list goes into its effects group, as the Windows
// dialog has one there. A colour not in the list is offered as the first entry.
QComboBox* AddColorChoice(QFontDialog& dialog, TColor current) {
  QGroupBox* effects = nullptr;
  for (auto* check : dialog.findChildren<QCheckBox*>())
    if (auto* group = qobject_cast<QGroupBox*>(check->parentWidget())) effects = group;
  if (!effects || !effects->layout()) return nullptr;
  auto* box = new QComboBox(effects);
  box->setObjectName(QStringLiteral("fontColor"));
  const auto addColor = [box](const QString& name, TColor color) {
    QPixmap swatch(16, 12);
    swatch.fill(*ToQColor(color));
    box->addItem(QIcon(swatch), name, QVariant::fromValue(static_cast<uint>(color)));
  };
  const TColor wanted = current & 0x80000000u ? 0 : current;
  bool listed = false;
  for (const auto& entry : kFontDialogColors) listed = listed || entry.Color == wanted;
  if (!listed) addColor(QStringLiteral("自定义"), wanted);
  for (const auto& entry : kFontDialogColors) addColor(QString::fromUtf8(entry.Name), entry.Color);
  box->setCurrentIndex(std::max(0, box->findData(QVariant::fromValue(static_cast<uint>(wanted)))));
  auto* label = new QLabel(QStringLiteral("颜色(&C):"), effects);
  label->setBuddy(box);
  effects->layout()->addWidget(label);
  effects->layout()->addWidget(box);
  return box;
}

}  // namespace

std::vector<std::pair<QAction*, TMenuItem*>> AddMenuItems(QMenu& qmenu, const TPopupMenu& menu) {
  std::vector<std::pair<QAction*, TMenuItem*>> actions;
  for (const auto& item : menu.Items()) {
    if (item->IsSeparator()) {
      qmenu.addSeparator();
    } else {
      actions.emplace_back(qmenu.addAction(ToQt(item->Caption())), item.get());
    }
  }
  return actions;
}

QtBackend::QtBackend(QString settingsFolder)
    : settingsFolder_(std::move(settingsFolder)), gate_(std::make_unique<InputGate>(*this)) {
  // Hiding the main window to the tray closes no program; only "退出" does.
  QApplication::setQuitOnLastWindowClosed(false);
  qApp->installEventFilter(gate_.get());
}

QtBackend::~QtBackend() {
  if (qApp) qApp->removeEventFilter(gate_.get());
}

const QIcon& QtBackend::Icon(const std::string& name) {
  const QString key = ToQt(name);
  auto found = icons_.find(key);
  if (found == icons_.end()) found = icons_.insert(key, DecodeIcon(name));
  return *found;
}

std::unique_ptr<FormPeer> QtBackend::CreateFormPeer(TForm& form) {
  // Later forms belong to the main form's window: they stay above it and leave with it.
  QWidget* owner = forms_.empty() ? nullptr : forms_.front()->Window();
  return std::make_unique<QtFormPeer>(*this, form, owner);
}

std::unique_ptr<ControlPeer> QtBackend::CreateControlPeer(TControl& control, FormPeer& form) {
  auto& formPeer = dynamic_cast<QtFormPeer&>(form);
  QWidget* host = control.Parent() ? dynamic_cast<QtControlPeer&>(control.Parent()->Peer()).Widget()
                                   : static_cast<QWidget*>(formPeer.Window());
  return MakeControlPeer(control, formPeer, host);
}

std::unique_ptr<TimerPeer> QtBackend::CreateTimerPeer(TTimer& timer) { return std::make_unique<QtTimerPeer>(timer); }

std::unique_ptr<MenuPeer> QtBackend::CreateMenuPeer(TPopupMenu& menu, FormPeer&) {
  return std::make_unique<QtMenuPeer>(menu);
}

std::unique_ptr<RegistryPeer> QtBackend::CreateRegistryPeer() {
  auto peer = std::make_unique<SettingsFilePeer>(settingsFolder_);
  // A failure of the platform at start-up, as the program shows the others: warned, then on.
  peer->Notice = [this](const std::string& text) { MessageBox(text, "错误", MessageBoxKind::Warning, nullptr); };
  peer->Starting = [] { return Application == nullptr || !Application->Started(); };
  return peer;
}

void QtBackend::RunLoop(QEventLoop& loop, const std::function<bool()>& done) {
  loops_.push_back(&loop);
  while (!quit_ && !done()) loop.exec();
  std::erase(loops_, &loop);
}

void QtBackend::RunUntilFinished(QDialog& dialog) {
  bool closed = false;
  QEventLoop loop;
  QObject::connect(&dialog, &QDialog::finished, &loop, [&] {
    closed = true;
    loop.exit();
  });
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
  RunLoop(loop, [&] { return closed; });
}

int QtBackend::MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind,
                          FormPeer* owner) {
  if (!qApp) return 0;
  QWidget* parent = OwnerWindow(owner);
  QMessageBox box(BoxIcon(kind), ToQt(caption), ToQtLines(text), QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  // Owned: its owner takes no input meanwhile. Owned by no window: the other windows go on.
  box.setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
  // After the modality, which gives the box its dialog flags anew and would drop this one.
  if (kind == MessageBoxKind::UrgentWarning) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  RunUntilFinished(box);
  return IDOK;
}

bool QtBackend::ChooseFont(TFont& font, FormPeer* owner) {
  QWidget* parent = OwnerWindow(owner);
  QFontDialog dialog(ToQFontInPoints(font), parent);
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(QStringLiteral("字体"));
  QComboBox* color = AddColorChoice(dialog, font.Color);
  dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  RunUntilFinished(dialog);
  if (dialog.result() != QDialog::Accepted) return false;
  TFont chosen = FromQFont(dialog.selectedFont(), font);
  if (color) chosen.Color = static_cast<TColor>(color->currentData().toUInt());
  font = chosen;
  return true;
}

void QtBackend::RunMessageLoop() {
  QEventLoop loop;
  RunLoop(loop, [] { return false; });
}

void QtBackend::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtBackend::Quit() {
  quit_ = true;
  for (auto* loop : loops_) loop->exit();
}

TRect QtBackend::CursorPos() const {
  const QPoint at = QCursor::pos();
  return {at.x(), at.y(), 0, 0};
}

void QtBackend::Restore() {
  if (forms_.empty()) return;
  QtFormPeer& main = *forms_.front();
  QWidget* window = main.Window();
  main.SetWindowStateQuietly(window->windowState() & ~Qt::WindowMinimized);
  if (window->isVisible()) MapAnewOnWayland(*window);
}

bool MapAnewOnWayland(QWidget& window) {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  window.hide();
  window.show();
  return true;
}

void QtBackend::WriteDebugOutput(std::string_view text) noexcept {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

void QtBackend::AddForm(QtFormPeer& form) { forms_.push_back(&form); }

void QtBackend::RemoveForm(QtFormPeer& form) { std::erase(forms_, &form); }

QtFormPeer* QtBackend::FindForm(std::uintptr_t handle) const {
  for (auto* form : forms_)
    if (form->Handle() == handle) return form;
  return nullptr;
}

void QtBackend::Post(std::uintptr_t handle, const TMessage& message) {
  QTimer::singleShot(0, qApp, [this, handle, message] {
    if (QtFormPeer* form = FindForm(handle)) {
      TMessage delivered = message;
      form->Form().DoDispatch(delivered);
    }
  });
}

void QtBackend::Broadcast(const TMessage& message) {
  for (auto* form : std::vector<QtFormPeer*>(forms_)) Post(form->Handle(), message);
}

}  // namespace forms::qt
