#pragma once
// The settings dialog, and the settings store it owns.

#include <memory>
#include <string>

#include "forms/Controls.h"
#include "forms/Form.h"
#include "forms/Registry.h"

namespace tessik {

inline constexpr const char* kSettingsKey = "Software\\Brandel\\Tessik";

class TOptionForm : public forms::TForm {
 public:
  TOptionForm();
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

 private:
  void BindComponents();
  void TakeEditsIntoSettings();
  void ShowSettingsInEdits();
};

const forms::FormDesign& OptionFormDesign();

// The settings store's registry object, from LoadSettings to FormDestroy.
extern std::unique_ptr<forms::TRegistry> SettingsRegistry;
extern TOptionForm* OptionForm;

}  // namespace tessik
