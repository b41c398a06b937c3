#include "forms/Design.h"

namespace forms {

const ControlDesign* FormDesign::Find(const std::string& name) const {
  for (const auto& control : Controls)
    if (control.Name == name) return &control;
  return nullptr;
}

}  // namespace forms
