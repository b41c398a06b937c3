#include "probe/linux/PosixResolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "probe/Ipv6Text.h"

namespace tessik::posix {

namespace {

// Linux host names have at most 64 bytes (HOST_NAME_MAX); a larger buffer tells a name that
// fits from one cut short.
constexpr std::size_t kOwnNameBuffer = 256;

// The host name as gethostname writes it into `bufferSize` bytes, or none when the query
// fails or the name and its terminating zero need more room.
std::optional<std::string> HostNameWithin(std::size_t bufferSize) {
  if (bufferSize == 0) return std::nullopt;
  std::string buffer(bufferSize, '\0');
  // Fails with ENAMETOOLONG when the name and its terminating zero need more room.
  if (::gethostname(buffer.data(), bufferSize) != 0) return std::nullopt;
  const auto end = buffer.find('\0');
  if (end == std::string::npos) return std::nullopt;
  buffer.resize(end);
  return buffer;
}

// getaddrinfo's list freed with its owner.
struct AddressListDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

HostRecordAddresses LookUpHostAddresses(const std::string& name) {
  std::string host = name;
  if (host.empty()) {
    // gethostbyname("") is the local host; getaddrinfo knows no such name.
    const auto own = HostNameWithin(kOwnNameBuffer);
    if (!own || own->empty()) return std::nullopt;
    host = *own;
  }
  addrinfo hints{};
  // Both families: the probe run takes the first IPv4 address, and an IPv6 one only where
  // the record has none.
  hints.ai_family = AF_UNSPEC;
  // One socket type, so each address comes once per record, not once per type. No
  // AI_ADDRCONFIG: a host whose only interface is loopback still resolves names.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return std::nullopt;
  const std::unique_ptr<addrinfo, AddressListDeleter> owner(list);
  std::vector<IpAddress> addresses;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    std::optional<IpAddress> address;
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in{};
      std::memcpy(&in, entry->ai_addr, sizeof in);
      address = IpAddress::Ipv4(in.sin_addr.s_addr);
    } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 in6{};
      std::memcpy(&in6, entry->ai_addr, sizeof in6);
      IpAddress::Ipv6Bytes bytes{};
      std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
      address = IpAddress::Ipv6(bytes, in6.sin6_scope_id);
    }
    // A host record lists each address once.
    if (address && std::find(addresses.begin(), addresses.end(), *address) == addresses.end())
      addresses.push_back(*address);
  }
  return addresses;
}

PosixResolver::PosixResolver()
    : delivery_([this] { return flights_.Collect(); }), flights_(&LookUpHostAddresses, &PosixResolver::StartWorker, delivery_) {}

// The delivery goes first (with it any collect already asked for); workers still out find
// nothing to wake.
PosixResolver::~PosixResolver() = default;

bool PosixResolver::StartWorker(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // no thread: the lookup was never started
  }
}

std::optional<IpAddress> PosixResolver::ParseAddress(const std::string& text) {
  in_addr address{};
  // inet_addr's all-ones failure value stays a failure here, as it is on Windows.
  if (::inet_aton(text.c_str(), &address) == 0 || address.s_addr == INADDR_NONE) return std::nullopt;
  return IpAddress::Ipv4(address.s_addr);
}

std::optional<IpAddress> PosixResolver::ParseIpv6Address(const std::string& text) {
  const auto literal = ParseIpv6Literal(text);
  if (!literal) return std::nullopt;
  if (literal->Zone.empty()) return IpAddress::Ipv6(literal->Bytes);
  // An interface by its index or by its name, as the system's own tools take it.
  std::optional<std::uint32_t> zone = NumericZone(literal->Zone);
  if (!zone) {
    const unsigned index = ::if_nametoindex(literal->Zone.c_str());
    if (index == 0) return std::nullopt;
    zone = index;
  }
  return IpAddress::Ipv6(literal->Bytes, *zone);
}

HostRecordAddresses PosixResolver::HostAddresses(const std::string& name) { return LookUpHostAddresses(name); }

std::string PosixResolver::AddressText(const IpAddress& address) {
  if (address.IsIpv6()) {
    std::string text = Ipv6AddressText(address.Ipv6Octets());
    if (address.Ipv6Zone() != 0) {
      char name[IF_NAMESIZE] = {};
      text += "%";
      text += ::if_indextoname(address.Ipv6Zone(), name) != nullptr ? std::string(name)
                                                                      : std::to_string(address.Ipv6Zone());
    }
    return text;
  }
  in_addr in{};
  in.s_addr = address.Ipv4NetworkOrder();
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &in, text, sizeof text) == nullptr) return "";
  return text;
}

std::optional<std::string> PosixResolver::GetHostName(std::size_t bufferSize) {
  return HostNameWithin(bufferSize);
}

std::optional<LookupTicket> PosixResolver::StartLookup(const std::string& name, LookupDone done) {
  return flights_.Start(name, std::move(done));
}

void PosixResolver::CancelLookup(LookupTicket ticket) { flights_.Cancel(ticket); }

}  // namespace tessik::posix
