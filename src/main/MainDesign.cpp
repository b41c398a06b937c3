#include "main/MainDesign.h"

#include "option/LogFont.h"

namespace tessik {

using namespace forms;

namespace {

TFont ButtonFont() { return {"宋体", 9, clWindowText, GB2312_CHARSET, 0}; }
TFont PingButtonFont() { return {"MS Sans Serif", 8, clBlack, ANSI_CHARSET, 0}; }

ControlDesign BarButton(const char* name, int left, const char* caption, int tabOrder, TFont font) {
  ControlDesign d;
  d.Name = name;
  d.Kind = ControlKind::Button;
  d.Parent = "Panel2";
  d.Bounds = {left, 4, 40, 21};
  d.Caption = caption;
  d.Font = font;
  d.TabOrder = tabOrder;
  d.CursorKind = Cursor::HandPoint;
  return d;
}

FormDesign MakeMainFormDesign() {
  FormDesign form;
  form.Name = "MainForm";
  form.Caption = kTitle;
  form.ClientWidth = 377;
  form.ClientHeight = 161;
  form.Border = BorderStyle::Single;
  form.MinimizeButton = true;
  form.StayOnTop = true;
  form.Font = DefaultFormFont();
  form.Color = clBtnFace;
  form.IconName = "MAINICON";

  ControlDesign memo;
  memo.Name = "Memo1";
  memo.Kind = ControlKind::Memo;
  memo.Bounds = {0, 0, 377, 133};
  memo.Alignment = Align::Top;
  memo.Font = LogFont();
  memo.TabOrder = 0;
  memo.VerticalScrollBar = true;
  form.Controls.push_back(memo);

  ControlDesign linkPanel;
  linkPanel.Name = "Panel1";
  linkPanel.Kind = ControlKind::Panel;
  linkPanel.Bounds = {0, 131, 377, 0};
  linkPanel.Alignment = Align::Bottom;
  linkPanel.TabOrder = 1;
  linkPanel.BevelOuter = Bevel::Lowered;
  form.Controls.push_back(linkPanel);

  ControlDesign webLink;
  webLink.Name = "Label1";
  webLink.Kind = ControlKind::Label;
  webLink.Parent = "Panel1";
  webLink.Bounds = {92, 25, 156, 12};
  webLink.Caption = std::string("网站 ") + kMakerWebAddress;
  webLink.Font = LogFont();
  webLink.CursorKind = Cursor::HandPoint;
  form.Controls.push_back(webLink);

  ControlDesign mailLink = webLink;
  mailLink.Name = "Label2";
  mailLink.Bounds = {92, 6, 144, 12};
  mailLink.Caption = std::string("电子信箱:   ") + kMakerMailAddress;
  form.Controls.push_back(mailLink);

  ControlDesign buttonBar;
  buttonBar.Name = "Panel2";
  buttonBar.Kind = ControlKind::Panel;
  buttonBar.Bounds = {0, 131, 377, 30};
  buttonBar.Alignment = Align::Bottom;
  buttonBar.TabOrder = 2;
  buttonBar.BevelOuter = Bevel::None;
  form.Controls.push_back(buttonBar);

  ControlDesign target;
  target.Name = "ComboBox1";
  target.Kind = ControlKind::ComboBox;
  target.Parent = "Panel2";
  target.Bounds = {0, 5, 110, 20};
  target.Caption = "127.0.0.1";
  target.Font = LogFont();
  target.TabOrder = 0;
  target.ItemHeight = 12;
  form.Controls.push_back(target);

  form.Controls.push_back(BarButton("ButtonPing", 115, "测试", 1, PingButtonFont()));
  form.Controls.push_back(BarButton("ButtonInfo", 159, "信息", 2, ButtonFont()));
  form.Controls.push_back(BarButton("ButtonClear", 203, "清屏", 3, ButtonFont()));
  form.Controls.push_back(BarButton("ButtonOption", 247, "设置", 4, ButtonFont()));
  form.Controls.push_back(BarButton("ButtonAbout", 291, "关于", 5, ButtonFont()));
  form.Controls.push_back(BarButton("ButtonExit", 335, "退出", 6, ButtonFont()));

  form.Menus.push_back({"MainPopupMenu",
                        {{"PopMenuAbout", "关于"},
                         {"N4", "-"},
                         {"PopMenuShow", "显示"},
                         {"PopupMenuOption", "设置"},
                         {"N2", "-"},
                         {"PopMenuExit", "退出"}}});
  return form;
}

}  // namespace

const FormDesign& MainFormDesign() {
  static const FormDesign design = MakeMainFormDesign();
  return design;
}

}  // namespace tessik
