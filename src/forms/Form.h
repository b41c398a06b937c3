#pragma once
// A form: one top-level window built hidden from its design table.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/Backend.h"
#include "forms/Controls.h"
#include "forms/Design.h"
#include "forms/Exceptions.h"

namespace forms {

class TForm : public TComponent, public ControlOwner {
 public:
  explicit TForm(const FormDesign& design);
  ~TForm() override;

  const FormDesign& Design() const { return design_; }
  const std::string& Caption() const { return design_.Caption; }
  FormPeer& Peer() const { return *peer_; }
  std::uintptr_t Handle() const { return peer_->Handle(); }

  void Show();
  void Hide();
  // Shown, minimised included.
  bool Visible() const { return peer_->Visible(); }
  bool Minimized() const { return peer_->Minimized(); }
  // Ends a modal showing; closing the application's main form ends the program;
  // any other form is hidden.
  void Close();
  // Shows the form and returns when it is closed. Raises EInvalidOperation when it is shown already.
  void ShowModal();
  bool Modal() const { return modal_; }
  void BringToFront() { peer_->BringToFront(); }

  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled);
  // The font of the form, which controls whose design names none inherit.
  const TFont& Font() const override { return design_.Font; }

  // Outer height, frame and title bar included.
  int Height() const { return peer_->OuterHeight(); }
  void SetHeight(int height);
  int ClientHeight() const { return clientHeight_; }
  // The client area `height` high (96-DPI pixels); the frame keeps its size.
  void SetClientHeight(int height);

  TControl* FindControl(const std::string& name) const;
  template <class T>
  T* Control(const std::string& name) const {
    auto* control = dynamic_cast<T*>(FindControl(name));
    if (!control) throw EInvalidOperation("Component " + name + " not found");
    return control;
  }
  TPopupMenu* Menu(const std::string& name) const;
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }

  // The message map: messages that the window system does not route to a component
  // come here. The default hands them back to the system's own handling.
  virtual void Dispatch(TMessage& message);
  // What the map passes on: a window command is carried out here, once for every backend
  // (a close request closes the form as Close does; the others go to the peer as verbs);
  // any other message goes to the system's own handling.
  void DefaultHandler(TMessage& message);

  TNotifyEvent OnDestroy;

  // Called by the peer, and for the close command: the close box, the system menu's close item.
  void DoCloseRequest();
  // Called by the peer for every message for the message map.
  void DoDispatch(TMessage& message);

  // Places docked controls again after a height changed.
  void Realign() override;

  // Run by the application before the form is destroyed: hides it, then OnDestroy.
  void BeforeDestruction();

 private:
  void CreateControls();
  std::unique_ptr<TControl> MakeControl(const ControlDesign& design, TControl* parent);

  FormDesign design_;
  std::unique_ptr<FormPeer> peer_;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::vector<std::unique_ptr<TPopupMenu>> menus_;
  int clientHeight_ = 0;
  bool modal_ = false;
  bool enabled_ = true;
  bool destroying_ = false;
};

}  // namespace forms
