// The settings store: seven REG_DWORD values under one key of HKEY_CURRENT_USER.

#include "forms/Application.h"
#include "option/OptionForm.h"

namespace tessik {

using namespace forms;

void TOptionForm::LoadSettings() {
  SettingsRegistry = std::make_unique<TRegistry>(Application->GetBackend());
  if (SettingsRegistry->KeyExists(kSettingsKey)) {
    SettingsRegistry->OpenKey(kSettingsKey, false);
    ProbeSettings loaded;
    loaded.LogFont = FontDialog1->Font;  // face and style are not stored: the chooser's stay
    loaded.Load(*SettingsRegistry);
    settings_ = loaded;
    ShowInEdits(settings_);
    FontDialog1->Font = settings_.LogFont;
    applyLogFont_(settings_.LogFont);
  } else {
    SettingsRegistry->OpenKey(kSettingsKey, true);
    // The log and the target box already show the default font: their design's.
    settings_ = ProbeSettings::Defaults();
    ShowInEdits(settings_);
    SaveSettings();
  }
}

void TOptionForm::SaveSettings() {
  // The store keeps the font of the chooser, which need not be the one applied.
  ProbeSettings saved = settings_;
  saved.LogFont = FontDialog1->Font;
  saved.Save(*SettingsRegistry);
}

void TOptionForm::FormDestroy(TObject*) {
  if (SettingsRegistry) SettingsRegistry->CloseKey();
  SettingsRegistry.reset();
}

}  // namespace tessik
