#include "option/OptionForm.h"

#include "forms/Application.h"
#include "forms/Text.h"
#include "option/SettingsTable.h"

namespace tessik {

using namespace forms;

TOptionForm* OptionForm = nullptr;

TOptionForm::TOptionForm(ProbeSettings& settings, ApplyLogFont applyLogFont)
    : TForm(OptionFormDesign()), settings_(settings), applyLogFont_(std::move(applyLogFont)) {
  BindComponents();
  LoadSettings();
}

TOptionForm::~TOptionForm() = default;

void TOptionForm::BindComponents() {
  GroupBox1 = Control<TGroupBox>("GroupBox1");
  Label1 = Control<TLabel>("Label1");
  Edit1 = Control<TEdit>("Edit1");
  Label2 = Control<TLabel>("Label2");
  Label3 = Control<TLabel>("Label3");
  Edit2 = Control<TEdit>("Edit2");
  Label4 = Control<TLabel>("Label4");
  Label5 = Control<TLabel>("Label5");
  Edit3 = Control<TEdit>("Edit3");
  Label6 = Control<TLabel>("Label6");
  Label7 = Control<TLabel>("Label7");
  Edit4 = Control<TEdit>("Edit4");
  Label8 = Control<TLabel>("Label8");
  Button1 = Control<TButton>("Button1");
  Button2 = Control<TButton>("Button2");
  Button3 = Control<TButton>("Button3");
  Button4 = Control<TButton>("Button4");
  FontDialog1 = std::make_unique<TFontDialog>("FontDialog1", *this, LogFont());
  Button5 = Control<TButton>("Button5");

  auto notify = [this](void (TOptionForm::*handler)(TObject*)) {
    return [this, handler](TObject* sender) { (this->*handler)(sender); };
  };
  Button1->OnClick = notify(&TOptionForm::Button1Click);
  Button2->OnClick = notify(&TOptionForm::Button2Click);
  Button3->OnClick = notify(&TOptionForm::Button3Click);
  Button4->OnClick = notify(&TOptionForm::Button4Click);
  Button5->OnClick = notify(&TOptionForm::Button5Click);
  OnDestroy = notify(&TOptionForm::FormDestroy);
}

void TOptionForm::TakeEditsIntoSettings() {
  // Each number takes effect as soon as it is converted; a failing text ends the click there.
  for (const auto& value : kProbeSettingValues)
    value.Take(settings_, StrToInt(Control<TEdit>(value.EditName)->Text()));
}

void TOptionForm::ShowInEdits(const ProbeSettings& shown) {
  for (const auto& value : kProbeSettingValues)
    Control<TEdit>(value.EditName)->SetText(std::to_string(value.Get(shown)));
}

// The font becomes the applied log font: beside the settings and on the controls.
void TOptionForm::ApplyFont(const TFont& font) {
  logFont_ = font;
  applyLogFont_(font);
}

void TOptionForm::Button1Click(TObject*) {
  TakeEditsIntoSettings();
  ApplyFont(FontDialog1->Font);
  Close();
}

void TOptionForm::Button2Click(TObject*) {
  ShowInEdits(settings_);
  FontDialog1->Font = logFont_;
  Close();
}

void TOptionForm::Button3Click(TObject*) {
  ShowInEdits(DefaultProbeSettings());
  // Face and style stay those of the font chooser.
  const TFont defaults = LogFont();
  FontDialog1->Font.Size = defaults.Size;
  FontDialog1->Font.Color = defaults.Color;
  FontDialog1->Font.Charset = defaults.Charset;
}

void TOptionForm::Button4Click(TObject*) { FontDialog1->Execute(); }

void TOptionForm::Button5Click(TObject*) {
  TakeEditsIntoSettings();
  SaveSettings();
}

}  // namespace tessik
