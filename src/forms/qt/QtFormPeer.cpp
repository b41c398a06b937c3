#include "forms/qt/QtPeers.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtText.h"

namespace forms::qt {

namespace {

Qt::WindowFlags FormFlags(const FormDesign& design) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  if (design.Border == BorderStyle::Dialog) flags |= Qt::Dialog;
  if (design.Border == BorderStyle::Single && design.MinimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (design.StayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

}  // namespace

FormWindow::FormWindow(QtFormPeer& peer, QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), peer_(peer) {}

void FormWindow::closeEvent(QCloseEvent* event) {
  // The form decides: the main window hides to the tray, a dialog ends its showing.
  event->ignore();
  peer_.OnCloseRequest();
}

void FormWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange) {
    const auto before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const bool was = (before & Qt::WindowMinimized) != 0;
    const bool is = (windowState() & Qt::WindowMinimized) != 0;
    if (was != is) peer_.OnMinimizedChanged(is);
  }
  QWidget::changeEvent(event);
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && peer_.ClickButtonForEnter()) {
    event->accept();
    return;
  }
  // No button answers Escape, and nothing else reaches the form.
  QWidget::keyPressEvent(event);
}

QtFormPeer::QtFormPeer(QtBackend& backend, TForm& form, QWidget* owner)
    : backend_(backend), form_(form), window_(new FormWindow(*this, owner, FormFlags(form.Design()))) {
  const FormDesign& design = form.Design();
  window_->setObjectName(ToQt(design.Name));
  window_->setWindowTitle(ToQt(form.Caption()));
  window_->setFixedSize(design.ClientWidth, form.ClientHeight());
  window_->setFont(ToQFont(form.Font()));
  if (!design.IconName.empty()) window_->setWindowIcon(backend_.Icon(design.IconName));
  backend_.AddForm(*this);
}

QtFormPeer::~QtFormPeer() {
  backend_.RemoveForm(*this);
  delete window_.data();
}

void QtFormPeer::Unregister(QtControlPeer& control) { std::erase(controls_, &control); }

QtControlPeer* QtFormPeer::Find(const QWidget* widget) const {
  for (; widget; widget = widget->parentWidget()) {
    for (auto* control : controls_)
      if (control->Widget() == widget) return control;
    if (widget->isWindow()) break;
  }
  return nullptr;
}

void QtFormPeer::CenterOnDesktop() {
  QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect desktop = screen->availableGeometry();
  const QSize size = window_->frameGeometry().size();
  window_->move(desktop.left() + (desktop.width() - size.width()) / 2,
                desktop.top() + (desktop.height() - size.height()) / 2);
}

void QtFormPeer::ChainTabOrder() {
  // Tab stops in the design's order: by tab order within each parent, a container's own
  // stops where the container comes.
  std::vector<QWidget*> chain;
  std::function<void(const QWidget*)> add = [&](const QWidget* parent) {
    std::vector<QtControlPeer*> children;
    for (auto* control : controls_)
      if (control->Widget() && control->Widget()->parentWidget() == parent && control->Design().TabOrder >= 0)
        children.push_back(control);
    std::stable_sort(children.begin(), children.end(), [](const QtControlPeer* a, const QtControlPeer* b) {
      return a->Design().TabOrder < b->Design().TabOrder;
    });
    for (auto* child : children) {
      if (child->Widget()->focusPolicy() != Qt::NoFocus) chain.push_back(child->Widget());
      add(child->Widget());
    }
  };
  add(window_.data());
  for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void QtFormPeer::NameFieldsByTheirLabels() {
  // A screen reader names an edit by its label: the nearest label on its left, in the same
  // parent, level with it.
  for (auto* field : controls_) {
    const ControlKind kind = field->Design().Kind;
    QWidget* widget = field->Widget();
    if ((kind != ControlKind::Edit && kind != ControlKind::ComboBox) || !widget) continue;
    const QRect at = widget->geometry();
    QLabel* nearest = nullptr;
    int nearestGap = 0;
    for (auto* label : controls_) {
      auto* labelWidget = qobject_cast<QLabel*>(label->Widget());
      if (!labelWidget || labelWidget->parentWidget() != widget->parentWidget()) continue;
      const QRect beside = labelWidget->geometry();
      const int gap = at.left() - beside.right();
      if (gap < 0 || beside.center().y() < at.top() || beside.center().y() > at.bottom()) continue;
      if (!nearest || gap < nearestGap) {
        nearest = labelWidget;
        nearestGap = gap;
      }
    }
    if (nearest) nearest->setBuddy(widget);
  }
}

void QtFormPeer::Show() {
  if (!shownBefore_) {
    ChainTabOrder();
    NameFieldsByTheirLabels();
    window_->ensurePolished();
    CenterOnDesktop();
    shownBefore_ = true;
  }
  // A window once shown minimised keeps that as the initial state of its X11 window-manager
  // hints after the window manager restored it: hidden and shown again, it would come back
  // minimised, with Qt believing it shown. Minimised and restored while hidden, it starts normal again.
  if (minimizedOnce_ && !window_->isVisible() && !(window_->windowState() & Qt::WindowMinimized)) {
    SetWindowStateQuietly(window_->windowState() | Qt::WindowMinimized);
    SetWindowStateQuietly(window_->windowState() & ~Qt::WindowMinimized);
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void QtFormPeer::Hide() { window_->hide(); }

bool QtFormPeer::Visible() const { return window_->isVisible(); }

bool QtFormPeer::Minimized() const { return window_->isMinimized(); }

int QtFormPeer::OuterHeight() {
  // Qt's pixels are the designs' 96-DPI pixels, scaled to the screen by Qt itself. Before
  // the window system has framed the window, its frame is not known: the client area then.
  return window_->frameGeometry().height();
}

// The form has given the outer height's change to its client height already.
void QtFormPeer::SetOuterHeight(int) { ClientHeightChanged(); }

void QtFormPeer::ClientHeightChanged() { window_->setFixedSize(window_->width(), std::max(0, form_.ClientHeight())); }

void QtFormPeer::RunModal() {
  modalEnded_ = false;
  Show();
  QEventLoop loop;
  modalLoop_ = &loop;
  backend_.RunLoop(loop, [this] { return modalEnded_; });
  modalLoop_ = nullptr;
}

void QtFormPeer::EndModal() {
  modalEnded_ = true;
  if (modalLoop_) modalLoop_->exit();
}

void QtFormPeer::BringToFront() {
  if (!window_->isVisible()) return;  // never shown or hidden: nothing to bring forward
  if (!window_->isActiveWindow() && MapAnewOnWayland(*window_)) return;
  window_->raise();
  window_->activateWindow();
}

void QtFormPeer::SetWindowStateQuietly(Qt::WindowStates states) {
  quietStateChange_ = true;
  window_->setWindowState(states);
  quietStateChange_ = false;
}

void QtFormPeer::Minimize() {
  SetWindowStateQuietly((window_->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
}

// The designs give no window a maximise button: the command leaves the window as it is.
void QtFormPeer::Maximize() {}

void QtFormPeer::Restore() {
  SetWindowStateQuietly(window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void QtFormPeer::OnCloseRequest() {
  if (!form_.Enabled()) return;  // under a modal dialog, as a disabled window's close box does nothing
  TMessage message = CommandMessage(WindowCommand::Close);
  form_.DoDispatch(message);
}

void QtFormPeer::OnMinimizedChanged(bool minimized) {
  if (minimized) minimizedOnce_ = true;
  if (quietStateChange_) return;
  // The window system minimised or restored the window (title-bar button, taskbar): the same
  // window command the form's message map hears from the Win32 frame. Its default handling
  // then finds the window in that state already.
  TMessage message = CommandMessage(minimized ? WindowCommand::Minimize : WindowCommand::Restore);
  form_.DoDispatch(message);
}

bool QtFormPeer::ClickButtonForEnter() {
  QtControlPeer* focused = Find(window_->focusWidget());
  if (focused && focused->Design().Kind == ControlKind::Button) {
    focused->Control().DoClick();
    return true;
  }
  for (auto* control : controls_) {
    if (control->Design().Kind == ControlKind::Button && control->Design().IsDefault && control->Widget() &&
        control->Widget()->isEnabled()) {
      control->Control().DoClick();
      return true;
    }
  }
  return false;
}

}  // namespace forms::qt
