// The settings store: seven REG_DWORD values under one key of HKEY_CURRENT_USER.

#include "forms/Application.h"
#include "main/MainForm.h"
#include "option/OptionForm.h"

namespace tessik {

using namespace forms;

std::unique_ptr<TRegistry> SettingsRegistry;

void TOptionForm::LoadSettings() {
  SettingsRegistry = std::make_unique<TRegistry>(Application->GetBackend());
  if (SettingsRegistry->KeyExists(kSettingsKey)) {
    SettingsRegistry->OpenKey(kSettingsKey, false);
    MainForm->Timeout = static_cast<std::uint32_t>(SettingsRegistry->ReadInteger("Ftimeout"));
    MainForm->Interval = static_cast<std::uint32_t>(SettingsRegistry->ReadInteger("interval"));
    MainForm->PacketSize = static_cast<std::uint16_t>(SettingsRegistry->ReadInteger("Fsize"));
    MainForm->PacketCount = static_cast<std::uint32_t>(SettingsRegistry->ReadInteger("sent"));
    ShowSettingsInEdits();
    FontDialog1->Font.Color = static_cast<TColor>(SettingsRegistry->ReadInteger("FontColor"));
    FontDialog1->Font.Size = SettingsRegistry->ReadInteger("FontSize");
    FontDialog1->Font.Charset = static_cast<std::uint8_t>(SettingsRegistry->ReadInteger("FontCharset"));
    MainForm->Memo1->SetFont(FontDialog1->Font);
    MainForm->ComboBox1->SetFont(FontDialog1->Font);
  } else {
    SettingsRegistry->OpenKey(kSettingsKey, true);
    Edit1->SetText("4000");
    Edit2->SetText("1000");
    Edit3->SetText("30");
    Edit4->SetText("4");
    MainForm->Timeout = 4000;
    MainForm->Interval = 1000;
    MainForm->PacketSize = 30;
    MainForm->PacketCount = 4;
    SaveSettings();
  }
}

void TOptionForm::SaveSettings() {
  SettingsRegistry->WriteInteger("Ftimeout", static_cast<std::int32_t>(MainForm->Timeout));
  SettingsRegistry->WriteInteger("interval", static_cast<std::int32_t>(MainForm->Interval));
  SettingsRegistry->WriteInteger("Fsize", MainForm->PacketSize);
  SettingsRegistry->WriteInteger("sent", static_cast<std::int32_t>(MainForm->PacketCount));
  SettingsRegistry->WriteInteger("FontColor", static_cast<std::int32_t>(FontDialog1->Font.Color));
  SettingsRegistry->WriteInteger("FontSize", FontDialog1->Font.Size);
  SettingsRegistry->WriteInteger("FontCharset", FontDialog1->Font.Charset);
}

void TOptionForm::FormDestroy(TObject*) {
  if (SettingsRegistry) SettingsRegistry->CloseKey();
  SettingsRegistry.reset();
}

}  // namespace tessik
