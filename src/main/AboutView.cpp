// The About view, the main window's second face: the About text in the log, the link
// panel with the maker's two addresses, and the labels' pointer feedback.

#include <string>

#include "main/MainDesign.h"
#include "main/MainForm.h"
#include "util/Util.h"

namespace tessik {

using namespace forms;

namespace {

// What the open view adds to the design's client height, and the link panel's height then.
constexpr int kAboutViewGrowth = 47;
constexpr int kLinkPanelHeight = 45;

constexpr const char* kAuthor = "Brandel";
constexpr const char* kCopyright = "版权所有 (C) 2025-2026 Brandel";

// The title, author and version lines sit further in than the rules and the copyright.
const std::string kIndent = "\t\t        ";
const std::string kRule = "\t\t===============================";

void SetLinkLook(TLabel& label, bool lit) {
  TFont font = label.Font();
  font.Color = lit ? clBlue : clRed;
  font.Style = lit ? (font.Style | fsUnderline) : (font.Style & ~unsigned{fsUnderline});
  label.SetFont(font);
}

}  // namespace

void TMainForm::WireAboutEvents() {
  Label1->OnClick = [this](TObject* sender) { Label1Click(sender); };
  Label2->OnClick = [this](TObject* sender) { Label2Click(sender); };
  Label1->OnMouseMove = [this](TObject* sender, int x, int y) { Label1MouseMove(sender, x, y); };
  Label2->OnMouseMove = [this](TObject* sender, int x, int y) { Label2MouseMove(sender, x, y); };
  Panel1->OnMouseMove = [this](TObject* sender, int x, int y) { Panel1MouseMove(sender, x, y); };
}

// The button toggles the view; the tray item always opens it, writing the text anew.
void TMainForm::ButtonAboutClick(TObject* sender) {
  if (sender == PopMenuAbout) AboutState = 1;
  if (AboutState == 1) {
    ShowFromTray();
    Memo1->Clear();
    const std::string version = GetExeVersion(platform_.Versions.ExePath(), platform_.Versions);
    const std::string lines[] = {
        "\r\n",
        kIndent + kTitle,
        kRule,
        kIndent + "作者： " + kAuthor,
        kIndent + "版本： " + version,
        kRule,
        "\t\t" + std::string(kCopyright),
    };
    for (const auto& line : lines) AppendLog(line);
    SetClientHeight(Design().ClientHeight + kAboutViewGrowth);
    Panel1->SetHeight(kLinkPanelHeight);
  } else {
    SetClientHeight(Design().ClientHeight);
    Memo1->Clear();
    Panel1->SetHeight(0);
  }
  AboutState = -AboutState;
}

void TMainForm::OpenLink(const std::string& target) {
  // A failure is not the user's concern here: nothing is shown or logged.
  platform_.Desktop.Execute({0, "open", target, "", "", ShowNormal});
}

void TMainForm::Label1Click(TObject*) { OpenLink(kMakerWebAddress); }

void TMainForm::Label2Click(TObject*) { OpenLink(std::string("mailto:") + kMakerMailAddress); }

void TMainForm::Label1MouseMove(TObject*, int, int) { SetLinkLook(*Label1, true); }

void TMainForm::Label2MouseMove(TObject*, int, int) { SetLinkLook(*Label2, true); }

void TMainForm::Panel1MouseMove(TObject*, int, int) {
  SetLinkLook(*Label1, false);
  SetLinkLook(*Label2, false);
}

}  // namespace tessik
