#!/usr/bin/python3
"""Makes a package's archive depend on its contents alone, not on the machine that made it.

    normalize_package.py zip <zip> <staging folder> <epoch> <commit>
        writes <zip> anew from the files under <staging folder>, inside a folder named like
        it: members in sorted order, each with the time <epoch>, mode 644 or 755 (kept from
        the executable bit) and no owner. The archive's comment names the commit (when not
        empty) on its last line, "commit <commit>", which is also the last line of the file:
        `unzip -z` or `tail -n 1` shows it.
    normalize_package.py deb <deb> <epoch>
        rewrites the headers of the .deb's ar members: time <epoch>, owner and group 0, mode
        644 (the archiver wrote the build's clock, umask and user there).

Run by cmake/ReproduciblePackage.cmake after CPack has written the package and before it
writes the checksum.
"""

import os
import sys
import time
import zipfile
from pathlib import Path


def write_zip(target: Path, staging: Path, epoch: int, commit: str):
    files = sorted((p for p in staging.rglob("*") if p.is_file()), key=lambda p: p.relative_to(staging).as_posix())
    # The zip format's times start in 1980 and carry no zone: the epoch's UTC time.
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    temporary = target.with_name(target.name + ".part")
    with zipfile.ZipFile(temporary, "w") as archive:
        if commit:
            archive.comment = f"{staging.name}\ncommit {commit}\n".encode("ascii")
        for path in files:
            info = zipfile.ZipInfo(f"{staging.name}/{path.relative_to(staging).as_posix()}", date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below is read
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, path.read_bytes(), compresslevel=9)
    temporary.replace(target)


AR_MAGIC = b"!<arch>\n"
AR_HEADER = 60


def normalize_deb(target: Path, epoch: int):
    data = bytearray(target.read_bytes())
    if not data.startswith(AR_MAGIC):
        sys.exit(f"{target}: not an ar archive")
    at = len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + AR_HEADER]
        if len(header) != AR_HEADER or header[58:60] != b"`\n":
            sys.exit(f"{target}: damaged ar header at offset {at}")
        size = int(header[48:58].decode("ascii").strip())
        fields = (f"{epoch:<12}" f"{0:<6}" f"{0:<6}" f"{0o100644:<8o}").encode("ascii")
        data[at + 16:at + 48] = fields
        at += AR_HEADER + size + (size & 1)
    target.write_bytes(bytes(data))


def main(argv):
    if len(argv) == 6 and argv[1] == "zip":
        write_zip(Path(argv[2]), Path(argv[3]), int(argv[4]), argv[5])
    elif len(argv) == 4 and argv[1] == "deb":
        normalize_deb(Path(argv[2]), int(argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
