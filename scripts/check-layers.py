#!/usr/bin/env python3
"""Names every #include "..." that goes against the layer order.

Layers, bottom to top:
  kit, text, host (the abstract host interfaces of src/host/*.h)
  -> the families: variables, containers, commands, menus, methods
  -> frame (registration and dispatch)
  -> memory_host, device, wire
  -> online (the session that identifies and reads the device)
  -> configuration (the configuration file, its check, order and restore)
  (src/wire, the link seam and the frame codec, includes nothing of ours, so
  the in-memory host's device link and the simulated device may use it)
  -> the tool, the COM module and client, tests, benchmarks, fuzzers.

ALLOWED lists, for each folder, the folders its files may include. An edge not
in the table fails the check: a new edge is a decision, made here.
Usage: scripts/check-layers.py [ROOT]; exits 1 on a violation.
"""
import os
import re
import sys

BOTTOM = {"src/kit", "src/text", "src/host"}
FAMILIES = {"src/variables", "src/containers", "src/commands", "src/menus", "src/methods"}
CORE = BOTTOM | FAMILIES | {"src/frame"}
HOST_SIDE = CORE | {"src/memory_host", "src/device", "src/wire"}

ALLOWED = {
    "src/host": {"src/host"},
    "src/text": {"src/text"},
    "src/kit": {"src/kit", "src/host", "src/text"},
    # Among the families: commands name containers and variables; containers
    # name variables (the master list checks the names the rows refer to).
    "src/variables": BOTTOM | {"src/variables"},
    "src/containers": BOTTOM | {"src/containers", "src/variables"},
    "src/commands": BOTTOM | {"src/commands", "src/containers", "src/variables"},
    # Menus follow the device's options (variables/options.h) and name
    # variables and methods, checked against their master lists.
    "src/menus": BOTTOM | {"src/menus", "src/variables", "src/methods"},
    # Methods name the variables they read and write, the parameter numbers of
    # the arrays and the transactions of the commands they send.
    "src/methods": BOTTOM | {"src/methods", "src/commands", "src/containers", "src/variables"},
    "src/frame": CORE,
    "src/device": {"src/device", "src/host"},
    "src/wire": {"src/wire"},
    "src/memory_host": HOST_SIDE,
    # The online session sits on the in-memory host and the links: it
    # identifies the device and reads it for everything that talks to one.
    "src/online": HOST_SIDE | {"src/online"},
    # Backup, restore and compare sit on the session and its writer.
    "src/configuration": HOST_SIDE | {"src/online", "src/configuration"},
    # The web explorer sits on the online session and the configuration
    # files; only the tool, tests and fuzzers include it.
    "src/web": HOST_SIDE | {"src/online", "src/configuration", "src/web"},
    "tools": HOST_SIDE | {"src/online", "src/configuration", "src/wire", "src/web", "tools"},
    "com/idl": set(),  # the host library's identifiers, read by widl
    "com/common": {"com/common", "src/host"},
    "com/server": {"com/server", "com/common", "src/frame", "src/host"},
    "com/client": {"com/client", "com/common", "src/frame", "src/host", "src/memory_host"},
    # The access probe checks the server module's own setting, named in com/server.
    "com/tests": {"com/tests", "com/client", "com/common", "com/server", "src/frame", "src/host", "src/memory_host",
                  "src/device"},
    # The boundary's floor: the host calls replayed through COM, beside the core's floor.
    "com/bench": {"com/bench", "com/client", "com/common", "src/frame", "src/host", "src/memory_host", "bench"},
    "tests": HOST_SIDE | {"src/online", "src/configuration", "src/wire", "src/web", "tools", "tests"},
    "bench": HOST_SIDE | {"src/online", "src/configuration", "src/wire", "bench"},
    "fuzz": HOST_SIDE | {"src/online", "src/configuration", "src/wire", "src/web", "tools", "fuzz"},  # the input fuzzer reads the tool's files
}

SCANNED = ("src", "tools", "com", "tests", "bench", "fuzz")
EXTENSIONS = (".h", ".cpp", ".def", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(path):
    """The table's folder holding `path` (relative to the root): the longest key that prefixes it."""
    best = None
    for key in ALLOWED:
        if path == key or path.startswith(key + "/"):
            if best is None or len(key) > len(best):
                best = key
    return best


def resolve(root, includer, name):
    """The included file relative to root, or None for a generated or outside header."""
    for base in (os.path.dirname(includer), "src", "tools", ""):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    checked = 0
    for top in SCANNED:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for f in sorted(files):
                if not f.endswith(EXTENSIONS):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, f), root)
                source = folder_of(rel)
                if source is None:
                    problems.append(f"{rel}: in no layer (add its folder to scripts/check-layers.py)")
                    continue
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, rel, m.group(1))
                        if target is None:
                            continue
                        checked += 1
                        dest = folder_of(target)
                        if dest not in ALLOWED[source]:
                            problems.append(f"{rel}:{number}: {source} includes {target} ({dest}): against the layer order")
    for p in problems:
        print(p)
    print(f"check-layers: {checked} includes checked, {len(problems)} against the layer order")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
