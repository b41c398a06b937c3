#pragma once
// The process's rights at the very start of the Linux program, before any library code that
// reads the environment or the command line (Qt's plugin paths) can run: the one right the
// program has a use for is used there, and every right is given up before anything else runs.
//
// CAP_NET_RAW (a file capability on the binary, or root) is used only to open the raw ICMP
// sockets of the echo helper (probe/linux/EchoHelper.h), and only where the unprivileged
// datagram ICMP socket is refused: the helper is forked with them, and the program keeps only
// its end of their socket pair, so that no plugin Qt loads later finds a raw socket. Started by
// sudo, the program (and the helper) then becomes the user who ran sudo, so that its files are
// that user's own. Then every capability goes (effective, permitted, inheritable, ambient, and
// the bounding set where the process may change it) and no exec can gain one again
// (PR_SET_NO_NEW_PRIVS), in the program and in the helper alike.

#include <stdexcept>
#include <string>

#include "probe/linux/EchoHelper.h"

namespace tessik::posix {

// Dropping the rights failed: the program must not go on.
class RightsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StartRights {
  // The program's end of the echo helper's socket pair (and whether it serves IPv6): only where
  // the datagram socket is refused and the right allowed the raw one.
  EchoHelperLink EchoHelper;
};

// Does all of the above, or raises RightsError.
StartRights UseAndDropRights();

}  // namespace tessik::posix
