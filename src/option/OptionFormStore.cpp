// The settings dialog's store steps, LoadSettings, SaveSettings and FormDestroy: the values
// of option/SettingsTable.h as 32-bit integer values under one key of HKEY_CURRENT_USER.

#include "forms/Application.h"
#include "option/OptionForm.h"

namespace tessik {

using namespace forms;

void TOptionForm::LoadSettings() {
  SettingsRegistry = std::make_unique<TRegistry>(Application->GetBackend());
  if (SettingsRegistry->KeyExists(kSettingsKey)) {
    SettingsRegistry->OpenKey(kSettingsKey, false);
    // Read whole before anything takes them: a value that cannot be read changes nothing.
    const ProbeSettings loaded = LoadProbeSettings(*SettingsRegistry);
    TFont font = FontDialog1->Font;  // face and style are not stored: the chooser's stay
    LoadLogFont(*SettingsRegistry, font);
    settings_ = loaded;
    ShowInEdits(settings_);
    logFont_ = font;
    FontDialog1->Font = logFont_;
    applyLogFont_(logFont_);
  } else {
    SettingsRegistry->OpenKey(kSettingsKey, true);
    // The log and the target box already show the default font: their design's.
    settings_ = DefaultProbeSettings();
    ShowInEdits(settings_);
    SaveSettings();
  }
}

void TOptionForm::SaveSettings() {
  // The store keeps the font of the chooser, which need not be the one applied. All seven
  // values are one save: a store that holds writes back (the Linux settings file) replaces
  // itself once, so that no reader sees some of them missing.
  SettingsRegistry->WriteTogether([this] {
    SaveProbeSettings(*SettingsRegistry, settings_);
    SaveLogFont(*SettingsRegistry, FontDialog1->Font);
  });
}

void TOptionForm::FormDestroy(TObject*) {
  if (SettingsRegistry) SettingsRegistry->CloseKey();
  SettingsRegistry.reset();
}

}  // namespace tessik
