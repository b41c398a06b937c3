#include "forms/qt/QtPeers.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <limits>

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtText.h"

namespace forms::qt {

// ---------------------------------------------------------------- form

namespace {

Qt::WindowFlags FormFlags(const FormDesign& design) {
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;
  if (design.Border == BorderStyle::Dialog) flags |= Qt::Dialog;
  if (design.Border == BorderStyle::Single && design.MinimizeButton) flags |= Qt::WindowMinimizeButtonHint;
  if (design.StayOnTop) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// The virtual key of a Qt key, for the components' key handlers.
unsigned short VirtualKey(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Space: return 32;
    case Qt::Key_Delete: return 46;
    default: break;
  }
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
    return static_cast<unsigned short>(key);
  return 0;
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
  // A window once shown minimised keeps that as its initial state on X11 (WM_HINTS) after the
  // window manager restored it: hidden and shown again, it would come back minimised, with Qt
  // believing it shown. Minimised and restored while hidden, it starts normal again.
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

void QtFormPeer::DefaultHandler(TMessage& message) {
  message.Result = 0;
  if (message.Msg != WM_SYSCOMMAND) return;
  switch (SysCommandCode(message.WParam)) {
    case SC_MINIMIZE:
      SetWindowStateQuietly((window_->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
      break;
    case SC_RESTORE:
      SetWindowStateQuietly(window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
      break;
    case SC_CLOSE:
      form_.DoCloseRequest();
      break;
    default:
      break;
  }
}

void QtFormPeer::OnCloseRequest() {
  if (!form_.Enabled()) return;  // under a modal dialog, as a disabled window's close box does nothing
  TMessage message{WM_SYSCOMMAND, SC_CLOSE, 0, 0};
  form_.DoDispatch(message);
}

void QtFormPeer::OnMinimizedChanged(bool minimized) {
  if (minimized) minimizedOnce_ = true;
  if (quietStateChange_) return;
  // The window system minimised or restored the window (title-bar button, taskbar): the
  // same system command the form's message map sees on Windows. Its default handling then
  // finds the window in that state already.
  TMessage message{WM_SYSCOMMAND, minimized ? SC_MINIMIZE : SC_RESTORE, 0, 0};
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

// ---------------------------------------------------------------- control widgets

namespace {

// A label that reports clicks and pointer moves; its size follows its text when auto-sized.
class LabelWidget final : public QLabel {
 public:
  LabelWidget(TControl& control, QWidget* parent) : QLabel(parent), control_(control) {
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    // Taken here: a pointer over a label reaches the label's handler, not its panel's.
    event->accept();
    control_.DoMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) control_.DoClick();
  }

 private:
  TControl& control_;
};

// The log. Its view keeps clear of the controls laid over the log's lower edge (the design's
// button bar covers the log's last two rows): Qt scrolls a view that nothing covers by moving
// its pixels and painting the new line, but repaints a covered one whole at every line. The
// rows it gives up are under those controls, out of sight either way.
class MemoWidget final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

  void KeepViewUncovered() {
    const QWidget* parent = parentWidget();
    if (!parent) return;
    const QRect own = geometry();
    int covered = 0;
    bool above = false;  // later children are stacked above earlier ones
    for (const QObject* child : parent->children()) {
      if (child == this) {
        above = true;
        continue;
      }
      const auto* sibling = qobject_cast<const QWidget*>(child);
      if (!above || !sibling || sibling->isHidden()) continue;
      const QRect over = sibling->geometry() & own;
      if (over.isEmpty() || over.bottom() != own.bottom() || over.width() != own.width()) continue;
      covered = std::max(covered, over.height());
    }
    const int margin = std::max(0, covered - frameWidth());
    if (margin != viewportMargins().bottom()) setViewportMargins(0, 0, 0, margin);
  }
};

// A panel: a frame with its bevel that reports pointer moves over its free area.
class PanelWidget final : public QFrame {
 public:
  PanelWidget(TControl& control, QWidget* parent) : QFrame(parent), control_(control) { setMouseTracking(true); }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    control_.DoMouseMove(event->position().toPoint().x(), event->position().toPoint().y());
  }

 private:
  TControl& control_;
};

// An edit whose length limit holds for typing only, as EM_SETLIMITTEXT's does: a longer text
// the program puts there is shown whole, and the user may shorten it but never lengthen it.
// (QLineEdit's own limit cuts every text it is given.)
class LimitedEdit final : public QLineEdit {
 public:
  LimitedEdit(int limit, QWidget* parent) : QLineEdit(parent), limit_(limit) {
    setMaxLength(limit_);
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { Shrink(); });
  }
  void SetProgramText(const QString& text) {
    setMaxLength(std::max(limit_, static_cast<int>(text.size())));
    setText(text);
  }

 private:
  // The room follows the user's deletions back down to the limit.
  void Shrink() {
    const int room = std::max(limit_, static_cast<int>(text().size()));
    if (room >= maxLength()) return;
    const int cursor = cursorPosition();
    setMaxLength(room);  // sets the text anew, the cursor at its end
    setCursorPosition(cursor);
  }

  int limit_;
};

// Every key pressed in the combo box's field goes to its key handler first; the key then
// goes on to the field.
class KeyWatch final : public QObject {
 public:
  KeyWatch(TComboBox& box, QObject* parent) : QObject(parent), box_(box) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      box_.DoKeyDown(VirtualKey(key->key()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  TComboBox& box_;
};

QPalette::ColorRole TextRole(ControlKind kind) {
  switch (kind) {
    case ControlKind::Memo:
    case ControlKind::ComboBox:
    case ControlKind::Edit: return QPalette::Text;
    case ControlKind::Button: return QPalette::ButtonText;
    default: return QPalette::WindowText;
  }
}

QWidget* MakeWidget(TControl& control, const ControlDesign& design, QWidget* parent) {
  switch (design.Kind) {
    case ControlKind::Memo: {
      auto* memo = new MemoWidget(parent);
      memo->setVerticalScrollBarPolicy(design.VerticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
      memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      // A log left running for days keeps no undo history of its lines, and no line limit.
      memo->setUndoRedoEnabled(false);
      memo->setMaximumBlockCount(0);
      return memo;
    }
    case ControlKind::ComboBox: {
      auto* box = new QComboBox(parent);
      box->setEditable(true);
      // The list holds what the program adds to it, not what Enter would add by itself.
      box->setInsertPolicy(QComboBox::NoInsert);
      box->setDuplicatesEnabled(true);
      // Watched on the box: the window system's keys go to it (its field has the box as its
      // focus proxy), and it hands them to the field directly, past the field's filters.
      if (auto* combo = dynamic_cast<TComboBox*>(&control)) box->installEventFilter(new KeyWatch(*combo, box));
      return box;
    }
    case ControlKind::Button: {
      auto* button = new QPushButton(parent);
      button->setAutoDefault(false);
      QObject::connect(button, &QPushButton::clicked, button, [&control] { control.DoClick(); });
      return button;
    }
    case ControlKind::Label: {
      return new LabelWidget(control, parent);
    }
    case ControlKind::Panel: {
      auto* panel = new PanelWidget(control, parent);
      if (design.BevelOuter == Bevel::Lowered) {
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setLineWidth(1);
      } else {
        panel->setFrameShape(QFrame::NoFrame);
      }
      return panel;
    }
    case ControlKind::GroupBox: return new QGroupBox(parent);
    case ControlKind::Edit: {
      if (design.MaxLength > 0) return new LimitedEdit(design.MaxLength, parent);
      return new QLineEdit(parent);
    }
  }
  return new QWidget(parent);
}

}  // namespace

std::unique_ptr<QtControlPeer> MakeControlPeer(TControl& control, QtFormPeer& form, QWidget* parent) {
  const ControlDesign& design = control.Design();
  QWidget* widget = MakeWidget(control, design, parent);
  widget->setObjectName(ToQt(design.Name));
  if (design.CursorKind == Cursor::HandPoint) widget->setCursor(Qt::PointingHandCursor);
  if (design.TabOrder < 0 || design.Kind == ControlKind::Label || design.Kind == ControlKind::Panel ||
      design.Kind == ControlKind::GroupBox)
    widget->setFocusPolicy(Qt::NoFocus);
  auto peer = std::make_unique<QtControlPeer>(control, form, widget);
  peer->ShowComponent();  // showing its bounds also shows or hides it
  return peer;
}

// ---------------------------------------------------------------- control peer

QtControlPeer::QtControlPeer(TControl& control, QtFormPeer& form, QWidget* widget)
    : control_(control), form_(form), widget_(widget) {
  form_.Register(*this);
}

QtControlPeer::~QtControlPeer() {
  form_.Unregister(*this);
  delete widget_.data();
}

void QtControlPeer::ShowComponent() {
  // The items before the text: a combo box's first item would become its text.
  if (auto* combo = dynamic_cast<TComboBox*>(&control_))
    for (const auto& item : combo->Items()) static_cast<QComboBox*>(Widget())->addItem(ToQt(item));
  ShowText();
  ShowFont();
  BoundsChanged();
  EnabledChanged();
}

bool QtControlPeer::OwnsText() const {
  switch (Design().Kind) {
    case ControlKind::Memo:
    case ControlKind::ComboBox:
    case ControlKind::Edit: return true;
    default: return false;
  }
}

void QtControlPeer::TextChanged() { ShowText(); }

void QtControlPeer::ShowText() {
  // Made from the component's text, as it is before the widget owns it.
  const std::string text = control_.Text();
  switch (Design().Kind) {
    case ControlKind::Button: static_cast<QPushButton*>(Widget())->setText(ToQt(text)); break;
    case ControlKind::Label:
      static_cast<QLabel*>(Widget())->setText(ToQt(text));
      FitLabel();
      break;
    case ControlKind::GroupBox: static_cast<QGroupBox*>(Widget())->setTitle(ToQt(text)); break;
    default: SetText(text); break;
  }
}

void QtControlPeer::SetText(const std::string& text) {
  if (!widget_) return;
  switch (Design().Kind) {
    case ControlKind::Memo: static_cast<QPlainTextEdit*>(Widget())->setPlainText(ToQtLines(text)); break;
    case ControlKind::ComboBox: static_cast<QComboBox*>(Widget())->setEditText(ToQt(text)); break;
    case ControlKind::Edit:
      if (auto* limited = dynamic_cast<LimitedEdit*>(Widget()))
        limited->SetProgramText(ToQt(text));
      else
        static_cast<QLineEdit*>(Widget())->setText(ToQt(text));
      break;
    default: break;
  }
}

std::string QtControlPeer::Text() const {
  if (!widget_) return {};
  switch (Design().Kind) {
    case ControlKind::Memo: return FromQtLines(static_cast<QPlainTextEdit*>(Widget())->toPlainText());
    case ControlKind::ComboBox: return FromQt(static_cast<QComboBox*>(Widget())->currentText());
    case ControlKind::Edit: return FromQt(static_cast<QLineEdit*>(Widget())->text());
    default: return {};
  }
}

void QtControlPeer::ShowFont() {
  if (!widget_) return;
  ApplyFont(*widget_, control_.Font(), TextRole(Design().Kind));
  if (Design().Kind == ControlKind::Memo) {
    // Tab stops every eight average characters, as the Windows edit control sets them.
    auto* memo = static_cast<QPlainTextEdit*>(Widget());
    memo->setTabStopDistance(8.0 * QFontMetricsF(memo->font()).averageCharWidth());
  }
  FitLabel();
}

void QtControlPeer::FontChanged(const TFont&) { ShowFont(); }

void QtControlPeer::BoundsChanged() {
  if (!widget_) return;
  const TRect& bounds = control_.Bounds();
  widget_->setGeometry(bounds.Left, bounds.Top, bounds.Width, std::max(0, bounds.Height));
  FitLabel();
  ShowWhereSeen();
  if (auto* memo = dynamic_cast<MemoWidget*>(Widget())) memo->KeepViewUncovered();
}

void QtControlPeer::ShowWhereSeen() {
  if (!widget_) return;
  // Shown with its parent. A panel folded to no height shows nothing; hidden, it keeps screen
  // readers from reading out the labels it holds out of sight (the About view's link panel).
  widget_->setVisible(Design().Kind != ControlKind::Panel || widget_->height() > 0);
}

void QtControlPeer::FitLabel() {
  if (!widget_ || Design().Kind != ControlKind::Label || !Design().AutoSize) return;
  // From the design's left and top, as large as its text in its font.
  widget_->resize(widget_->sizeHint());
}

void QtControlPeer::EnabledChanged() {
  if (widget_) widget_->setEnabled(control_.Enabled());
}

void QtControlPeer::AddLine(const std::string& text) {
  if (!widget_ || Design().Kind != ControlKind::Memo) return;
  auto* memo = static_cast<MemoWidget*>(Widget());
  memo->KeepViewUncovered();  // the controls around it may have moved since
  QTextDocument* document = memo->document();
  // The last line is empty exactly when the memo is empty or ends in a line break.
  const QTextBlock changed = document->lastBlock();
  const bool atLineStart = changed.text().isEmpty();
  QTextCursor end(document);
  end.movePosition(QTextCursor::End);
  // Told of the change while it is being made, the view repaints all of itself; told after
  // it, it repaints the lines that changed and scrolls the rest, as a plain append does.
  QAbstractTextDocumentLayout* layout = document->documentLayout();
  {
    const QSignalBlocker quiet(layout);
    end.insertText(ToQtLines(LineToAppend(atLineStart, text)));
  }
  Q_EMIT layout->documentSizeChanged(layout->documentSize());
  for (QTextBlock block = changed; block.isValid(); block = block.next()) Q_EMIT layout->updateBlock(block);
  // The caret goes to the end and the view follows it, as after EM_REPLACESEL.
  if (memo->textCursor().position() != end.position()) memo->setTextCursor(end);
  memo->ensureCursorVisible();
}

void QtControlPeer::ItemAdded() {
  auto* combo = dynamic_cast<TComboBox*>(&control_);
  if (!widget_ || !combo || combo->Items().empty()) return;
  auto* box = static_cast<QComboBox*>(Widget());
  // The first item would become the box's text: the text stays what it was.
  const QString text = box->currentText();
  box->addItem(ToQt(combo->Items().back()));
  box->setEditText(text);
}

}  // namespace forms::qt
