#include "forms/Application.h"

#include <algorithm>

namespace forms {

TApplication* Application = nullptr;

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
  if (TForm* main = MainForm()) main->Show();
  backend_.RunMessageLoop();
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

void TApplication::ShowException(const std::exception& error) {
  TForm* owner = ActiveForm();
  backend_.MessageBox(ErrorBoxText(error.what()), title_, MB_OK | MB_ICONERROR, owner ? &owner->Peer() : nullptr);
}

void TApplication::ShowUnknownException() {
  TForm* owner = ActiveForm();
  backend_.MessageBox(ErrorBoxText("Unknown exception"), title_, MB_OK | MB_ICONERROR,
                      owner ? &owner->Peer() : nullptr);
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return backend_.MessageBox(text, caption, flags, nullptr);
}

}  // namespace forms
