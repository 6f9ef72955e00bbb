#!/usr/bin/env python3
# Lists every entry of every hook table of engine/ and game/ (a struct of function pointers
# with an accessor returning it by reference) with the floor of its callers and the floor of its
# owner, floors as layers.txt declares them. A hook is a way up: an entry with a caller on
# the owner's floor or above climbs no floor for that caller, which could call directly.
#
# It fails (exit status 1, the offences listed last) on:
# - a call of an entry from a file on its owner's floor or above (every call site counts);
# - a borrowed table: a file of one floor calling through a table declared on another
#   (one table per floor and direction, declared on the floor it starts from);
# - a null default: an entry missing from the default table or initialised to nullptr
#   there (bound later at run time, its callers testing for null).
# A table that is a true edge tests replace (configuration files, the back buffer) is
# exempt when the comment just above its struct holds the marker "hook-floors: edge";
# keep those few.
#
# The owner of an entry is the highest floor among the headers its default binding uses:
# the names the bound function (or lambda) calls or reads, looked up in the headers its
# file includes; a class is looked up where it is defined, and a binding that reaches
# through a parameter or a member (deletes it, casts to a class, creates one) uses that
# class. An entry bound to nothing, or to a constant answer, is owned by the table's own
# floor. The callers are the files (tests left out) that call the entry
# through the accessor, directly or through a reference to the table (a local reference,
# or the variable the accessor returns, in its own file). Each table ends with a line of
# its counts; the last lines give the counts of the engine's tables and of the game's.
# Usage: scripts/hook-floors.py [--quiet] [checkout]   (default: this checkout; --quiet
# prints the counts and the offences only)
import os
import re
import sys

args = [arg for arg in sys.argv[1:] if not arg.startswith("--")]
quiet = "--quiet" in sys.argv[1:]
root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inl", ".inc")


# The floors: one per non-empty line of layers.txt, bottom first.
floor_of_entry, floor_names = {}, {}
with open(os.path.join(root, "layers.txt"), encoding="utf-8") as lines:
    floor = 0
    for line in lines:
        words = line.split("#", 1)[0].split()
        if not words or words[0] == "upward":
            continue
        floor += 1
        floor_names[floor] = words[0]
        for word in words:
            floor_of_entry[word] = floor


def floor_of(path):
    candidate = path
    while candidate and candidate != ".":
        if candidate in floor_of_entry:
            return floor_of_entry[candidate]
        candidate = os.path.dirname(candidate)
    return None


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def matching(text, start, opening, closing):
    """The index just past the bracket that closes the one at text[start]."""
    depth = 0
    for index in range(start, len(text)):
        if text[index] == opening:
            depth += 1
        elif text[index] == closing:
            depth -= 1
            if depth == 0:
                return index + 1
    return len(text)


def split_top_level(text):
    parts, depth, current = [], 0, ""
    for char in text:
        if char in "([{":
            depth += 1
        elif char in ")]}":
            depth -= 1
        if char == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += char
    if current.strip():
        parts.append(current)
    return [part.strip() for part in parts]


sources = {}
for folder in ("engine", "game"):
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as handle:
                    raw = handle.read()
                sources[os.path.relpath(path, root)] = (raw, strip_comments(raw))

# The tables: structs of engine/ and game/ headers with function-pointer members.
POINTER = re.compile(r"\(\s*\*\s*(\w+)\s*\)\s*\(")
tables = {}
for path, (_, text) in sources.items():
    if not path.startswith(("engine/", "game/")) or not path.endswith(".h"):
        continue
    for match in re.finditer(r"\bstruct\s+(\w+)\s*\{", text):
        body = text[match.end() - 1:matching(text, match.end() - 1, "{", "}")]
        members = POINTER.findall(body)
        accessor = re.search(r"(?<!const )\b%s\s*&\s*(\w+)\s*\(\s*\)\s*;" % match.group(1), text) if members else None
        if members and accessor:
            raw = sources[path][0]
            declared = re.search(r"\bstruct\s+%s\s*\{" % match.group(1), raw)
            above = raw[:declared.start()].rstrip("\n").split("\n") if declared else []
            comment = []
            while above and above[-1].lstrip().startswith("//"):
                comment.append(above.pop())
            tables[match.group(1)] = {"header": path, "members": members, "accessor": accessor.group(1),
                                      "edge": any("hook-floors: edge" in line for line in comment)}

# Accessors, default tables and bindings assigned outside the default table.
for name, table in tables.items():
    table["defaults"], table["assigned"] = {}, {}
    for path, (_, text) in sources.items():
        if name not in text:
            continue
        for default in re.finditer(r"\b%s\s+\w+\s*=?\s*\{" % name, text):
            start = default.end() - 1
            initialiser = text[start + 1:matching(text, start, "{", "}") - 1]
            values = split_top_level(initialiser)
            for index, value in enumerate(values):
                designated = re.match(r"\.(\w+)\s*=\s*(.*)", value, re.S)
                member = designated.group(1) if designated else (
                    table["members"][index] if index < len(table["members"]) else None)
                if member is not None:
                    table["defaults"][member] = (path, (designated.group(2) if designated else value).strip())
    if table["accessor"]:
        for path, (_, text) in sources.items():
            for bound in re.finditer(r"\b%s\(\)\s*\.\s*(\w+)\s*=\s*([\w:&]+)\s*;" % table["accessor"], text):
                table["assigned"][bound.group(1)] = (path, bound.group(2))

# Names declared by each header, for looking up what a binding uses.
header_words = {path: set(re.findall(r"\w+", text)) for path, (_, text) in sources.items() if path.endswith((".h", ".hpp"))}
includes = {path: re.findall(r'^\s*#\s*include\s*"((?:engine|game)/[^"]+)"', raw, re.M) for path, (raw, _) in sources.items()}
# Where each class, struct or enum is defined (a forward declaration defines nothing).
definers = {}
for path, (_, text) in sources.items():
    if path.endswith((".h", ".hpp")):
        for defined in re.finditer(r"\b(?:class|struct|enum(?:\s+class)?)\s+(?:alignas\([^)]*\)\s*)?(\w+)[^;{()]*\{", text):
            definers.setdefault(defined.group(1), set()).add(path)
# The declared class of each data member (m_ names), for following `m_x->`.
member_types = {}
for path, (_, text) in sources.items():
    if path.endswith((".h", ".hpp")):
        for declared in re.finditer(r"\b(\w+)\s*[*&]?\s*\b(m_\w+)\s*(?:=[^;]*)?;", text):
            if declared.group(1) in definers:
                member_types.setdefault(declared.group(2), declared.group(1))
KEYWORDS = {"if", "for", "while", "return", "switch", "sizeof", "static_cast", "dynamic_cast", "const_cast",
            "reinterpret_cast", "nullptr", "true", "false", "this", "auto", "const", "int", "bool", "void", "float",
            "int32_t", "uint32_t", "int64_t", "uint64_t", "int16_t", "uint8_t", "char", "std"}


def body_of(path, expression):
    """The text a binding runs, its parameters first: a lambda's own text, or the
    parameter list and body of the named function."""
    if "[" in expression and "(" in expression or expression.startswith("[]"):
        return expression, []
    name = expression.lstrip("&").split("::")[-1].strip()
    text = sources[path][1]
    definition = re.search(r"\b%s\s*(\([^;{}]*\))\s*(?:const\s*)?(?:->\s*[\w:<>*& ]+)?\{" % re.escape(name), text)
    if definition and not re.match(r"\s*(if|for|while|switch)\b", text[definition.start() - 10:definition.start()]):
        start = definition.end() - 1
        return definition.group(1) + text[start:matching(text, start, "{", "}")], []
    return "", [expression.lstrip("&")]


file_names = {}


def used_names(body):
    names = set(re.findall(r"\b(\w+)\s*\(", body))
    names |= set(re.findall(r"\b(\w+)\s*::", body))
    names |= set(re.findall(r"(?:->|\.)\s*(\w+)", body))
    names |= set(re.findall(r"\b([A-Z][A-Z0-9_]{2,}|g_\w+|cvar[A-Z]\w*)\b", body))
    # Classes the binding needs whole: created, cast to, or reached through.
    names |= set(re.findall(r"\bnew\s+(\w+)", body))
    names |= set(re.findall(r"_cast\s*<\s*(?:const\s+)?(\w+)", body))
    declared = dict((variable, kind) for kind, variable in re.findall(r"\b(\w+)\s*[*&]\s*(\w+)\s*[,)=;]", body))
    for variable in set(re.findall(r"\b(\w+)\s*(?:->|\.)(?=\s*\w)", body)) | set(re.findall(r"\bdelete\s+(\w+)", body)):
        kind = declared.get(variable) or member_types.get(variable)
        if kind:
            names.add(kind)
    return {name for name in names if name not in KEYWORDS and not name[0].isdigit()}


def owner_floor(table, path, expression, depth=0):
    lowest = floor_of(table["header"])
    if expression in ("nullptr", "NULL", "") or path is None:
        return lowest
    body, direct = body_of(path, expression)
    names = used_names(body) | {name.split("::")[-1] for name in direct} | {
        name.split("::")[0] for name in direct if "::" in name}
    floor = lowest
    # The file's own helpers (called from the binding) are followed one step.
    for name in names:
        if name in definers:
            homes = [floor_of(header) for header in definers[name]]
        else:
            homes = [floor_of(header) for header in includes.get(path, []) if name in header_words.get(header, ())]
        homes = [home for home in homes if home is not None]
        if homes:
            floor = max(floor, min(homes))
        elif depth < 2 and name in file_names.setdefault(path, used_names(sources[path][1])) and body_of(path, name)[0]:
            floor = max(floor, owner_floor(table, path, name, depth + 1))
    return floor


called_in = {}


def callers(table, member):
    """The files that call the entry, from one pass over the files naming the accessor."""
    accessor = table["accessor"]
    if accessor not in called_in:
        called_in[accessor] = {}
        for path, (_, text) in sources.items():
            if accessor + "()" not in text:
                continue
            pattern = r"\b(?:%s)\s*\.\s*(\w+)\b(?!\s*=[^=])"
            names = [re.escape(accessor + "()")] + re.findall(r"(\w+)\s*=\s*(?:\w+::)*%s\(\);" % accessor, text)
            names += re.findall(r"\b%s\(\)\s*\{\s*return\s+(\w+)\s*;" % accessor, text)
            for called in re.findall(pattern % "|".join(names), text):
                called_in[accessor].setdefault(called, set()).add(path)
    return called_in[accessor].get(member, set())


def label(floor):
    return f"{floor_names[floor]} ({floor})" if floor is not None else "-"


totals = {part: {"tables": 0, "entries": 0, "climbs": 0, "climbs no floor": 0, "no caller": 0}
          for part in ("engine", "game")}
offences = []
for name in sorted(tables, key=lambda table_name: (floor_of(tables[table_name]["header"]), table_name)):
    table = tables[name]
    part = totals[table["header"].split("/", 1)[0]]
    part["tables"] += 1
    home = floor_of(table["header"])
    counts = {"climbs": 0, "climbs no floor": 0, "no caller": 0}
    if not quiet:
        edge = ", an edge" if table["edge"] else ""
        print(f"{name} ({table['header']}, {len(table['members'])} entries, accessor {table['accessor']}{edge})")
    for member in table["members"]:
        part["entries"] += 1
        path, expression = table["defaults"].get(member, (None, ""))
        null_default = expression in ("nullptr", "NULL", "")
        if null_default and member in table["assigned"]:
            path, expression = table["assigned"][member]
        owner = owner_floor(table, path, expression)
        calling = sorted(callers(table, member))
        caller = min((floor_of(file) for file in calling), default=None)
        high = [file for file in calling if floor_of(file) >= owner]
        if caller is None:
            verdict = "no caller"
        elif high:
            verdict = "climbs no floor"
        else:
            verdict = "climbs"
        counts[verdict] += 1
        part[verdict] += 1
        if not quiet:
            print(f"  {member:28} caller {label(caller):22} owner {label(owner):22} {verdict}")
        if table["edge"]:
            continue
        for file in high:
            offences.append(f"{name}.{member}: called from {file} ({label(floor_of(file))}), "
                            f"on or above its owner's floor {label(owner)}: call directly")
        for file in calling:
            if floor_of(file) != home:
                offences.append(f"{name}.{member}: called from {file} ({label(floor_of(file))}) through a table "
                                f"of {label(home)}: borrowed, give that floor its own way")
        if null_default:
            where = "missing from" if member not in table["defaults"] else "nullptr in"
            offences.append(f"{name}.{member}: {where} the default table: bind it there")
    if not quiet:
        print(f"  = {len(table['members'])} entries, climbing a floor: {counts['climbs']}, "
              f"climbing no floor: {counts['climbs no floor']}, no caller outside tests: {counts['no caller']}")

for part_name in ("engine", "game"):
    part = totals[part_name]
    print(f"{part_name} hook tables: {part['tables']}, entries: {part['entries']}, climbing a floor: {part['climbs']}, "
          f"climbing no floor: {part['climbs no floor']}, no caller outside tests: {part['no caller']}")
if offences:
    print(f"{len(offences)} offences:")
    for offence in offences:
        print(f"  {offence}")
    sys.exit(1)
