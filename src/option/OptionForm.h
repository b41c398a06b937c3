#pragma once
// The settings dialog, and the settings store it owns.

#include <functional>
#include <memory>
#include <string>

#include "forms/Controls.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Registry.h"
#include "option/LogFont.h"
#include "option/StoredSettings.h"
#include "probe/ProbeSettings.h"

namespace tessik {

inline constexpr const char* kSettingsKey = "Software\\Brandel\\Tessik";

class TOptionForm : public forms::TForm {
 public:
  // Puts a font on the log and the target box.
  using ApplyLogFont = std::function<void(const forms::TFont& font)>;

  // `settings` are the applied settings, which the dialog loads, edits and saves;
  // `applyLogFont` shows a font in the controls that the log font belongs to.
  TOptionForm(ProbeSettings& settings, ApplyLogFont applyLogFont);
  ~TOptionForm() override;

  forms::TGroupBox* GroupBox1;
  forms::TLabel* Label1;
  forms::TEdit* Edit1;
  forms::TLabel* Label2;
  forms::TLabel* Label3;
  forms::TEdit* Edit2;
  forms::TLabel* Label4;
  forms::TLabel* Label5;
  forms::TEdit* Edit3;
  forms::TLabel* Label6;
  forms::TLabel* Label7;
  forms::TEdit* Edit4;
  forms::TLabel* Label8;
  forms::TButton* Button1;
  forms::TButton* Button2;
  forms::TButton* Button3;
  forms::TButton* Button4;
  std::unique_ptr<forms::TFontDialog> FontDialog1;
  forms::TButton* Button5;

  void Button1Click(forms::TObject* sender);  // "确定"
  void Button2Click(forms::TObject* sender);  // "取消"
  void Button3Click(forms::TObject* sender);  // "默认设置"
  void Button4Click(forms::TObject* sender);  // "字体设置"
  void Button5Click(forms::TObject* sender);  // "保存设置"
  void FormDestroy(forms::TObject* sender);

  void LoadSettings();
  void SaveSettings();

  // The settings store's registry object, from LoadSettings to FormDestroy.
  std::unique_ptr<forms::TRegistry> SettingsRegistry;

 private:
  void BindComponents();
  void TakeEditsIntoSettings();
  void ShowInEdits(const ProbeSettings& shown);
  void ApplyFont(const forms::TFont& font);

  ProbeSettings& settings_;
  forms::TFont logFont_ = LogFont();  // the applied log font, which the store keeps beside them
  ApplyLogFont applyLogFont_;
};

const forms::FormDesign& OptionFormDesign();

extern TOptionForm* OptionForm;

}  // namespace tessik
