#pragma once
// The Qt widgets of the controls: the log and the edit that the control peer works on, and
// the widget of each kind of control, made for a control peer.

#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QWidget>
#include <algorithm>

#include "forms/Controls.h"
#include "forms/Design.h"

namespace forms::qt {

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

// The palette role a control's font colour goes to.
QPalette::ColorRole TextRole(ControlKind kind);

// The widget of a control of the design's kind, inside `parent`.
QWidget* MakeWidget(TControl& control, const ControlDesign& design, QWidget* parent);

}  // namespace forms::qt
