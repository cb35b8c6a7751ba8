#!/usr/bin/env python3
"""Prints every include of a program folder that the including folder may not use.

Each folder under app/ with a CMakeLists.txt is one library, made by
dessinova_subsystem(<target> LINK ...). A folder may include its own headers and
those of the folders it links, directly or through the folders they link. Any
other '#include "<folder>/..."' (also a <header> line of a form file) is printed
as file:line, and the exit status is 1. Nothing printed means every dependency
points down.

Usage: scripts/check-includes.py [source root]
"""

import os
import re
import sys

SUBSYSTEM = re.compile(r"dessinova_subsystem\s*\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
# A sub-folder library: add_library(<target> ...) and target_link_libraries(<target> ...).
ADD_LIBRARY = re.compile(r"add_library\s*\(\s*([A-Za-z0-9_]+)", re.S)
TARGET_LINKS = re.compile(r"target_link_libraries\s*\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
UI_HEADER = re.compile(r"<header>\s*([A-Za-z0-9_]+)/")
SOURCES = (".h", ".hpp", ".c", ".cpp", ".ui")


def read_rooms(app):
    """Returns {folder: set of linked target names} and {target: folder}.

    A folder is app/<name> or, with a CMakeLists.txt of its own, any folder
    below one (app/files/ui is then "files/ui")."""
    links, owner = {}, {}
    for folder, dirs, files in os.walk(app):
        dirs.sort()
        room = os.path.relpath(folder, app)
        if room == "." or "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        linked = set()
        for m in SUBSYSTEM.finditer(text):
            owner[m.group(1)] = room
            words = m.group(2).split()
            if "LINK" in words:
                linked.update(words[words.index("LINK") + 1:])
        for m in ADD_LIBRARY.finditer(text):
            owner[m.group(1)] = room
        for m in TARGET_LINKS.finditer(text):
            if owner.get(m.group(1)) == room:
                linked.update(w for w in m.group(2).split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE"))
        links[room] = linked
    return links, owner


def reachable(room, links, owner):
    """The folders room may include: itself and everything it links, transitively."""
    seen, todo = {room}, [room]
    while todo:
        for target in links.get(todo.pop(), ()):
            below = owner.get(target)
            if below and below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    app = os.path.join(root, "app")
    links, owner = read_rooms(app)
    bad = 0
    for room in sorted(links):
        allowed = reachable(room, links, owner)
        for folder, dirs, files in os.walk(os.path.join(app, room)):
            dirs.sort()
            # Sub-folders with a library of their own are checked as rooms.
            dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(folder, d), app) not in links]
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                pattern = UI_HEADER if name.endswith(".ui") else INCLUDE
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = pattern.search(line)
                        if m and m.group(1) in links and m.group(1) not in allowed:
                            rel = os.path.relpath(path, root)
                            print(f"{rel}:{number}: {room} includes {m.group(1)}/ but does not link it: "
                                  f"{line.strip()}")
                            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
