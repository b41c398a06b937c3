#include "forms/qt/QtWidgets.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace forms::qt {

namespace {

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

}  // namespace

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

}  // namespace forms::qt
