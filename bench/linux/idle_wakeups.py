#!/usr/bin/python3
"""Wake-ups of the Linux program while it waits: no run, the window hidden in the tray, or
minimised with no tray host at all. Counted as the kernel counts them: the context switches
of all the process's threads (voluntary and not, /proc/<pid>/task/*/status, read every
0.25 s so that a thread ending in the span keeps its count) over a span, on
a private desktop of the end-to-end tests (Xvfb, openbox, a D-Bus session, trayer).

    /usr/bin/python3 bench/linux/idle_wakeups.py --program P --baseline MinimalQtWindow
        [--compare-with OTHER] [--rounds 3] [--seconds 30]

Variants, taking turns in each round (the order rotating):
  minimal        the baseline: MinimalQtWindow (the main window's widgets and a tray icon, Qt
                 alone), its window minimised, trayer running
  hidden         the program, its window closed to trayer's tray (Qt's XEmbed icon)
  hidden-sni     the program, its window closed to xfce4-panel's tray (its own
                 StatusNotifierItem, on the session bus)
  minimised      the program with no tray host running, its window closed (so minimised)
  other-hidden, other-minimised   the same for --compare-with (another build of tessik)
Prints each variant's switches per round and the medians, and each variant's ratio to the
baseline per round (min / median / max; with the difference, since the baseline may not wake
at all). Needs root (the desktop's display lock in /tmp).
"""

import argparse
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "linux-e2e"))
from desktop import Desktop, wait_for, wakeups_over  # noqa: E402

SETTLE = 3.0  # after the close: the window manager's and the tray's answers are over


def window_of(desktop, pid, title="Ovra网络测试器"):
    def find():
        for wid, name in desktop.windows_of(pid):
            if name == title:
                return wid
        return None
    return wait_for(find, 15, f"the window of {pid}")


def measure(desktop, args, variant, work):
    """Starts the variant, brings it into its waiting state, counts over args.seconds."""
    program, state = variant
    host = {"minimised": None, "hidden-sni": "xfce4-panel"}.get(state, "trayer")
    running = getattr(desktop, "bench_host", "trayer") if desktop.tray_process is not None else None
    if running != host:
        if running:
            desktop.stop_tray()
        if host:
            desktop.start_tray(host)
        desktop.bench_host = host
    config = Path(tempfile.mkdtemp(dir=work))
    process = desktop.spawn(f"idle-{len(desktop.processes)}", [program], env={"XDG_CONFIG_HOME": str(config)})
    try:
        wid = window_of(desktop, process.pid)
        time.sleep(1.0)  # the first paint and the tray's docking
        if program == args.baseline:
            desktop.xdotool("windowminimize", wid)
            wait_for(lambda: desktop.wm_state(wid) == "Iconic", 5, "the baseline to minimise")
        else:
            # Alt+F4, as its user closes it: openbox sends the close request.
            desktop.xdotool("windowactivate", "--sync", wid)
            desktop.key("alt+F4")
            want = "Iconic" if state == "minimised" else "Withdrawn"
            wait_for(lambda: desktop.wm_state(wid) == want, 5, f"the window to be {want} after the close")
        time.sleep(SETTLE)
        return wakeups_over(process.pid, args.seconds)
    finally:
        process.stop()
        desktop.processes.remove(process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--compare-with")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()

    variants = {"minimal": (args.baseline, "minimised-baseline"),
                "hidden": (args.program, "hidden"),
                "hidden-sni": (args.program, "hidden-sni"),
                "minimised": (args.program, "minimised")}
    if args.compare_with:
        variants["other-hidden"] = (args.compare_with, "hidden")
        variants["other-minimised"] = (args.compare_with, "minimised")
    names = list(variants)
    counts = {name: [] for name in names}
    with tempfile.TemporaryDirectory(prefix="tessik-idle-") as work:
        with Desktop(Path(work) / "desktop", tray="trayer") as desktop:
            for round_number in range(args.rounds):
                order = names[round_number % len(names):] + names[:round_number % len(names)]
                for name in order:
                    counts[name].append(measure(desktop, args, variants[name], work))
                print(f"round {round_number + 1}: " + ", ".join(f"{n}={counts[n][-1]}" for n in names), flush=True)

    print(f"\ncontext switches of all threads in {args.seconds:g} s, waiting (median of {args.rounds} rounds):")
    for name in names:
        print(f"  {name:16} {statistics.median(counts[name]):8g}   rounds {counts[name]}")
    # A baseline that did not wake at all gives no ratio: the difference stands beside it.
    print("per round against minimal, ratio (where minimal woke) and difference (min / median / max):")
    for name in names[1:]:
        pairs = list(zip(counts[name], counts["minimal"]))
        ratios = [c / b for c, b in pairs if b > 0]
        differences = [c - b for c, b in pairs]
        ratio = (f"{min(ratios):.2f} / {statistics.median(ratios):.2f} / {max(ratios):.2f}" if ratios
                 else "none (minimal 0)")
        print(f"  {name:16} ratio {ratio:24} difference {min(differences)} / "
              f"{statistics.median(differences):g} / {max(differences)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
