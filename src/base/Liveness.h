#pragma once
// Whether an object is still there, for its members that run a callback which may destroy it
// (a completion that stops the service, closes the window or ends the program): the member
// takes a witness before the call and asks it afterwards, before touching anything of the
// object again. For the object's own thread; portable, no system header.

#include <memory>

namespace tessik {

class Liveness {
 public:
  class Witness {
   public:
    // The object is gone since the witness was taken.
    bool Gone() const { return token_.expired(); }

   private:
    friend class Liveness;
    explicit Witness(std::weak_ptr<const int> token) : token_(std::move(token)) {}
    std::weak_ptr<const int> token_;
  };

  Liveness() = default;
  // Each object has its own: a copy neither shares the original's nor takes it over.
  Liveness(const Liveness&) : Liveness() {}
  Liveness& operator=(const Liveness&) { return *this; }

  Witness Watch() const { return Witness(token_); }

 private:
  std::shared_ptr<const int> token_ = std::make_shared<const int>(0);
};

}  // namespace tessik
