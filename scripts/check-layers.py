#!/usr/bin/env python3
"""Checks that the source folders stay layers: every include points down, no window below the roof.

Prints the include graph between the folders of src/ and exits 1 with one line per offending
include when a folder includes one it may not, when code below the window includes a window
header, or when code below the window runs the event loop itself.
"""
import pathlib
import re
import sys

# Each folder and the folders it may include besides itself. The ground first, the roof last.
ALLOWED = {
    "core": set(),
    "usb": {"core"},
    "acl": {"core", "usb"},
    "identity": {"core", "usb", "acl"},
    "firmware": {"core", "usb", "acl"},
    "settings": {"core", "usb", "acl"},
    "virtual_printer": {"core", "usb", "acl"},
    "recording": {"core", "usb"},
    "cli": {"core", "usb", "acl", "identity", "firmware", "settings", "virtual_printer", "recording"},
    "app": {"core", "usb", "acl", "identity", "firmware", "settings", "virtual_printer", "recording"},
}
# Folders that may show a window or run an event loop of their own.
WINDOW_FOLDERS = {"app"}

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>", re.M)
WINDOW_HEADER = re.compile(r"^(QtWidgets/|QtGui/|Q(Widget|Application|GuiApplication|MainWindow|Dialog|"
                           r"MessageBox|FileDialog|PushButton|ListWidget|PlainTextEdit|Clipboard)\b)|^ui_")
EVENT_LOOP = re.compile(r"\b(processEvents|QEventLoop)\b")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def main():
    src = pathlib.Path(__file__).resolve().parent.parent / "src"
    graph = {}
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".h", ".cpp"}:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            problems.append(f"{path.relative_to(src)}: folder '{folder}' has no place in the layers")
            continue
        text = path.read_text(encoding="utf-8")
        code = strip_comments(text)
        for target in sorted(set(PROJECT_INCLUDE.findall(code))):
            if target == folder:
                continue
            graph.setdefault(folder, set()).add(target)
            if target not in ALLOWED[folder]:
                problems.append(f"{path.relative_to(src)}: {folder}/ includes {target}/")
        if folder in WINDOW_FOLDERS:
            continue
        for header in SYSTEM_INCLUDE.findall(code):
            if WINDOW_HEADER.search(header):
                problems.append(f"{path.relative_to(src)}: window header <{header}> below the window")
        if EVENT_LOOP.search(code):
            problems.append(f"{path.relative_to(src)}: runs the event loop below the window")

    print("Include graph of src/ (folder -> folders it includes):")
    for folder in ALLOWED:
        if folder in graph or any(folder in targets for targets in graph.values()):
            print(f"  {folder:16} -> {', '.join(sorted(graph.get(folder, ()))) or '(nothing)'}")
    for line in problems:
        print(f"layer check: {line}", file=sys.stderr)
    if problems:
        print(f"layer check: FAILED ({len(problems)} problems)", file=sys.stderr)
        return 1
    print("layer check: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
