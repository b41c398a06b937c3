"""Runs the case in a network namespace of its own.

Inside: only loopback, up, and net.ipv4.ping_group_range opened to every group, so that the
program's ICMP datagram sockets work without privileges, as on a desktop that allows them.
Probes can reach nothing but 127.0.0.0/8 there. With silent_dns the namespace's resolver asks
a listener on loopback that never answers (scripts/silent-dns-run.sh), so a host-name lookup
fails after the resolver's own short timeout and no query leaves the machine.
"""

import os
import socket
import subprocess
import sys
import tempfile
from pathlib import Path

_INSIDE = "TESSIK_LINUX_E2E_NETNS"
REPO = Path(__file__).resolve().parents[2]


def enter(silent_dns=False, hostname=None, hosts=None, resolv=None, ping_range="0 2147483647", mounts=False):
    """Re-runs this script inside a fresh namespace, unless it already runs in its own one.

    hostname and hosts give the namespace a host name of its own (a UTS namespace) and an
    /etc/hosts of its own (a mount namespace), so that the host's names are known exactly;
    resolv an /etc/resolv.conf of its own. ping_range is the namespace's
    net.ipv4.ping_group_range ("1 0" lets no group open a datagram ICMP socket); mounts gives
    the case a mount namespace of its own for what it mounts.
    """
    if inside():
        _set_up_inside(hostname, hosts, resolv, ping_range)
        return
    env = dict(os.environ, **{_INSIDE: "inside"})
    argv = [sys.executable, *sys.argv]
    if silent_dns:
        command = [str(REPO / "scripts" / "silent-dns-run.sh"), *argv]
    elif hostname or hosts or resolv or mounts:
        command = ["unshare", "--net", "--uts", "--mount", "--propagation", "private", "--", *argv]
    else:
        command = ["unshare", "--net", "--", *argv]
    sys.stdout.flush()
    sys.stderr.flush()
    os.execvpe(command[0], command, env)


def _set_up_inside(hostname, hosts, resolv, ping_range):
    if _own_namespace_interfaces() != ["lo"]:
        raise SystemExit(f"netns: expected only loopback here, found {_own_namespace_interfaces()}")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    Path("/proc/sys/net/ipv4/ping_group_range").write_text(ping_range + "\n")
    if hostname:
        socket.sethostname(hostname)
    for content, target in ((hosts, "/etc/hosts"), (resolv, "/etc/resolv.conf")):
        if content is None:
            continue
        handle, path = tempfile.mkstemp(prefix="tessik-etc.")
        with os.fdopen(handle, "w") as file:
            file.write(content)
        os.chmod(path, 0o644)
        subprocess.run(["mount", "--bind", path, target], check=True)
        # The mount holds the file; the name is not needed any more.
        os.unlink(path)


def _own_namespace_interfaces():
    lines = Path("/proc/net/dev").read_text().splitlines()[2:]
    return sorted(line.split(":")[0].strip() for line in lines)


def inside():
    return os.environ.get(_INSIDE) == "inside"
