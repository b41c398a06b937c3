#!/usr/bin/python3
"""A downloader's check of a release (scripts/check-release.sh), and builds from source archives.

    release_check.py setup   --source <repository> --work <folder> [--jobs N]
    release_check.py check   --work <folder> [--jobs N]
    release_check.py export  --work <folder> [--jobs N]
    release_check.py debian12 --work <folder> [--jobs N]

setup makes the release every other step uses: a clone of the source's HEAD, both packages
built there by the README's commands (the publisher's build), the four downloaded files copied
into <work>/downloads, then a later commit on top, so that the clone's HEAD is not the release.
check: the check, given only the downloaded files, builds the release's commit in a worktree of
its own and says OK for both, printing only its own lines; then crafted checksum files and
downloads (a path, another file's name, two lines, a wrong hash, another version, a changed
download, a commit the clone lacks, ...) are each refused or failed with their message, reusing
that worktree's build. export: `git archive` of the release's commit, unpacked outside any
repository and inside another one (whose commit time is 2001), each built with no
SOURCE_DATE_EPOCH: the same bytes as the publisher's build. debian12: the check in a clean
Debian 12 root (debootstrap --variant=minbase bookworm, kept; an overlay per run, in a mount
namespace of its own, as tests/linux-e2e/clean_root.py does): declined, it installs nothing;
with --yes it installs the release build's list alone, as many packages as it said, and says OK.
"""

import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "linux-e2e"))

PRESETS = ("windows", "linux")
LATER_DATE = "2027-01-02T00:00:00Z"
failures = []


def check(condition, message):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        failures.append(message)
    return condition


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    env.update(extra)
    return env


def git(*args, cwd, **extra):
    return subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True, text=True,
                          env=clean_env(**extra)).stdout.strip()


def build_packages(tree: Path, jobs, log: Path):
    """The README's release build of both editions in `tree`, its output in `log`."""
    steps = []
    for preset in PRESETS:
        steps += [f"cmake --preset {preset}", f"cmake --build --preset {preset} -j {jobs}",
                  f"cmake --build --preset {preset} --target package"]
    with open(log, "w") as out:
        code = subprocess.run(["bash", "-c", " && ".join(steps)], cwd=tree, stdout=out, stderr=subprocess.STDOUT,
                              env=clean_env()).returncode
    if code != 0:
        print("".join(log.read_text().splitlines(True)[-40:]))
        raise SystemExit(f"FAIL the build in {tree} failed; see {log}")


def release(work: Path):
    return json.loads((work / "release.json").read_text())


def artefacts(version):
    return ["build/windows/src/tessik.exe", f"build/windows/tessik-{version}-win64.zip",
            f"build/windows/tessik-{version}-win64.zip.sha256", "build/linux/src/tessik",
            f"build/linux/tessik_{version}_amd64.deb", f"build/linux/tessik_{version}_amd64.deb.sha256"]


def setup(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    commit = git("rev-parse", "HEAD", cwd=args.source)
    clone = work / "clone"
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", str(args.source), str(clone)], check=True)
    git("checkout", "--quiet", "-B", "release-check", commit, cwd=clone)
    version = re.search(r"project\(\s*tessik\s+VERSION\s+([0-9.]+)", (clone / "CMakeLists.txt").read_text()).group(1)
    print(f"the release: commit {commit}, version {version}, built in {clone}", flush=True)
    build_packages(clone, args.jobs, work / "publisher.log")
    downloads = work / "downloads"
    downloads.mkdir()
    files = [f"tessik-{version}-win64.zip", f"tessik_{version}_amd64.deb"]
    for name, preset in zip(files, PRESETS):
        for file in (name, name + ".sha256"):
            shutil.copy(clone / "build" / preset / file, downloads / file)
    identity = {"GIT_AUTHOR_NAME": "Tester", "GIT_AUTHOR_EMAIL": "tester@tessik.example",
                "GIT_AUTHOR_DATE": LATER_DATE, "GIT_COMMITTER_NAME": "Tester",
                "GIT_COMMITTER_EMAIL": "tester@tessik.example", "GIT_COMMITTER_DATE": LATER_DATE}
    git("commit", "--quiet", "--allow-empty", "-m", "A later commit", cwd=clone, **identity)
    (work / "release.json").write_text(json.dumps({"commit": commit, "version": version, "files": files}))
    print(f"downloads: {', '.join(sorted(p.name for p in downloads.iterdir()))}; the clone's HEAD is now "
          f"{git('rev-parse', 'HEAD', cwd=clone)}")
    return 0


def run_check(clone: Path, arguments, jobs, stdin=None):
    result = subprocess.run(["bash", str(clone / "scripts/check-release.sh"), *map(str, arguments)],
                            capture_output=True, text=True, input=stdin, env=clean_env(CMAKE_BUILD_PARALLEL_LEVEL=str(jobs)))
    return result.returncode, result.stdout + result.stderr


def own_lines_only(output, what):
    strangers = [line for line in output.splitlines() if not line.startswith(("check-release: ", "install-deps: "))]
    check(not strangers, f"{what}: only the check's own lines" + (f"; also {strangers[:5]}" if strangers else ""))


def sha256(path: Path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def crafted_cases(downloads: Path, commit, version):
    """(name, files to write {name: bytes}, extra arguments, exit code, message) for each case."""
    zip_name, deb_name = f"tessik-{version}-win64.zip", f"tessik_{version}_amd64.deb"
    zip_bytes, deb_bytes = (downloads / zip_name).read_bytes(), (downloads / deb_name).read_bytes()
    zip_line = (downloads / f"{zip_name}.sha256").read_bytes()
    deb_line = (downloads / f"{deb_name}.sha256").read_bytes()
    digest = hashlib.sha256(zip_bytes).hexdigest()
    wrong = digest[:-1] + ("0" if digest[-1] != "0" else "1")
    changed = bytearray(zip_bytes)
    changed[len(changed) // 2] ^= 0xFF  # in a member's data: the comment at the end stays
    changed = bytes(changed)
    other = "1.7.302.1209"
    other_zip = f"tessik-{other}-win64.zip"
    stranger = Path(tempfile.mkdtemp()) / zip_name
    stranger.write_bytes(zip_bytes)
    with zipfile.ZipFile(stranger, "a") as archive:
        archive.comment = f"tessik-{version}-win64\ncommit {'ab' * 20}\n".encode()
    stranger_bytes = stranger.read_bytes()
    with zipfile.ZipFile(stranger, "a") as archive:
        archive.comment = b""
    nameless_bytes = stranger.read_bytes()
    shutil.rmtree(stranger.parent)
    line = lambda data, name: f"{hashlib.sha256(data).hexdigest()}  {name}\n".encode()  # noqa: E731
    s = f"{zip_name}.sha256"
    return [
        ("a path", {zip_name: zip_bytes, s: f"{digest}  ../../README.md\n".encode()}, [], 2,
         "names a path, '../../README.md'"),
        ("an absolute path", {deb_name: deb_bytes, f"{deb_name}.sha256": f"{digest}  /etc/{deb_name}\n".encode()}, [],
         2, "names a path"),
        ("another file's name", {zip_name: zip_bytes, s: deb_line}, [], 2,
         f"names '{deb_name}', not {zip_name}, the package it is named after"),
        ("two lines", {zip_name: zip_bytes, s: zip_line + deb_line}, [], 2, "holds 2 lines"),
        ("no checksum line", {zip_name: zip_bytes, s: b"<html>not found</html>\n"}, [], 2, "its line is not"),
        ("a checksum file of no release", {"notes.txt.sha256": zip_line}, [], 2,
         "is not the checksum file of a release"),
        ("a wrong hash", {zip_name: zip_bytes, s: f"{wrong}  {zip_name}\n".encode()}, [], 1,
         "FAILED: the .sha256 differs from the download and the rebuild"),
        ("a hash of another version", {other_zip: zip_bytes, f"{other_zip}.sha256": line(zip_bytes, other_zip)}, [],
         1, f"FAILED: commit {commit} builds no {other_zip} (it builds {zip_name}"),
        ("a changed download, its .sha256 made to fit", {zip_name: changed, s: line(changed, zip_name)}, [], 1,
         "FAILED: the rebuild differs from the download and its .sha256"),
        ("a changed download", {zip_name: changed, s: zip_line}, [], 1,
         "FAILED: the download differs from its .sha256 and the rebuild"),
        ("a commit the clone lacks", {zip_name: stranger_bytes, s: line(stranger_bytes, zip_name)}, [], 2,
         f"commit {'ab' * 20} (of {zip_name}) is not in this clone"),
        ("a download that names no commit", {zip_name: nameless_bytes, s: line(nameless_bytes, zip_name)}, [], 2,
         "names no commit; give the release's commit with --commit"),
        ("another commit given than the download names", {zip_name: zip_bytes, s: zip_line}, ["--commit", "HEAD"],
         2, f"{zip_name} names commit {commit}, not 'HEAD'"),
        ("no package beside its .sha256", {s: zip_line}, [], 2, f"{zip_name} is not beside"),
        ("no package, the commit given", {s: zip_line}, ["--commit", commit[:12]], 0,
         f"{zip_name}: OK (its .sha256 and the rebuild of commit {commit} agree; no download beside it)"),
    ]


def check_release(args):
    work = args.work
    rel = release(work)
    clone, downloads, commit = work / "clone", work / "downloads", rel["commit"]
    # A build of the check's own, not one left by an earlier run.
    shutil.rmtree(clone / "build/check-release", ignore_errors=True)
    git("worktree", "prune", cwd=clone)
    sums = sorted(downloads.glob("*.sha256"))
    code, output = run_check(clone, ["--yes", *sums], args.jobs)
    print(output, end="")
    check(code == 0, f"the check of the downloaded files exits 0 (it gave {code})")
    for name in rel["files"]:
        check(f"check-release: {name}: OK (the download, its .sha256 and the rebuild of commit {commit} agree)"
              in output, f"{name}: OK, the rebuild of the release's commit, not of the clone's HEAD")
    check((clone / "build/check-release" / commit / "build/windows/src/tessik.exe").is_file(),
          "the check built in a worktree of its own, named by the commit")
    own_lines_only(output, "the check")

    for name, files, extra, wanted, message in crafted_cases(downloads, commit, rel["version"]):
        folder = work / "crafted" / re.sub(r"\W+", "-", name)
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for file, data in files.items():
            (folder / file).write_bytes(data)
        code, output = run_check(clone, ["--yes", *extra, *sorted(folder.glob("*.sha256"))], args.jobs)
        shown = " | ".join(line for line in output.splitlines() if "building" not in line)
        check(code == wanted and message in output,
              f"{name}: exit code {code} (wanted {wanted}), {'says' if message in output else 'LACKS'} {message!r}"
              + ("" if code == wanted and message in output else f"; it said: {shown}"))
        own_lines_only(output, name)
    return 1 if failures else 0


def export(args):
    """git archive of the release's commit, built outside any repository and inside another."""
    work = args.work
    rel = release(work)
    clone = work / "clone"
    archive = work / "export.tar"
    git("archive", "--format=tar", "--prefix=tessik/", "-o", str(archive), rel["commit"], cwd=clone)
    outside = Path(tempfile.mkdtemp(prefix="tessik-export."))
    inside_repo = work / "outer-repository"
    shutil.rmtree(inside_repo, ignore_errors=True)
    (inside_repo / "vendor").mkdir(parents=True)
    old = {"GIT_AUTHOR_NAME": "Other", "GIT_AUTHOR_EMAIL": "other@tessik.example", "GIT_AUTHOR_DATE": "2001-01-01T00:00:00Z",
           "GIT_COMMITTER_NAME": "Other", "GIT_COMMITTER_EMAIL": "other@tessik.example",
           "GIT_COMMITTER_DATE": "2001-01-01T00:00:00Z"}
    git("init", "--quiet", cwd=inside_repo)
    (inside_repo / "notes.txt").write_text("another project\n")
    git("add", "notes.txt", cwd=inside_repo)
    git("commit", "--quiet", "-m", "Another project", cwd=inside_repo, **old)
    trees = {"outside any repository": outside, "inside another repository": inside_repo / "vendor"}
    try:
        for tree in trees.values():
            subprocess.run(["tar", "-xf", str(archive), "-C", str(tree)], check=True)
        outside_git = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=outside / "tessik",
                                     capture_output=True, text=True)
        check(outside_git.returncode != 0, f"{outside} is in no git repository")
        check(git("rev-parse", "--show-toplevel", cwd=inside_repo / "vendor/tessik") == str(inside_repo.resolve()),
              "the second export lies inside another repository")
        with ThreadPoolExecutor(len(trees)) as pool:
            list(pool.map(lambda item: build_packages(item[1] / "tessik", args.jobs,
                                                      work / f"export-{item[0].split()[0]}.log"), trees.items()))
        for what, tree in trees.items():
            for relative in artefacts(rel["version"]):
                ours, theirs = tree / "tessik" / relative, clone / relative
                same = ours.is_file() and ours.read_bytes() == theirs.read_bytes()
                check(same, f"{what}: {relative} " + (f"is the same, {sha256(ours)}" if same else
                      f"differs from the clone's build ({ours.stat().st_size if ours.is_file() else 'no'} bytes)"))
    finally:
        shutil.rmtree(outside, ignore_errors=True)
    if not failures:
        shutil.rmtree(inside_repo, ignore_errors=True)
    return 1 if failures else 0


def debian12(args):
    import clean_root
    work = args.work / "debian12"
    if args.inside:
        return debian12_inside(args, work)
    mirror = clean_root.debian_mirror()
    if not clean_root.serves(mirror, "bookworm"):
        print("FAIL this machine's Debian mirror does not serve bookworm")
        return 1
    work.mkdir(parents=True, exist_ok=True)
    for old in work.glob("run.*"):
        shutil.rmtree(old, ignore_errors=True)
    clean_root.make_root(mirror, "bookworm", work / "roots")
    command = ["unshare", "--mount", "--", sys.executable, __file__, "debian12", "--inside", "--work", str(args.work),
               "--jobs", str(args.jobs)]
    code = subprocess.run(command).returncode
    if code == 0:
        for layer in work.glob("run.*"):
            shutil.rmtree(layer, ignore_errors=True)
    return code


def debian12_inside(args, work: Path):
    rel = release(args.work)
    roots = work / "roots"
    layer = Path(tempfile.mkdtemp(prefix="run.", dir=work))
    merged, upper, scratch = layer / "merged", layer / "upper", layer / "scratch"
    for folder in (merged, upper, scratch):
        folder.mkdir()
    archives = roots / "bookworm-archives"
    (archives / "partial").mkdir(parents=True, exist_ok=True)
    mount = lambda *a: subprocess.run(["mount", *a], check=True)  # noqa: E731
    mount("--make-rprivate", "/")
    mount("-t", "overlay", "overlay", "-o", f"lowerdir={roots / 'bookworm'},upperdir={upper},workdir={scratch}",
          str(merged))
    mount("-t", "proc", "proc", str(merged / "proc"))
    for name in ("dev", "sys"):
        mount("--rbind", f"/{name}", str(merged / name))
    mount("--bind", str(archives), str(merged / "var/cache/apt/archives"))
    shutil.copy("/etc/resolv.conf", merged / "etc/resolv.conf")
    # The downloader's clone and downloads; the clone made here, as git is not there yet.
    subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", str(args.work / "clone"), str(merged / "root/tessik")],
                   check=True)
    shutil.copytree(args.work / "downloads", merged / "root/downloads")
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "HOME": "/root",
           "CMAKE_BUILD_PARALLEL_LEVEL": str(args.jobs)}

    def chroot(*command, stdin=None):
        result = subprocess.run(["chroot", str(merged), *command], env=env, input=stdin, capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def installed():
        return set(chroot("dpkg-query", "-W", "-f", "${Package}\\n")[1].split())

    print(f"Debian {chroot('cat', '/etc/debian_version')[1].strip()} (bookworm), minbase", flush=True)
    release_list = chroot("bash", "/root/tessik/scripts/install-deps.sh", "--release", "--list")[1].split()
    every = chroot("bash", "/root/tessik/scripts/install-deps.sh", "--list")[1].split()
    tests_only = sorted(set(every) - set(release_list))
    sums = [f"/root/downloads/{name}.sha256" for name in rel["files"]]
    check_command = ["bash", "/root/tessik/scripts/check-release.sh"]

    before = installed()
    code, output = chroot(*check_command, *sums, stdin="n\n")
    print(output, end="")
    told = re.search(r"^install-deps: apt will install (\d+) packages", output, re.M)
    check(code != 0 and told is not None and "nothing installed" in output,
          f"declined, the check says how many packages and stops (exit code {code})")
    check(installed() == before, "declined, it installs nothing")

    code, output = chroot(*check_command, "--yes", *sums)
    print(output, end="")
    check(code == 0, f"with --yes the check exits 0 (it gave {code})")
    for name in rel["files"]:
        check(f"check-release: {name}: OK (the download, its .sha256 and the rebuild of commit {rel['commit']} agree)"
              in output, f"{name}: OK")
    own_lines_only(output, "the check")
    told_yes = re.search(r"^install-deps: apt will install (\d+) packages", output, re.M)
    new = installed() - before
    check(told_yes is not None and int(told_yes.group(1)) == len(new),
          f"it installed {len(new)} packages, the number it said ({told_yes.group(1) if told_yes else None})")
    check(set(release_list) <= installed(), "every package of the release build's list is installed")
    # A package of the tests' list may come only as a dependency of the release build's list.
    closure = chroot("apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests", "--no-conflicts",
                     "--no-breaks", "--no-replaces", "--no-enhances", *release_list)[1]
    needed = {line for line in closure.splitlines() if line and not line[0].isspace() and not line.startswith("<")}
    brought = sorted(new & set(tests_only))
    extra = sorted(set(brought) - needed)
    check(not extra, "no package of the tests' list is installed but as a dependency of the release build's"
          + (f": {extra}" if extra else f" ({', '.join(brought) or 'none'} came as dependencies)"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("step", choices=("setup", "check", "export", "debian12"))
    parser.add_argument("--source", type=Path)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--inside", action="store_true")
    args = parser.parse_args()
    args.work = args.work.resolve()
    if args.step != "setup" and not (args.work / "release.json").is_file():
        print(f"FAIL no release in {args.work}: the setup step makes it")
        return 1
    code = {"setup": setup, "check": check_release, "export": export, "debian12": debian12}[args.step](args)
    print(f"{len(failures)} failed" if failures else "all passed")
    return code


if __name__ == "__main__":
    sys.exit(main())
