#include "forms/Application.h"

#include "forms/Form.h"

namespace forms {

TApplication* Application = nullptr;

FormHost& Host() { return *Application; }

std::string ErrorBoxText(const std::string& message) {
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

TApplication::TApplication(Backend& backend) : backend_(backend) { Application = this; }

TApplication::~TApplication() {
  DestroyForms();
  if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  backend_.SetTitle(title);
}

void TApplication::Run() {
  if (terminated_) return;
  BeginRun();
  backend_.RunMessageLoop();
}

void TApplication::BeginRun() {
  started_ = true;
  if (TForm* main = MainForm()) main->Show();
}

void TApplication::Terminate() {
  terminated_ = true;
  backend_.Quit();
}

void TApplication::DestroyForms() {
  while (!forms_.empty()) {
    forms_.back()->BeforeDestruction();
    forms_.pop_back();
  }
}

TForm* TApplication::ActiveForm() const {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->Modal()) return it->get();
  TForm* main = MainForm();
  return main && main->Visible() ? main : nullptr;
}

void TApplication::BringToFront() {
  if (TForm* active = ActiveForm()) active->BringToFront();
}

void TApplication::ShowException(const std::exception& error) noexcept { ShowError(error.what()); }

void TApplication::ShowUnknownException() noexcept { ShowError("Unknown exception"); }

void TApplication::ShowError(const char* message) noexcept {
  try {
    TForm* owner = ActiveForm();
    // A box that could not be shown answers 0, as MessageBox does.
    if (backend_.MessageBox(ErrorBoxText(message), title_, MessageBoxKind::Error, owner ? &owner->Peer() : nullptr))
      return;
  } catch (...) {
    // The box failed as well (no memory, no window system): the handler that raised still
    // returns, and the message is not lost.
  }
  try {
    backend_.WriteDebugOutput(title_ + ": " + message);
  } catch (...) {
    backend_.WriteDebugOutput(message);
  }
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, MessageBoxKind kind) {
  return backend_.MessageBox(text, caption, kind, nullptr);
}

}  // namespace forms
