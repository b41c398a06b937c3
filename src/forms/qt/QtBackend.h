#pragma once
// The form layer on Qt 6 Widgets: forms and controls as widgets, timers as precise QTimers,
// the tray menu as a QMenu, message boxes and the font dialog as Qt's, the settings store as
// a per-user file. Needs a QApplication for its whole life.

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/Backend.h"

class QAction;
class QDialog;
class QEventLoop;
class QMenu;
class QWidget;

namespace forms {
class TMenuItem;
}

namespace forms::qt {

class QtFormPeer;

// The menu component's items into `qmenu`, in order, separators included: each item's action.
std::vector<std::pair<QAction*, TMenuItem*>> AddMenuItems(QMenu& qmenu, const TPopupMenu& menu);

// Wayland gives a program no way to take its window out of the compositor's minimised state
// (only the compositor's taskbar can, and Weston has none), nor to raise it, nor tells it that
// the window is minimised (Qt forgets the state at the next configure): mapped anew, the
// window is shown in front. False (and nothing done) on other platforms.
bool MapAnewOnWayland(QWidget& window);

class QtBackend final : public Backend {
 public:
  // `settingsFolder`: where the settings store's files go; empty for the user's
  // configuration folder ($XDG_CONFIG_HOME, else ~/.config).
  explicit QtBackend(QString settingsFolder = {});
  ~QtBackend() override;

  std::unique_ptr<FormPeer> CreateFormPeer(TForm& form) override;
  std::unique_ptr<ControlPeer> CreateControlPeer(TControl& control, FormPeer& form) override;
  std::unique_ptr<TimerPeer> CreateTimerPeer(TTimer& timer) override;
  std::unique_ptr<MenuPeer> CreateMenuPeer(TPopupMenu& menu, FormPeer& owner) override;
  std::unique_ptr<RegistryPeer> CreateRegistryPeer() override;
  int MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind, FormPeer* owner) override;
  bool ChooseFont(TFont& font, FormPeer* owner) override;
  void RunMessageLoop() override;
  void ProcessMessages() override;
  void Quit() override;
  // Not given to Qt, which would append it to every window's title: the forms' captions are
  // what the window system shows.
  void SetTitle(const std::string&) override {}
  TRect CursorPos() const override;
  void Restore() override;
  void WriteDebugOutput(std::string_view text) noexcept override;

  // Runs `loop` until `done` holds or the program quits; loops nest (modal showings, boxes).
  void RunLoop(QEventLoop& loop, const std::function<bool()>& done);
  // Shows a box or dialog in front and runs a nested loop until the user closes it.
  void RunUntilFinished(QDialog& dialog);

  // The forms, by the handle their peers give the shell; the first is the main form.
  void AddForm(QtFormPeer& form);
  void RemoveForm(QtFormPeer& form);
  QtFormPeer* FindForm(std::uintptr_t handle) const;
  const std::vector<QtFormPeer*>& Forms() const { return forms_; }
  // A message for a form's message map, delivered from the event loop as a posted message is;
  // dropped when the form is gone by then.
  void Post(std::uintptr_t handle, const TMessage& message);
  // To every form, as the shell broadcasts to top-level windows.
  void Broadcast(const TMessage& message);
  // The picture of a resource name, decoded once and kept while the backend lives (inside
  // the application object's life, as every pixmap must be).
  const QIcon& Icon(const std::string& name);

 private:
  class InputGate;

  QString settingsFolder_;
  std::vector<QtFormPeer*> forms_;
  std::vector<QEventLoop*> loops_;
  std::unique_ptr<InputGate> gate_;
  QHash<QString, QIcon> icons_;
  bool quit_ = false;
};

}  // namespace forms::qt
