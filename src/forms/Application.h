#pragma once
// The application object: title, forms, message loop, and the one place where
// exceptions from event handlers are caught and shown.

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/Backend.h"
#include "forms/Host.h"

namespace forms {

class TForm;

class TApplication final : public FormHost {
 public:
  explicit TApplication(Backend& backend);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  // Creates a form and sets `reference` to it; a constructor that raises leaves it
  // null. The first form created is the main form. `T` derives from TForm.
  template <class T, class... Args>
  T* CreateForm(T*& reference, Args&&... args) {
    reference = nullptr;
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    reference = form.get();
    forms_.push_back(std::move(form));
    return reference;
  }
  TForm* MainForm() const override { return forms_.empty() ? nullptr : forms_.front().get(); }

  // Shows the main form and runs the message loop until Terminate.
  void Run();
  // The start of Run, before its loop: start-up is over, and the main form is shown. A test
  // that drives the loop itself begins with it in Run's place.
  void BeginRun();
  // True once Run has begun: start-up is over. Until then the user's acts (a press on a tray
  // icon while a start-up box is open) must do nothing.
  bool Started() const { return started_; }
  void ProcessMessages() { backend_.ProcessMessages(); }
  void Terminate() override;
  // Destroys the forms in the reverse order of their creation.
  void DestroyForms();

  // The error box: the title as caption, an error icon, OK, and the message with "."
  // added when its last character sorts after ".". Never raises: when the box itself
  // cannot be shown, the message goes to the backend's debugger output.
  void ShowException(const std::exception& error) noexcept override;
  void ShowUnknownException() noexcept override;
  // A modal message box owned by no window.
  int MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind);

  void Restore() { backend_.Restore(); }
  // Brings the active form to the front: the form shown modally, else the main form.
  void BringToFront();
  TForm* ActiveForm() const;

  Backend& GetBackend() const override { return backend_; }

 private:
  void ShowError(const char* message) noexcept;

  Backend& backend_;
  std::string title_;
  std::vector<std::unique_ptr<TForm>> forms_;
  bool terminated_ = false;
  bool started_ = false;
};

// The message of the error box for an exception's message.
std::string ErrorBoxText(const std::string& message);

// The one application object of the program (set while a TApplication lives).
extern TApplication* Application;

}  // namespace forms
