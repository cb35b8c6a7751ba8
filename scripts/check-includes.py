#!/usr/bin/env python3
"""Prints every use of a program folder that the using folder may not make.

Each folder under app/ with a CMakeLists.txt is one library, made by
dessinova_subsystem(<target> LINK ...) and target_link_libraries(<target> ...).
A folder may use its own headers and those of the folders it links, directly
or through what those folders link publicly (a PRIVATE link serves the linking
folder alone). Printed, as file:line, and with exit status 1:
- any other '#include "<folder>/..."' (also a <header> line of a form file);
- a declaration 'class Foo;' (or 'friend class Foo;') of a class whose header
  lies in a folder above, one the declaring folder does not link;
- a cast (dynamic_cast, static_cast, qobject_cast, reinterpret_cast) to such
  a class;
- a call by name: SIGNAL(, SLOT(, or invokeMethod( given a method name as text,
  in any folder.
A declaration or cast whose line ends in a comment "// layering: <why>" is
kept: a signature the program must keep names the class.
Nothing printed means every dependency points down and every call is typed.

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
HEADERS = (".h", ".hpp")

# Class heads and bodies, read from text without comments and literals.
DEFINITION = re.compile(r"(?<![\w:])(?<!enum )(?:class|struct)\s+(?:alignas\s*\([^)]*\)\s*)?"
                        r"(?:[A-Z][A-Z0-9_]*_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;{}()]*)?\{")
DECLARATION = re.compile(r"(?<![\w:<,(])(friend\s+)?(?<!enum )(?:class|struct)\s+([A-Za-z_]\w*)\s*;")
CAST = re.compile(r"\b(dynamic_cast|static_cast|qobject_cast|reinterpret_cast)\s*<\s*"
                  r"(?:(?:const|volatile)\s+)*((?:::\s*)?(?:[A-Za-z_]\w*\s*::\s*)*[A-Za-z_]\w*)")
BY_NAME = re.compile(r"\b(SIGNAL|SLOT)\s*\(")
INVOKE = re.compile(r"\binvokeMethod\s*\(")
# A method name given as text: a literal, a Qt text wrapper, or a char pointer of one.
NAME_ARGUMENT = re.compile(r'\s*(?:u8|u|U|L)?"|\s*(?:QStringLiteral|QLatin1String|QByteArrayLiteral|QByteArray|'
                           r"qPrintable|qUtf8Printable)\s*\(|.*\.(?:constData|data|c_str)\s*\(\s*\)\s*$", re.S)
# A declaration or cast a signature fixes, kept on purpose: the line says why.
KEPT = re.compile(r"//\s*layering:")
OPEN_SCOPE = re.compile(r'(?:\bnamespace(?:\s+[\w:]+)?|\bextern\s*"[^"]*")\s*$')


def read_rooms(app):
    """Returns {folder: (public targets, private targets)} and {target: folder}.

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
        public, private = set(), set()

        def add(words, mode):
            for w in words:
                if w in ("PUBLIC", "INTERFACE"):
                    mode = public
                elif w == "PRIVATE":
                    mode = private
                else:
                    mode.add(w)

        for m in SUBSYSTEM.finditer(text):
            owner[m.group(1)] = room
            words = m.group(2).split()
            if "LINK" in words:
                add(words[words.index("LINK") + 1:], public)
        for m in ADD_LIBRARY.finditer(text):
            owner[m.group(1)] = room
        for m in TARGET_LINKS.finditer(text):
            if owner.get(m.group(1)) == room:
                add(m.group(2).split(), public)
        links[room] = (public, private)
    return links, owner


def reachable(room, links, owner):
    """The folders room may use: itself, what it links, and what those link publicly."""
    seen, todo = {room}, []
    public, private = links.get(room, (set(), set()))
    for target in public | private:
        below = owner.get(target)
        if below and below not in seen:
            seen.add(below)
            todo.append(below)
    while todo:
        for target in links.get(todo.pop(), (set(), set()))[0]:
            below = owner.get(target)
            if below and below not in seen:
                seen.add(below)
                todo.append(below)
    return seen


def strip(text):
    """A C or C++ text of the same length and lines without comments,
    preprocessor lines and the contents of literals (their quotes stay)."""
    bare = list(text)
    i, n = 0, len(text)

    def blank(start, end):
        for k in range(start, end):
            if bare[k] != "\n":
                bare[k] = " "

    line_start = True
    while i < n:
        ch = text[i]
        if ch == "\n":
            line_start = True
            i += 1
            continue
        if line_start and ch == "#":
            end = i
            while end < n and (text[end] != "\n" or text[end - 1] == "\\"):
                end += 1
            blank(i, end)
            i = end
            continue
        if not ch.isspace():
            line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(i, end)
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(i, end)
            i = end
        elif ch == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\\s]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            blank(i + m.end(), end - len(m.group(1)) - 2)
            i = end
        elif ch in "\"'":
            if ch == "'" and i > 0 and text[i - 1].isalnum():
                i += 1  # a digit separator
                continue
            end = i + 1
            while end < n and text[end] != ch and text[end] != "\n":
                end += 2 if text[end] == "\\" else 1
            blank(i + 1, min(end, n))
            i = end + 1
        else:
            i += 1
    return "".join(bare)


def outer_positions(bare, positions):
    """For each position, whether it lies outside every brace but those of
    namespaces and extern "C" blocks."""
    result, stack = {}, []
    wanted = sorted(set(positions))
    w = 0
    statement = 0  # where the text before the next brace starts
    for m in re.finditer(r"[{};]", bare):
        while w < len(wanted) and wanted[w] < m.start():
            result[wanted[w]] = all(stack)
            w += 1
        c = m.group()
        if c == "{":
            stack.append(bool(OPEN_SCOPE.search(bare[statement:m.start()])))
        elif c == "}" and stack:
            stack.pop()
        statement = m.end()
    while w < len(wanted):
        result[wanted[w]] = all(stack)
        w += 1
    return result


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def source_files(app, room, links):
    for folder, dirs, files in os.walk(os.path.join(app, room)):
        dirs.sort()
        # Sub-folders with a library of their own are checked as rooms.
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(folder, d), app) not in links]
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield os.path.join(folder, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def class_rooms(app, links):
    """{class name: folders whose headers define it at namespace level}."""
    rooms = {}
    for room in links:
        for path in source_files(app, room, links):
            if not path.endswith(HEADERS):
                continue
            bare = strip(read(path))
            found = list(DEFINITION.finditer(bare))
            outer = outer_positions(bare, [m.start() for m in found])
            for m in found:
                if outer[m.start()]:
                    rooms.setdefault(m.group(1), set()).add(room)
    return rooms


def argument_end(bare, i):
    """Where the call argument starting at i ends: its comma or the closing bracket."""
    depth, n = 0, len(bare)
    while i < n:
        c = bare[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c == "," and depth == 0:
            return i
        i += 1
    return n


def invoked_by_name(bare, start):
    """Whether the invokeMethod call whose arguments begin at start names its method as text."""
    first = argument_end(bare, start)
    if first >= len(bare) or bare[first] != ",":
        return False
    return bool(NAME_ARGUMENT.match(bare[first + 1:argument_end(bare, first + 1)]))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    app = os.path.join(root, "app")
    links, owner = read_rooms(app)
    allowed = {room: reachable(room, links, owner) for room in links}
    defined = class_rooms(app, links)

    def above(room, name):
        """The folder above room that defines name, when room may not use any folder that does."""
        rooms = defined.get(name, set())
        if rooms & allowed[room]:
            return None
        higher = sorted(r for r in rooms if room in allowed[r])
        return higher[0] if higher else None

    bad = 0
    for room in sorted(links):
        for path in source_files(app, room, links):
            rel = os.path.relpath(path, root)
            text = read(path)
            lines = text.split("\n")
            found = []  # (line, order, message)
            pattern = UI_HEADER if path.endswith(".ui") else INCLUDE
            for number, line in enumerate(lines, 1):
                m = pattern.search(line)
                if m and m.group(1) in links and m.group(1) not in allowed[room]:
                    found.append((number, 0, f"{room} includes {m.group(1)}/ but does not link it"))
            if not path.endswith(".ui"):
                bare = strip(text)

                def kept(pos):
                    return bool(KEPT.search(lines[line_of(bare, pos) - 1]))

                declarations = list(DECLARATION.finditer(bare))
                outer = outer_positions(bare, [m.start() for m in declarations])
                for m in declarations:
                    higher = above(room, m.group(2))
                    if higher and (m.group(1) or outer[m.start()]) and not kept(m.start()):
                        found.append((line_of(bare, m.start()), 1,
                                      f"{room} declares {m.group(2)} of {higher}/ but does not link it"))
                for m in CAST.finditer(bare):
                    name = re.split(r"\s*::\s*", m.group(2))[-1]
                    higher = above(room, name)
                    if higher and not kept(m.start()):
                        found.append((line_of(bare, m.start()), 2,
                                      f"{room} casts to {name} of {higher}/ but does not link it"))
                calls = [(m.start(), m.group(1)) for m in BY_NAME.finditer(bare)]
                calls += [(m.start(), "invokeMethod") for m in INVOKE.finditer(bare)
                          if invoked_by_name(bare, m.end())]
                for pos, how in calls:
                    found.append((line_of(bare, pos), 3, f"{room} calls by name ({how})"))
            seen = set()
            for number, _, message in sorted(found):
                if (number, message) in seen:
                    continue
                seen.add((number, message))
                print(f"{rel}:{number}: {message}: {lines[number - 1].strip()}")
                bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
