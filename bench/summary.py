#!/usr/bin/env python3
"""Prints the tables of BENCHMARKS.md from the JSON results of the benchmarks."""
import json
import os
import sys

results = sys.argv[1] if len(sys.argv) > 1 else "."


def load(name):
    path = os.path.join(results, name)
    if not os.path.exists(path):
        return []
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    # The median of the repetitions where there were several, else the run.
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    return medians or [r for r in runs if r.get("run_type") != "aggregate"]


def base(run):
    name = run.get("run_name", run["name"])
    return name.replace("/manual_time", "").replace("/real_time", "").replace("/process_time", "")


def fmt(v, digits=1):
    return f"{v:.{digits}f}"


keys = load("keys.json")
if keys:
    print("| keystroke | terminal | median µs | p99 µs | bytes | floor | ratio | worst key | vs repaint | writes |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in keys:
        _, kind, terminal = base(r).split("/")[:3]
        print(f"| {kind} | {terminal} | {fmt(r['p50_us'])} | {fmt(r['p99_us'])} | {fmt(r['bytes'])} | "
              f"{fmt(r['floor'])} | {fmt(r['ratio'], 2)} | {fmt(r['worst_ratio'], 2)} | "
              f"{fmt(r['worst_vs_repaint'], 3)} | {fmt(r['writes'], 2)} |")
    print()

election = load("election.json")
if election:
    least = {}
    path = os.path.join(results, "election.json")
    with open(path) as f:
        for r in json.load(f)["benchmarks"]:
            if r.get("aggregate_name") == "min":
                least[base(r)] = r
    print("| voters | candidates per topic | marks changed per page | count saved | time ms | µs per voter "
          "| least µs per voter | voters per second | keys |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in election:
        parts = dict(p.split(":") for p in base(r).split("/")[1:] if ":" in p)
        ms = r["real_time"] if r["time_unit"] == "ms" else r["real_time"] / 1e6
        marks = "every one" if parts.get("every_mark") == "1" else "up to 4"
        best = least.get(base(r), r)["us_per_voter"]
        saved = "on the disk" if parts.get("saved") == "1" else "nowhere"
        print(f"| {int(parts['voters']):,} | {parts['candidates']} | {marks} | {saved} | {fmt(ms)} | "
              f"{fmt(r['us_per_voter'])} | "
              f"{fmt(best)} | {r['voters_per_s']:,.0f} | {r['keys']:,.0f} |")
    print()
    parted = [r for r in election if "saves_us_per_voter" in r]
    if parted:
        print("| a voter, count on the disk | candidates | Esc wait ms | saves | saves ms | keys | keys ms "
              "| in all ms | Esc wait's share |")
        print("|---|---|---|---|---|---|---|---|---|")
        for r in parted:
            parts = dict(p.split(":") for p in base(r).split("/")[1:] if ":" in p)
            esc, saves, keys_ms = r["esc_wait_us_per_voter"] / 1000, r["saves_us_per_voter"] / 1000, \
                r["keys_us_per_voter"] / 1000
            total = esc + saves + keys_ms
            print(f"| {int(parts['voters']):,} voters | {parts['candidates']} | {fmt(esc)} | "
                  f"{fmt(r['saves_per_voter'])} | {fmt(saves, 2)} | {fmt(r['keys_per_voter'])} | {fmt(keys_ms, 3)} | "
                  f"{fmt(total, 2)} | {esc / total:.2f} |")
        print()

process = load("process.json")
if process:
    print("| the real executable in a pseudo-terminal | figure |")
    print("|---|---|")
    for r in process:
        name = base(r).replace("/iterations:1", "").split("/iterations")[0]
        if name.startswith("process/startup_to_menu"):
            beside = (" beside a day's log" if "after_a_day" in name else
                      " beside 50,000 lines" if "50000" in name else " in a new directory")
            for who in ("vokar", "ncurses", "dialog", "whiptail"):
                if f"p50_ms_{who}" not in r:
                    continue
                ratio = f", vokar/{who} {r['p50_over_' + who]:.2f}" if who != "vokar" else ""
                print(f"| start-up to the first screen{beside}, {who} | median {fmt(r['p50_ms_' + who], 2)} ms, "
                      f"p99 {fmt(r['p99_ms_' + who], 2)} ms{ratio}; peak memory "
                      f"{r['peak_rss_kib_' + who] / 1024:.2f} MiB |")
        elif name.startswith("process/first_key"):
            beside = " beside 50,000 lines" if "50000" in name else " in a new directory"
            for who in ("vokar", "ncurses"):
                print(f"| the first key, Down, the moment the first screen is out{beside}, {who} | "
                      f"median {fmt(r['p50_us_' + who])} µs, p99 {fmt(r['p99_us_' + who])} µs, "
                      f"worst {fmt(r['max_us_' + who])} µs |")
        elif name.startswith("process/voters"):
            for what, label in (("let_in", "the voter let in (a save, the booth)"), ("mark", "a mark"),
                                ("cast_beyond_esc_wait", "Esc: the ballot cast (a save, the lock screen), beyond the Esc wait"),
                                ("unlock", "the code and Enter (a save, the menu)")):
                print(f"| voters {name.split('/')[-1]} ms apart: {label} | median {fmt(r['p50_ms_' + what], 2)} ms, "
                      f"p99 {fmt(r['p99_ms_' + what], 2)} ms |")
        elif name == "process/session_peak_memory":
            print(f"| peak resident memory, a whole session | {r['peak_rss_kib'] / 1024:.2f} MiB |")
        elif name.startswith("process/menu_move/"):
            who = name.split("/")[-1]
            print(f"| menu highlight move, {who} | {fmt(r['bytes'])} bytes, median {fmt(r['p50_us'])} µs, "
                  f"p99 {fmt(r['p99_us'])} µs, peak {r['peak_rss_kib'] / 1024:.2f} MiB |")

path = os.path.join(results, "bytes.json")
if os.path.exists(path):
    with open(path) as f:
        changes = json.load(f)["changes"]
    print()
    print("| change | terminal | vokar bytes | ncurses bytes | vokar/ncurses |")
    print("|---|---|---|---|---|")
    for c in changes:
        ratio = c["vokar"] / c["ncurses"] if c["ncurses"] else 0
        print(f"| {c['change']} | {c['terminal']} | {c['vokar']:,} | {c['ncurses']:,} | {ratio:.2f} |")

tally = load("results.json")
if tally:
    print()
    print("| command | form | files | time ms | µs per file |")
    print("|---|---|---|---|---|")
    for r in tally:
        name = base(r).split("/")
        if name[0] in ("verify", "verify_process", "results_process"):
            continue
        form, files = name[1], int(r["files"])
        ms = r["real_time"] if r.get("time_unit") == "ms" else r["real_time"] / 1e6
        print(f"| {name[0]} | {form} | {files:,} | {fmt(ms, 1)} | {fmt(ms * 1000 / files, 0)} |")
    print()
    print("| verify, log lines | time ms | µs per 1,000 lines |")
    print("|---|---|---|")
    for r in tally:
        if base(r).startswith("verify/"):
            lines = int(r["lines"])
            print(f"| {lines:,} | {fmt(r['real_time'], 1)} | {fmt(r['real_time'] * 1e6 / lines, 0)} |")
    print()
    print("| the executable, a new process a run | vokar median ms | floor | floor median ms | ratio | load |")
    print("|---|---|---|---|---|---|")
    for r in tally:
        name = base(r).split("/")
        if name[0] not in ("verify_process", "results_process"):
            continue
        floor = "sha256sum" if name[0] == "verify_process" else "cat"
        what = (f"vokar verify, {int(r['lines']):,} log lines" if floor == "sha256sum" else
                f"vokar results, {int(r['files']):,} files, {name[1]}")
        print(f"| {what} | {fmt(r['p50_ms_vokar'], 1)} | {floor} | {fmt(r['p50_ms_' + floor], 1)} | "
              f"{fmt(r['over_' + floor], 2)} | {fmt(r['load_before'], 1)} to {fmt(r['load_after'], 1)} |")
