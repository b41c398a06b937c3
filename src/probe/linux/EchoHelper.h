#pragma once
// The echo helper: the one process of the program that holds a raw ICMP socket. Where the
// datagram ICMP socket is refused and the program starts with CAP_NET_RAW, the start opens the
// raw sockets, forks this helper before Qt exists and gives its own copies up: no code Qt loads
// (a user's plugin) can reach a raw socket, a capability or a descriptor leading to either.
//
// The helper keeps its end of a socket pair and the raw sockets, and nothing else: every other
// descriptor closed, the environment cleared, no capability, no new privileges, not dumpable
// (so the program's user cannot trace it or take its descriptors), and a system-call filter that
// allows only what serving needs. It builds every ICMP message itself, sends echo requests only
// and answers each with that echo's outcome (EchoHelperProtocol.h); it reads only echo replies
// and errors that carry its own identifier. It ends when the program's end of the pair closes.
// No Qt here: the helper runs before Qt exists and loads nothing.

#include <functional>

#include "base/UniqueFd.h"

namespace tessik::posix {

// The raw sockets a helper serves, opened while the process has CAP_NET_RAW.
struct EchoHelperSockets {
  UniqueFd Ipv4;  // SOCK_RAW, IPPROTO_ICMP; none where refused
  UniqueFd Ipv6;  // SOCK_RAW, IPPROTO_ICMPV6; none where refused or there is no IPv6
};
EchoHelperSockets OpenEchoHelperSockets();

// The program's end of a started helper's socket pair, and whether the helper serves IPv6 (it
// holds an ICMPv6 raw socket): the start opened the sockets itself and knows, so the pair
// carries no question about it.
struct EchoHelperLink {
  UniqueFd Channel;
  bool Ipv6 = false;
};

// Forks the helper on `sockets` (of which the calling process keeps no copy) and returns the
// program's end of the socket pair; none when there is no IPv4 raw socket or the pair or the
// fork failed. In the child, `beforeServing` runs first (the start's own giving up of its
// rights); if it throws, the child ends at once.
EchoHelperLink StartEchoHelper(EchoHelperSockets sockets, const std::function<void()>& beforeServing = {});

}  // namespace tessik::posix
