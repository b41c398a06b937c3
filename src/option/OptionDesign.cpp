#include "option/OptionForm.h"

namespace tessik {

using namespace forms;

namespace {

TFont DialogControlFont() { return {"宋体", 9, clWindowText, GB2312_CHARSET, 0}; }

ControlDesign GroupLabel(const char* name, int left, int top, int width, const char* caption) {
  ControlDesign d;
  d.Name = name;
  d.Kind = ControlKind::Label;
  d.Parent = "GroupBox1";
  d.Bounds = {left, top, width, 12};
  d.Caption = caption;
  return d;
}

ControlDesign GroupEdit(const char* name, int top, int tabOrder) {
  ControlDesign d;
  d.Name = name;
  d.Kind = ControlKind::Edit;
  d.Parent = "GroupBox1";
  d.Bounds = {104, top, 41, 20};
  d.TabOrder = tabOrder;
  d.MaxLength = 5;
  return d;
}

ControlDesign DialogButton(const char* name, int top, const char* caption, int tabOrder) {
  ControlDesign d;
  d.Name = name;
  d.Kind = ControlKind::Button;
  d.Bounds = {243, top, 60, 20};
  d.Caption = caption;
  d.Font = DialogControlFont();
  d.TabOrder = tabOrder;
  d.CursorKind = Cursor::HandPoint;
  return d;
}

FormDesign MakeOptionFormDesign() {
  FormDesign form;
  form.Name = "OptionForm";
  form.Caption = "Ovra网络测试器设置";
  form.ClientWidth = 312;
  form.ClientHeight = 148;
  form.Border = BorderStyle::Dialog;
  form.Font = DefaultFormFont();
  form.Color = clBtnFace;

  ControlDesign group;
  group.Name = "GroupBox1";
  group.Kind = ControlKind::GroupBox;
  group.Bounds = {6, 8, 217, 129};
  group.Caption = "参数设置";
  group.Font = DialogControlFont();
  group.TabOrder = 4;

  // In the order of the dialog's members: the buttons' tab orders put them around the group box.
  form.Controls.push_back(group);
  form.Controls.push_back(GroupLabel("Label1", 32, 24, 66, "超时参数值="));
  form.Controls.push_back(GroupEdit("Edit1", 20, 0));
  form.Controls.push_back(GroupLabel("Label2", 152, 24, 24, "毫秒"));
  form.Controls.push_back(GroupLabel("Label3", 32, 96, 66, "数据包数量="));
  form.Controls.push_back(GroupEdit("Edit2", 44, 1));
  form.Controls.push_back(GroupLabel("Label4", 152, 96, 30, "个/次"));
  form.Controls.push_back(GroupLabel("Label5", 32, 72, 66, "数据包大小="));
  form.Controls.push_back(GroupEdit("Edit3", 68, 2));
  form.Controls.push_back(GroupLabel("Label6", 152, 72, 24, "字节"));
  form.Controls.push_back(GroupLabel("Label7", 32, 48, 66, "发送间隔量="));
  form.Controls.push_back(GroupEdit("Edit4", 92, 3));
  form.Controls.push_back(GroupLabel("Label8", 152, 48, 24, "毫秒"));

  auto ok = DialogButton("Button1", 15, "确定", 0);
  ok.IsDefault = true;
  form.Controls.push_back(ok);
  form.Controls.push_back(DialogButton("Button2", 38, "取消", 1));
  form.Controls.push_back(DialogButton("Button3", 115, "默认设置", 3));
  form.Controls.push_back(DialogButton("Button4", 61, "字体设置", 2));
  form.Controls.push_back(DialogButton("Button5", 92, "保存设置", 5));
  return form;
}

}  // namespace

const FormDesign& OptionFormDesign() {
  static const FormDesign design = MakeOptionFormDesign();
  return design;
}

}  // namespace tessik
