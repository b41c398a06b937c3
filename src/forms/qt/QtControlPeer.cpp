#include "forms/qt/QtPeers.h"

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>

#include "forms/qt/QtBackend.h"
#include "forms/qt/QtFonts.h"
#include "forms/qt/QtText.h"
#include "forms/qt/QtWidgets.h"

namespace forms::qt {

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
