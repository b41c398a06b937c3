#include "app/Program.h"

#include "main/MainDesign.h"
#include "option/OptionForm.h"

namespace tessik {

void CreateProgramForms(forms::TApplication& application, Platform& platform) {
  application.Initialize();
  application.SetTitle(kTitle);
  application.CreateForm(MainForm, platform);
  application.CreateForm(OptionForm);
}

void EndProgram(forms::TApplication& application) {
  application.DestroyForms();
  SettingsRegistry.reset();
  OptionForm = nullptr;
  MainForm = nullptr;
}

int RunProgram(forms::Backend& backend, Platform& platform) {
  forms::TApplication application(backend);
  try {
    CreateProgramForms(application, platform);
    application.Run();
  } catch (const std::exception& error) {
    application.ShowException(error);
  }
  EndProgram(application);
  return 0;
}

}  // namespace tessik
