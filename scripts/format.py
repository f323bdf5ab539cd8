#!/usr/bin/env python3
"""Formats every tracked C++ file with clang-format, or with --check lists those that differ.

The toolkit's event tables (wxBEGIN_EVENT_TABLE ... wxEND_EVENT_TABLE) are macro lists without
semicolons, which clang-format would run together into one statement: each table is fenced with
clang-format off/on comments first, so a table keeps one entry a line.
"""
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

CLANG_FORMAT = "clang-format-14"


def tracked_files():
    out = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line]


def fence_event_tables(text):
    lines = text.split("\n")
    out = []
    inside = False
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("wxBEGIN_EVENT_TABLE") and not inside:
            inside = True
            if not (out and out[-1].strip() == "// clang-format off"):
                out.append("// clang-format off")
            out.append(line)
            continue
        out.append(line)
        if inside and stripped.startswith("wxEND_EVENT_TABLE"):
            inside = False
            following = lines[i + 1].strip() if i + 1 < len(lines) else ""
            if following != "// clang-format on":
                out.append("// clang-format on")
    return "\n".join(out)


def formatted(path):
    with open(path, encoding="utf-8") as f:
        original = f.read()
    fenced = fence_event_tables(original)
    result = subprocess.run([CLANG_FORMAT, "--assume-filename=" + path], input=fenced, check=True,
                            capture_output=True, text=True).stdout
    return original, result


def main():
    check = "--check" in sys.argv[1:]
    files = tracked_files()
    with ThreadPoolExecutor() as pool:
        results = list(pool.map(formatted, files))
    differing = []
    for path, (original, result) in zip(files, results):
        if original == result:
            continue
        differing.append(path)
        if not check:
            with open(path, "w", encoding="utf-8") as f:
                f.write(result)
    if check:
        for path in differing:
            print("not formatted: " + path)
        if differing:
            print(f"{len(differing)} files differ from clang-format's output: run make format")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
