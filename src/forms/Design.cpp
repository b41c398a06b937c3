#include "forms/Design.h"

namespace forms {

TFont DefaultFormFont() { return {"MS Sans Serif", 8, clWindowText, DEFAULT_CHARSET, 0}; }

const ControlDesign* FormDesign::Find(const std::string& name) const {
  for (const auto& control : Controls)
    if (control.Name == name) return &control;
  return nullptr;
}

}  // namespace forms
