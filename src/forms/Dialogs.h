#pragma once
// The system dialogs a form runs on its own data.

#include <string>

#include "forms/Controls.h"
#include "forms/Types.h"

namespace forms {

class TForm;

// The system's font dialog, run on its own font.
class TFontDialog : public TComponent {
 public:
  TFontDialog(std::string name, TForm& owner, TFont font);
  TFont Font;
  // Runs the dialog over the owner; true and Font changed when the user confirms.
  bool Execute();

 private:
  TForm& owner_;
};

}  // namespace forms
