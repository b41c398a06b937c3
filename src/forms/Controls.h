#pragma once
// The components the windows are built from. Each holds its design and its state and
// tells its backend peer of every change (Backend.h says who holds what); user events
// come back through the Do* members, which run the handler through the application's
// one dispatch point.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "forms/Backend.h"
#include "forms/Design.h"
#include "forms/Types.h"

namespace forms {

class TObject {
 public:
  virtual ~TObject() = default;
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
};

using TNotifyEvent = std::function<void(TObject* sender)>;
using TKeyEvent = std::function<void(TObject* sender, unsigned short& key)>;
using TMouseMoveEvent = std::function<void(TObject* sender, int x, int y)>;

class TComponent : public TObject {
 public:
  explicit TComponent(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// What a control needs of the form that owns it (TForm).
class ControlOwner {
 public:
  // The font of a control whose design and parent name none.
  virtual const TFont& Font() const = 0;
  virtual bool Enabled() const = 0;
  // Places the docked controls again after a control's height changed.
  virtual void Realign() = 0;

 protected:
  ~ControlOwner() = default;
};

class TControl : public TComponent {
 public:
  // `parent` is the control's parent control, or null for the form itself.
  TControl(ControlOwner& owner, const ControlDesign& design, TControl* parent);

  const ControlDesign& Design() const { return design_; }
  ControlOwner& Owner() const { return owner_; }
  TControl* Parent() const { return parent_; }
  ControlPeer& Peer() const { return *peer_; }

  // Caption of a button, label or group box; text of an edit, memo or combo box.
  std::string Text() const;
  void SetText(const std::string& text);

  const TFont& Font() const { return font_; }
  // Does nothing when `font` equals the current font.
  void SetFont(const TFont& font);

  const TRect& Bounds() const { return bounds_; }
  int Height() const { return bounds_.Height; }
  void SetHeight(int height);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnClick;
  TMouseMoveEvent OnMouseMove;

  // Called by the peer when the user acts.
  void DoClick();
  void DoMouseMove(int x, int y);

 protected:
  friend class TForm;
  void AttachPeer(std::unique_ptr<ControlPeer> peer) { peer_ = std::move(peer); }
  void PlaceAt(const TRect& bounds);
  // The text while the component holds it (its peer does not own it).
  std::string& HeldText() { return text_; }

 private:
  ControlOwner& owner_;
  ControlDesign design_;
  TControl* parent_;
  std::unique_ptr<ControlPeer> peer_;
  std::string text_;
  TFont font_;
  TRect bounds_;
  bool enabled_ = true;
};

class TButton : public TControl {
 public:
  using TControl::TControl;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
};

class TPanel : public TControl {
 public:
  using TControl::TControl;
};

class TGroupBox : public TControl {
 public:
  using TControl::TControl;
};

class TEdit : public TControl {
 public:
  using TControl::TControl;
};

class TMemo : public TControl {
 public:
  using TControl::TControl;
  // Adds `text` as a new line at the end (a CR LF inside it starts a further line).
  void AddLine(const std::string& text);
  void Clear() { SetText(""); }
};

class TComboBox : public TControl {
 public:
  using TControl::TControl;
  const std::vector<std::string>& Items() const { return items_; }
  void AddItem(const std::string& item);

  TKeyEvent OnKeyDown;
  // Called by the peer for every key pressed in the box; the key goes on to the box.
  void DoKeyDown(unsigned short key);

 private:
  std::vector<std::string> items_;
};

class TTimer : public TComponent {
 public:
  TTimer(std::string name, Backend& backend);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned interval);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  TNotifyEvent OnTimer;
  // Called by the peer at each tick.
  void DoTimer();

 private:
  std::unique_ptr<TimerPeer> peer_;
  unsigned interval_ = 1000;
  bool enabled_ = false;
};

class TMenuItem : public TComponent {
 public:
  TMenuItem(std::string name, std::string caption)
      : TComponent(std::move(name)), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  bool IsSeparator() const { return caption_ == "-"; }

  TNotifyEvent OnClick;
  void DoClick();

 private:
  std::string caption_;
};

class TPopupMenu : public TComponent {
 public:
  // `owner` is the peer of the form the menu belongs to.
  TPopupMenu(const MenuDesign& design, FormPeer& owner);
  const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return items_; }
  TMenuItem* Find(const std::string& name) const;
  void Popup(int x, int y);

 private:
  std::vector<std::unique_ptr<TMenuItem>> items_;
  std::unique_ptr<MenuPeer> peer_;
};

}  // namespace forms
