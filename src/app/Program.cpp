#include "app/Program.h"

#include "main/MainDesign.h"
#include "option/OptionForm.h"

namespace tessik {

void CreateProgramForms(forms::TApplication& application, Platform& platform) {
  application.SetTitle(kTitle);
  TMainForm* main = application.CreateForm(MainForm, platform);
  application.CreateForm(OptionForm, main->Settings, [main](const forms::TFont& font) { main->ApplyLogFont(font); });
}

void EndProgram(forms::TApplication& application) {
  application.DestroyForms();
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
  } catch (...) {
    application.ShowUnknownException();
  }
  EndProgram(application);
  return 0;
}

}  // namespace tessik
