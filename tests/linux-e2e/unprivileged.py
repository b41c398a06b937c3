"""Running the program as a user without rights, or with only the ones a test gives it, and
reading what a process holds from /proc.

The user is a number of its own (no account is made on the machine): setpriv runs a command
under it; where the program must find the user in the password database (a sudo start), the
case's own mount namespace gets copies of /etc/passwd and /etc/group with the user in them.
"""

import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

USER_ID = 61234
USER_NAME = "tessik-e2e"


def chown_tree(path: Path, uid=USER_ID, gid=USER_ID):
    for root, dirs, files in os.walk(path):
        os.lchown(root, uid, gid)
        for name in dirs + files:
            os.lchown(os.path.join(root, name), uid, gid)


def as_user(args, uid=USER_ID):
    """The command line that runs args as the user, with no supplementary groups."""
    return ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--", *map(str, args)]


def with_file_capability(source: Path, copy: Path, capability="cap_net_raw+ep"):
    """A copy of an executable with a file capability, as `setcap` gives the packaged one."""
    copy.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy2(source, copy)
    copy.chmod(0o755)
    subprocess.run(["setcap", capability, str(copy)], check=True)
    return copy


def user_desktop_env(desktop, home: Path, uid=USER_ID):
    """The desktop's environment for a program run as the user: an X cookie it may read, a home
    and a runtime folder of its own, and no session bus (the desktop's belongs to root)."""
    home.mkdir(parents=True, exist_ok=True)
    runtime = home / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    cookie = home / "xauthority"
    shutil.copy(desktop.env["XAUTHORITY"], cookie)
    chown_tree(home, uid, uid)
    return {"HOME": str(home), "XDG_RUNTIME_DIR": str(runtime), "XAUTHORITY": str(cookie),
            "XDG_CONFIG_HOME": str(home / "config"), "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}


def add_user_to_password_database(home: Path, uid=USER_ID):
    """Bind-mounts copies of /etc/passwd and /etc/group that know the user (only inside the
    case's own mount namespace: the machine's files stay as they are)."""
    for name, line in (("passwd", f"{USER_NAME}:x:{uid}:{uid}::{home}:/bin/sh\n"),
                       ("group", f"{USER_NAME}:x:{uid}:\n")):
        handle, path = tempfile.mkstemp(prefix=f"tessik-{name}.")
        with os.fdopen(handle, "w") as file:
            file.write(Path(f"/etc/{name}").read_text() + line)
        os.chmod(path, 0o644)
        subprocess.run(["mount", "--bind", path, f"/etc/{name}"], check=True)
        os.unlink(path)


def status(pid):
    """/proc/<pid>/status as a dict of its fields."""
    fields = {}
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        key, _, value = line.partition(":")
        fields[key] = value.strip()
    return fields


def raw_sockets(pid):
    """The raw sockets (of this network namespace) the process holds: [/proc/net/raw and raw6 rows]."""
    inodes = set()
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            match = re.fullmatch(r"socket:\[(\d+)\]", os.readlink(fd))
        except OSError:
            continue
        if match:
            inodes.add(match.group(1))
    rows = []
    for table in ("raw", "raw6"):
        for line in Path(f"/proc/net/{table}").read_text().splitlines()[1:]:
            fields = line.split()
            if fields[9] in inodes:
                rows.append({"table": table, "local": fields[1], "rx_queue": int(fields[4].split(":")[1], 16),
                             "uid": int(fields[7]), "inode": fields[9], "drops": int(fields[12])})
    return rows


def icmp_counters():
    """The namespace's ICMP counters (/proc/net/snmp): {name: value}."""
    lines = [l.split() for l in Path("/proc/net/snmp").read_text().splitlines() if l.startswith("Icmp:")]
    return dict(zip(lines[0][1:], map(int, lines[1][1:])))


def icmp6_counters():
    """The namespace's ICMPv6 counters (/proc/net/snmp6): {name: value} of the Icmp6 rows."""
    rows = [l.split() for l in Path("/proc/net/snmp6").read_text().splitlines() if l.startswith("Icmp6")]
    return {name: int(value) for name, value in rows}


def peak_memory_kib(pid):
    return int(status(pid)["VmHWM"].split()[0])
