"""The CSV and JSON forms of `vokar results` read back by Python's own csv and
json modules, against the sums of the machines' vokar.rep files.

usage: results_read_back.py OUT.csv OUT.json REP...  (exit 0 when all agree)"""
import csv
import json
import re
import sys

ROW = re.compile(r"^║ (.*?) *│(\d+) *│(\d+) *│(\d+) *║$")
VOTERS = re.compile(r"участие (\d+) человек")
TOPIC = re.compile(r"^ ТЕМА ГОЛОСОВАНИЯ: (.*?) *$")


def report(path):
    """[(topic, title, voters, [(name, yes, no, abstain)])] of a vokar.rep."""
    topics = []
    voters = None
    with open(path, encoding="cp866", newline="") as f:
        for line in f.read().split("\r\n"):
            if m := VOTERS.search(line):
                voters = int(m.group(1))
            elif m := TOPIC.match(line):
                topics.append((len(topics) + 1, m.group(1), voters, []))
            elif m := ROW.match(line):
                topics[-1][3].append((m.group(1), int(m.group(2)), int(m.group(3)), int(m.group(4))))
    return topics


def added(reports):
    first = reports[0]
    out = []
    for t, (number, title, _, rows) in enumerate(first):
        voters = sum(r[t][2] for r in reports)
        cands = []
        for k, (name, *_rest) in enumerate(rows):
            cands.append((name,) + tuple(sum(r[t][3][k][i] for r in reports) for i in (1, 2, 3)))
        out.append((number, title, voters, cands))
    return out


def main():
    csv_path, json_path, *reps = sys.argv[1:]
    reports = [report(p) for p in reps]
    expected = added(reports)
    faults = []

    with open(csv_path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    head, body = rows[0], rows[1:]
    if head[:9] != ["Тема №", "Тема", "Кандидат №", "Кандидат", "ЗА", "ПРОТИВ", "ВОЗДЕР.", "Голосовали", "Состояние"]:
        faults.append(f"csv header {head}")
    want = [[str(n), title, str(k + 1), name, str(y), str(no), str(a), str(voters)]
            for n, title, voters, cands in expected for k, (name, y, no, a) in enumerate(cands)]
    got = [r[:8] for r in body]
    if got != want:
        faults.append(f"csv rows {got} != {want}")
    if any(r[8] != "ended" for r in body):
        faults.append("csv state of the sum")
    for i, rep in enumerate(reports):  # each machine's own columns, its state last
        mine = [[str(y), str(no), str(a), str(voters), "ended"]
                for _, _, voters, cands in rep for (_, y, no, a) in cands]
        if [r[9 + 5 * i:14 + 5 * i] for r in body] != mine:
            faults.append(f"csv columns of machine {i + 1}")

    with open(json_path, encoding="utf-8") as f:
        doc = json.load(f)
    if doc["voters"] != expected[0][2] or len(doc["machines"]) != len(reps):
        faults.append("json voters or machines")
    fingerprint = doc["ballot_fingerprint"]
    if not re.fullmatch(r"[0-9a-f]{64}", fingerprint) or doc["ballot_fingerprint_shown"] != " ".join(
            fingerprint[i:i + 4].upper() for i in range(0, 16, 4)):
        faults.append(f"json fingerprint {fingerprint} {doc['ballot_fingerprint_shown']}")
    for (n, title, voters, cands), topic in zip(expected, doc["topics"], strict=True):
        if (topic["number"], topic["title"], topic["voters"]) != (n, title, voters):
            faults.append(f"json topic {topic['number']}")
        for k, ((name, y, no, a), c) in enumerate(zip(cands, topic["candidates"], strict=True)):
            if (c["number"], c["name"], c["for"], c["against"], c["abstain"]) != (k + 1, name, y, no, a):
                faults.append(f"json candidate {n}.{k + 1}: {c}")
            for i, rep in enumerate(reports):
                _, yy, nn, aa = rep[n - 1][3][k]
                if c["by_machine"][i] != {"for": yy, "against": nn, "abstain": aa}:
                    faults.append(f"json candidate {n}.{k + 1} machine {i + 1}")
    for m, rep in zip(doc["machines"], reps):
        if m["voters"] != report(rep)[0][2] or m["state"] != "ended":
            faults.append(f"json machine {m['file']}")

    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
