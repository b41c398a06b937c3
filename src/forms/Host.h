#pragma once
// What forms and their components need of the application object that runs them: the
// backend that makes their peers, the main form, the end of the message loop, and the one
// place where their event handlers run. Declared here, below the components, because the
// application holds the forms and so sits above them; TApplication is the one host.

#include <exception>

namespace forms {

class Backend;
class TForm;

class FormHost {
 public:
  virtual Backend& GetBackend() const = 0;
  // The first form created; closing it ends the program.
  virtual TForm* MainForm() const = 0;
  // Ends the message loop.
  virtual void Terminate() = 0;

  // The error box. Never raise.
  virtual void ShowException(const std::exception& error) noexcept = 0;
  virtual void ShowUnknownException() noexcept = 0;

  // Runs an event handler; any exception it raises is shown in the error box, so none
  // leaves a window procedure or an event loop.
  template <class F>
  void Invoke(F&& handler) noexcept {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(error);
    } catch (...) {
      ShowUnknownException();
    }
  }

 protected:
  ~FormHost() = default;
};

// The host of every form and component: the application object (forms::Application),
// while it lives.
FormHost& Host();

}  // namespace forms
