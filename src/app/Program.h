#pragma once
// The program from start-up to its end, on whichever backend and platform it is given.

#include "forms/Application.h"
#include "forms/Backend.h"
#include "main/MainForm.h"

namespace tessik {

// Creates the main window and the settings dialog, runs the message loop and ends the
// program in order. An exception from the start-up is shown in the error box and ends
// the program. Returns the exit code, 0.
int RunProgram(forms::Backend& backend, Platform& platform);

// The steps of RunProgram before the message loop: the title, the main window, then
// the settings dialog. May raise.
void CreateProgramForms(forms::TApplication& application, Platform& platform);
// The end: the settings dialog goes first (it closes the settings store), then the main window.
void EndProgram(forms::TApplication& application);

}  // namespace tessik
