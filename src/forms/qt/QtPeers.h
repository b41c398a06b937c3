#pragma once
// The peers of forms and controls on Qt Widgets: one top-level widget per form, one widget
// per control, made at once with the form (widgets have no system window until shown). The
// peers hold only the widgets and read what they show from their components; the texts a
// user edits (memo, combo box, edit) live in the widgets, which own them. The form peer and
// its window are defined in forms/qt/QtFormPeer.cpp, the control peer in
// forms/qt/QtControlPeer.cpp, the controls' widgets in forms/qt/QtWidgets.h and .cpp.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Backend.h"
#include "forms/Controls.h"
#include "forms/Form.h"

class QEventLoop;

namespace forms::qt {

class QtBackend;
class QtControlPeer;
class QtFormPeer;

// The top-level widget of a form: it turns the window system's requests (close, minimise,
// restore) into the form's system commands, and Enter into a click of the default button.
class FormWindow final : public QWidget {
 public:
  FormWindow(QtFormPeer& peer, QWidget* owner, Qt::WindowFlags flags);
  QtFormPeer& Peer() const { return peer_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QtFormPeer& peer_;
};

class QtFormPeer final : public FormPeer {
 public:
  QtFormPeer(QtBackend& backend, TForm& form, QWidget* owner);
  ~QtFormPeer() override;

  // A disabled form takes no input (the backend's filter holds it back) but does not grey its
  // controls, as a window disabled under a modal dialog looks on Windows.
  void EnabledChanged() override {}
  void ClientHeightChanged() override;
  void Show() override;
  void Hide() override;
  bool Visible() const override;
  bool Minimized() const override;
  int OuterHeight() override;
  void SetOuterHeight(int height) override;
  void RunModal() override;
  void EndModal() override;
  void BringToFront() override;
  std::uintptr_t Handle() override { return reinterpret_cast<std::uintptr_t>(this); }
  void Minimize() override;
  void Maximize() override;
  void Restore() override;
  // The program's and the shell's messages: nothing to do with them.
  void DefaultHandler(TMessage& message) override { message.Result = 0; }

  FormWindow* Window() const { return window_.data(); }
  TForm& Form() const { return form_; }
  bool Enabled() const { return form_.Enabled(); }

  void Register(QtControlPeer& control) { controls_.push_back(&control); }
  void Unregister(QtControlPeer& control);
  // The control whose widget `widget` is, or is inside of.
  QtControlPeer* Find(const QWidget* widget) const;

  // From the form's widget: the window system's requests, as the form's window commands.
  void OnCloseRequest();
  void OnMinimizedChanged(bool minimized);
  // Enter: the focused push button, else the enabled default button; false when none.
  bool ClickButtonForEnter();
  // State changes the program makes itself are not reported back as requests.
  void SetWindowStateQuietly(Qt::WindowStates states);

 private:
  void CenterOnDesktop();
  void ChainTabOrder();
  void NameFieldsByTheirLabels();

  QtBackend& backend_;
  TForm& form_;
  QPointer<FormWindow> window_;
  std::vector<QtControlPeer*> controls_;  // in design order
  bool shownBefore_ = false;
  bool minimizedOnce_ = false;  // by the program or the window system, at any time
  bool quietStateChange_ = false;
  bool modalEnded_ = false;
  QEventLoop* modalLoop_ = nullptr;
};

class QtControlPeer : public ControlPeer {
 public:
  QtControlPeer(TControl& control, QtFormPeer& form, QWidget* widget);
  ~QtControlPeer() override;

  void TextChanged() override;
  void FontChanged(const TFont& previous) override;
  void BoundsChanged() override;
  void EnabledChanged() override;
  void ItemAdded() override;
  // The memo, the combo box's field and the edits: the widget holds what the user types.
  bool OwnsText() const override;
  std::string Text() const override;
  void SetText(const std::string& text) override;
  void AddLine(const std::string& text) override;

  QWidget* Widget() const { return widget_.data(); }
  TControl& Control() const { return control_; }
  const ControlDesign& Design() const { return control_.Design(); }

  // Shows the component's text, font, bounds and enabled flag (once, when made).
  void ShowComponent();

 private:
  // Shows the widget with its parent, unless it is a panel without height.
  void ShowWhereSeen();
  void ShowText();
  void ShowFont();
  void FitLabel();

  TControl& control_;
  QtFormPeer& form_;
  QPointer<QWidget> widget_;
};

// The widget and peer for a control's kind, inside `parent`.
std::unique_ptr<QtControlPeer> MakeControlPeer(TControl& control, QtFormPeer& form, QWidget* parent);

}  // namespace forms::qt
