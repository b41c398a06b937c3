#include "app/linux/StartRights.h"

#include <grp.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "probe/linux/EchoHelper.h"

namespace tessik::posix {

namespace {

[[noreturn]] void Fail(const std::string& step, int error) {
  throw RightsError("无法放弃进程的权限（" + step + ": " + std::strerror(error) + "）");
}

struct Capabilities {
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};

  bool Empty() const {
    for (const auto& d : Data)
      if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) return false;
    return true;
  }
  bool Effective(int cap) const { return (Data[CAP_TO_INDEX(cap)].effective & CAP_TO_MASK(cap)) != 0; }
};

Capabilities ReadCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  Capabilities caps;
  if (::syscall(SYS_capget, &header, caps.Data) != 0) Fail("capget", errno);
  return caps;
}

// Who the program is to run as, where that is not who it runs as now.
struct Identity {
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<gid_t> Groups;  // the user's own
  std::string Name;
  std::string Home;
};

std::optional<unsigned long> ParseId(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  for (const char* c = text; *c != '\0'; ++c)
    if (*c < '0' || *c > '9') return std::nullopt;
  errno = 0;
  const unsigned long value = std::strtoul(text, nullptr, 10);
  if (errno != 0 || value >= static_cast<unsigned long>(static_cast<uid_t>(-1))) return std::nullopt;
  return value;
}

// Root started by sudo becomes the user who ran it; plain root stays root. SUDO_UID counts only
// for real root: anyone else can set it. (A set-user-ID start Qt refuses by itself.)
std::optional<Identity> TargetIdentity() {
  if (::getuid() == 0 && ::geteuid() == 0) {
    const char* sudoUid = std::getenv("SUDO_UID");
    if (sudoUid == nullptr) return std::nullopt;
    const auto uid = ParseId(sudoUid);
    if (!uid) Fail("SUDO_UID=" + std::string(sudoUid), EINVAL);
    if (*uid == 0) return std::nullopt;
    const passwd* user = ::getpwuid(static_cast<uid_t>(*uid));
    if (user == nullptr) Fail("SUDO_UID=" + std::string(sudoUid), ENOENT);
    Identity who;
    who.Uid = static_cast<uid_t>(*uid);
    who.Gid = user->pw_gid;
    if (const char* sudoGid = std::getenv("SUDO_GID")) {
      const auto gid = ParseId(sudoGid);
      if (!gid) Fail("SUDO_GID=" + std::string(sudoGid), EINVAL);
      who.Gid = static_cast<gid_t>(*gid);
    }
    who.Name = user->pw_name;
    who.Home = user->pw_dir;
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(user->pw_name, who.Gid, groups.data(), &count) < 0) groups.resize(static_cast<std::size_t>(count) + 1);
    groups.resize(static_cast<std::size_t>(count));
    who.Groups = std::move(groups);
    return who;
  }
  return std::nullopt;
}

bool DatagramIcmpAllowed() {
  const UniqueFd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  return static_cast<bool>(probe);
}

void DropBoundingSet() {
  for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 && ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
      Fail("PR_CAPBSET_DROP", errno);
}

void DropCapabilities() {
  // Kernels before 4.3 have no ambient set: nothing to clear there.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    Fail("PR_CAP_AMBIENT_CLEAR_ALL", errno);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) Fail("capset", errno);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("PR_SET_NO_NEW_PRIVS", errno);
}

void BecomeGroups(const Identity& who) {
  if (::setgroups(who.Groups.size(), who.Groups.data()) != 0) Fail("setgroups", errno);
  if (::setresgid(who.Gid, who.Gid, who.Gid) != 0) Fail("setresgid", errno);
}

void BecomeUser(const Identity& who) {
  if (::setresuid(who.Uid, who.Uid, who.Uid) != 0) Fail("setresuid", errno);
}

void Verify(const std::optional<Identity>& who) {
  if (!ReadCapabilities().Empty()) Fail("CapEff/CapPrm", EPERM);
  if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) != 1) Fail("PR_GET_NO_NEW_PRIVS", EPERM);
  for (int cap = 0; cap <= CAP_LAST_CAP; ++cap)
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1) Fail("CapAmb", EPERM);
  if (!who) return;
  uid_t ru, eu, su;
  gid_t rg, eg, sg;
  if (::getresuid(&ru, &eu, &su) != 0 || ::getresgid(&rg, &eg, &sg) != 0) Fail("getresuid", errno);
  if (ru != who->Uid || eu != who->Uid || su != who->Uid || rg != who->Gid || eg != who->Gid || sg != who->Gid)
    Fail("setresuid/setresgid", EPERM);
  // The old identity must be out of reach for good.
  if (who->Uid != 0 && ::setuid(0) == 0) Fail("setuid(0)", EPERM);
}

// A sudo start's environment names root's folders (sudo resets HOME to root's): the user's own
// home, and none of the base directories that belong to someone else.
void TakeUsersEnvironment(const Identity& who) {
  ::setenv("HOME", who.Home.c_str(), 1);
  ::setenv("USER", who.Name.c_str(), 1);
  ::setenv("LOGNAME", who.Name.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* path = std::getenv(name);
    if (path == nullptr) continue;
    struct stat info{};
    const bool someoneElses = ::stat(path, &info) == 0 ? info.st_uid != who.Uid : errno != ENOENT;
    if (someoneElses) ::unsetenv(name);
  }
}

}  // namespace

StartRights UseAndDropRights() {
  StartRights kept;
  const Capabilities held = ReadCapabilities();
  const std::optional<Identity> who = TargetIdentity();
  // An ordinary user's start has nothing to give up, and stays as it was.
  if (held.Empty() && !who) return kept;

  // The user's groups first: they decide whether the datagram socket is allowed (the kernel
  // checks them against net.ipv4.ping_group_range), and root keeps its capabilities meanwhile.
  if (who) BecomeGroups(*who);
  // Without CAP_SETPCAP (a file capability alone) the bounding set stays; PR_SET_NO_NEW_PRIVS
  // keeps any exec from gaining what it still allows. The helper gives up the same as the
  // program, before it serves anything.
  const auto giveUp = [&] {
    if (held.Effective(CAP_SETPCAP)) DropBoundingSet();
    if (who) BecomeUser(*who);
    DropCapabilities();
    Verify(who);
  };
  if (held.Effective(CAP_NET_RAW) && !DatagramIcmpAllowed())
    kept.EchoHelper = StartEchoHelper(OpenEchoHelperSockets(), giveUp);
  giveUp();
  if (who) TakeUsersEnvironment(*who);
  return kept;
}

}  // namespace tessik::posix
