#include "app/Program.h"

#include "forms/Application.h"
#include "main/MainDesign.h"
#include "option/OptionForm.h"

namespace tessik {

int RunProgram(forms::Backend& backend, Platform& platform) {
  forms::TApplication application(backend);
  try {
    application.Initialize();
    application.SetTitle(kTitle);
    application.CreateForm(MainForm, platform);
    application.CreateForm(OptionForm);
    application.Run();
  } catch (const std::exception& error) {
    application.ShowException(error);
  }
  // The dialog goes first (it closes the settings store), then the main window.
  application.DestroyForms();
  SettingsRegistry.reset();
  OptionForm = nullptr;
  MainForm = nullptr;
  return 0;
}

}  // namespace tessik
