#!/usr/bin/env python3
"""Moves code from format::Block's former header members to its accessors.

format::Block once derived from BlockHeader and had the members key, userId, entryId, entryType,
stamp, mark, status, fieldBytes and headerCrc; it now keeps its header as encoded bytes behind
key() / setKey(v) and so on. This script lets the compiler find every use that still treats one of
them as a member, and rewrites it in place:

    block.key            ->  block.key()
    block.key = v;       ->  block.setKey(v);
    block.stamp += n;    ->  block.setStamp(block.stamp() + n);

Only the places the compiler reports as "invalid use of member function ... Block::NAME() const"
are touched, so the members of other types with the same names (Transaction::status, rows' key …)
stay as they are. It rebuilds and rewrites until no such error is left (a few rounds), and is
idempotent: on code that already compiles it changes nothing.

Run from the worktree root, with the build directory configured as the common brief says:

    python3 convert.py            # uses ./build, builds with -j2 and -k 0
    python3 convert.py --build B  # another build directory

Whatever errors of other kinds remain are printed at the end for a hand fix. Known ones: a chained
assignment `b.key = b.entryId = v;` becomes `b.setKey(b.setEntryId(v));` ("invalid use of void
expression"), to be split by hand into two setters; a use the compiler reports only as
"switch quantity not an integer" or "<unresolved overloaded function type>" needs its `()` by hand.
"""

import argparse
import os
import re
import subprocess
import sys

FIELDS = {
    "key": "setKey",
    "userId": "setUserId",
    "entryId": "setEntryId",
    "entryType": "setEntryType",
    "stamp": "setStamp",
    "mark": "setMark",
    "status": "setStatus",
    "fieldBytes": None,
    "headerCrc": None,
}

ERROR = re.compile(
    r"^(?P<path>[^:\s]+):(?P<line>\d+):(?P<col>\d+): error: (?:invalid use of (?:non-static )?member "
    r"function .(?:[\w:<>, ]+ )?moxel::format::Block::(?P<name>\w+)\(\) const.|cannot convert "
    r".moxel::format::Block::(?P<name2>\w+). from type)")


def build(build_dir):
    proc = subprocess.run(["cmake", "--build", build_dir, "-j2", "--", "-k", "0"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc.returncode, proc.stdout


def rhs_end(text, start):
    """Index of the ';' (or the unmatched ')' / ',') that ends the expression starting at `start`."""
    depth = 0
    i = start
    quote = None
    while i < len(text):
        c = text[i]
        if quote:
            if c == "\\":
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c in ";," and depth == 0:
            return i
        i += 1
    return len(text)


def object_start(text, dot):
    """Start of the object expression before the '.' or '->' at `dot` (names, ., ->, [], ())."""
    i = dot
    while i > 0:
        c = text[i - 1]
        if c.isalnum() or c in "_.:":
            i -= 1
        elif c == ">" and i >= 2 and text[i - 2] == "-":
            i -= 2
        elif c in ")]":
            close = c
            open_ = "(" if c == ")" else "["
            depth = 0
            j = i - 1
            while j >= 0:
                if text[j] == close:
                    depth += 1
                elif text[j] == open_:
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            i = j
        else:
            break
    return i


def rewrite(text, offset, name):
    """Rewrites the use of `name` at `offset`; returns the new text, or None when not understood."""
    if text[offset:offset + len(name)] != name:
        return None
    after = offset + len(name)
    if text[after:after + 1] == "(":
        return None  # already a call
    setter = FIELDS.get(name)
    dot = offset - 1 if text[offset - 1] == "." else offset - 2
    rest = text[after:]
    stripped = rest.lstrip()
    gap = len(rest) - len(stripped)
    m = re.match(r"(\+=|-=|\|=|&=|=(?!=))", stripped)
    if m and setter:
        op = m.group(1)
        value_start = after + gap + len(op)
        end = rhs_end(text, value_start)
        value = text[value_start:end].strip()
        if op != "=":
            obj = text[object_start(text, dot):offset]
            value = f"{obj}{name}() {op[0]} {value}"
        return text[:offset] + f"{setter}({value})" + text[end:]
    m = re.match(r"(\+\+|--)", stripped)
    if m and setter:
        obj = text[object_start(text, dot):offset]
        end = after + gap + 2
        return text[:offset] + f"{setter}({obj}{name}() {m.group(1)[0]} 1)" + text[end:]
    before = text[:object_start(text, dot)].rstrip()
    if setter and (before.endswith("++") or before.endswith("--")):
        start = len(before) - 2
        obj = text[object_start(text, dot):offset]
        return (text[:start] + f"{obj}{setter}({obj}{name}() {before[-1]} 1)" + text[after:])
    return text[:after] + "()" + text[after:]


def apply(errors, root):
    by_file = {}
    for path, line, col, name in errors:
        by_file.setdefault(path, set()).add((line, col, name))
    changed = 0
    for path, spots in by_file.items():
        with open(path, encoding="utf-8") as f:
            text = f.read()
        starts = [0]
        for i, c in enumerate(text):
            if c == "\n":
                starts.append(i + 1)
        # Right to left, so that earlier offsets stay valid.
        for line, col, name in sorted(spots, reverse=True):
            offset = starts[line - 1] + col - 1
            if text[offset:offset + len(name)] != name:
                # Some errors point at the enclosing expression (a subscript's '['): take the one
                # use on that line that is not yet a call.
                end = starts[line] if line < len(starts) else len(text)
                uses = [m.start(2) for m in re.finditer(r"(\.|->)(" + name + r")\b(?!\s*\()",
                                                        text[starts[line - 1]:end])]
                if len(uses) == 1:
                    offset = starts[line - 1] + uses[0]
            new = rewrite(text, offset, name)
            if new is None:
                print(f"left alone: {path}:{line}:{col} {name}", file=sys.stderr)
                continue
            text = new
            changed += 1
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return changed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build)
    for round_ in range(1, 20):
        code, out = build(build_dir)
        errors = set()
        for raw in out.splitlines():
            m = ERROR.match(raw)
            if not m:
                continue
            path = m.group("path")
            if not os.path.isabs(path):
                path = os.path.normpath(os.path.join(build_dir, path))
            name = m.group("name") or m.group("name2")
            errors.add((path, int(m.group("line")), int(m.group("col")), name))
        if not errors:
            if code != 0:
                print("\n".join(l for l in out.splitlines() if " error: " in l))
            print(f"round {round_}: nothing left to convert (build {'fails' if code else 'passes'})")
            return 0 if code == 0 else 1
        n = apply(errors, os.getcwd())
        print(f"round {round_}: {len(errors)} uses reported, {n} rewritten")
        if n == 0:
            return 1
    return 1


if __name__ == "__main__":
    sys.exit(main())
