#!/usr/bin/env python3
"""The Russian manual page against the English one:

    tests/manual_pages.py doc/vokar.1 doc/ru/vokar.1

Both must have the same sections in the same order (the English heading and
its Russian below), as many subsections in each, the same long options, the
same entries under ENVIRONMENT, FILES and EXIT STATUS in the same order, and
mention the same environment variables, absolute paths and other manual
pages. The prose is not compared: a translation says it in its own words.
"""
import re
import sys

SECTIONS = {
    "NAME": "ИМЯ",
    "SYNOPSIS": "ОБЗОР",
    "DESCRIPTION": "ОПИСАНИЕ",
    "COMMANDS": "КОМАНДЫ",
    "ENVIRONMENT": "ОКРУЖЕНИЕ",
    "FILES": "ФАЙЛЫ",
    "SECURITY": "БЕЗОПАСНОСТЬ",
    "EXIT STATUS": "КОД ВОЗВРАТА",
    "EXAMPLES": "ПРИМЕРЫ",
    "SEE ALSO": "СМОТРИТЕ ТАКЖЕ",
}
ENTRY_SECTIONS = ("ENVIRONMENT", "FILES", "EXIT STATUS")
VARIABLE = re.compile(r"\b(?:VOKAR_[A-Z_]+|LC_[A-Z]+|LANG|LANGUAGE|TERM|NO_COLOR|CUPS_SERVER|CREDENTIALS_DIRECTORY)\b")
PATH = re.compile(r"(?<![\w.])/(?:etc|usr|var|lib|dev)/[^\s)\"\\,;:]*[^\s)\"\\,;:.]")
OPTION = re.compile(r"\\-\\-[a-z]+(?:\\-[a-z]+)*")
REFERENCE = re.compile(r"^\.BR\s+([\w.@-]+)\s+\((\d)\)", re.M)


def unquote(s):
    return s.strip().strip('"')


def tag(line):
    """An entry's tag (the line after .TP) as plain text; italic words, which a
    translation names in its own language, become '*'."""
    line = re.sub(r"^\.(?:B|BR|RB|I|IR|BI|IB)\s+", "", line)
    line = re.sub(r"\\fI.*?\\f[PR]", "*", line)
    line = re.sub(r"\\f[BPRI]", "", line)
    line = line.replace('"', "").replace("\\-", "-").replace("\\ ", " ")
    return re.sub(r"\s+", "", line)


def read(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    page = {"sections": [], "subsections": [], "entries": {}}
    current = None
    after_tp = False
    for line in lines:
        if line.startswith(".SH "):
            current = unquote(line[4:])
            page["sections"].append(current)
            page["subsections"].append(0)
            page["entries"][current] = []
        elif line.startswith(".SS ") and current is not None:
            page["subsections"][-1] += 1
        elif after_tp and current is not None:
            page["entries"][current].append(tag(line))
        after_tp = line == ".TP"
    text = "\n".join(lines)
    page["options"] = sorted(set(OPTION.findall(text)))
    page["synopsis_options"] = OPTION.findall(text.split("\n.SH ")[2]) if text.count("\n.SH ") > 1 else []
    page["variables"] = sorted(set(VARIABLE.findall(text)))
    page["paths"] = sorted(set(PATH.findall(text)))
    page["references"] = sorted(set(REFERENCE.findall(text)))
    return page


def main():
    english_path, russian_path = sys.argv[1], sys.argv[2]
    english, russian = read(english_path), read(russian_path)
    faults = []
    unknown = [s for s in english["sections"] if s not in SECTIONS]
    if unknown:
        faults.append(f"{english_path}: sections without a Russian heading in {sys.argv[0]}: {unknown}")
    expected = [SECTIONS.get(s, s) for s in english["sections"]]
    if russian["sections"] != expected:
        faults.append(f"the sections: {russian['sections']}, expected {expected}")
    elif russian["subsections"] != english["subsections"]:
        faults.append(f"subsections in each section: {russian['subsections']}, expected {english['subsections']}")
    for section in ENTRY_SECTIONS:
        ours = english["entries"].get(section, [])
        theirs = russian["entries"].get(SECTIONS[section], [])
        if not ours:
            faults.append(f"{english_path}: no entries under {section}")
        if theirs != ours:
            faults.append(f"the entries under {SECTIONS[section]}: {theirs}, expected those under {section}: {ours}")
    for what in ("options", "synopsis_options", "variables", "paths", "references"):
        if russian[what] != english[what]:
            only_en = [x for x in english[what] if x not in russian[what]]
            only_ru = [x for x in russian[what] if x not in english[what]]
            faults.append(f"{what} differ: only in {english_path}: {only_en}; only in {russian_path}: {only_ru}"
                          + ("" if only_en or only_ru else f" (order: {russian[what]}, expected {english[what]})"))
    for fault in faults:
        print("FAIL:", fault, file=sys.stderr)
    if faults:
        return 1
    print(f"ok: {len(english['sections'])} sections, {len(english['options'])} options, "
          f"{len(english['variables'])} variables, {len(english['paths'])} paths")
    return 0


if __name__ == "__main__":
    sys.exit(main())
