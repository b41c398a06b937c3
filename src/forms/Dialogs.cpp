#include "forms/Dialogs.h"

#include <utility>

#include "forms/Backend.h"
#include "forms/Form.h"
#include "forms/Host.h"

namespace forms {

TFontDialog::TFontDialog(std::string name, TForm& owner, TFont font)
    : TComponent(std::move(name)), Font(std::move(font)), owner_(owner) {}

bool TFontDialog::Execute() {
  TFont chosen = Font;
  if (!Host().GetBackend().ChooseFont(chosen, &owner_.Peer())) return false;
  Font = chosen;
  return true;
}

}  // namespace forms
