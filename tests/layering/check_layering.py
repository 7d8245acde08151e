#!/usr/bin/env python3
"""The folders are layers: a file may include headers of its own folder and of folders below it,
and only of folders its library links (directly or through another layer). Prints every include
that breaks either rule and exits 1; prints the layer graph and exits 0 when there is none.

    check_layering.py [ROOT]
"""
import os
import re
import sys

# Lowest first. A folder may include only folders before it in this list.
LAYERS = ["foundation", "config", "sequence", "model", "likelihood", "sampler", "run", "summary",
          "tools", "workflow"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"')
LINK = re.compile(r"target_link_libraries\(\s*(\S+)\s+(?:PUBLIC|PRIVATE|INTERFACE)?\s*([^)]*)\)")


def declared_links(root):
    """Layer -> layers its library links, from the folder's CMakeLists.txt."""
    links = {}
    for layer in LAYERS:
        path = os.path.join(root, layer, "CMakeLists.txt")
        deps = set()
        if os.path.exists(path):
            with open(path) as f:
                text = f.read()
            for m in LINK.finditer(text):
                for dep in m.group(2).split():
                    if dep.startswith("vt_") and dep[3:] in LAYERS and dep[3:] != layer:
                        deps.add(dep[3:])
        links[layer] = deps
    return links


def closure(links, layer):
    seen, todo = set(), [layer]
    while todo:
        for dep in links[todo.pop()]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def main(root):
    links = declared_links(root)
    problems = []
    used = {layer: set() for layer in LAYERS}
    for layer in LAYERS:
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            continue
        reach = closure(links, layer)
        for base, _, files in os.walk(folder):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                    continue
                path = os.path.join(base, name)
                with open(path, errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in LAYERS or m.group(1) == layer:
                            continue
                        target = m.group(1)
                        used[layer].add(target)
                        where = "%s:%d" % (os.path.relpath(path, root), number)
                        if LAYERS.index(target) > LAYERS.index(layer):
                            problems.append("%s: %s includes %s, a layer above it" %
                                            (where, layer, target))
                        elif target not in reach:
                            problems.append("%s: %s includes %s, which its CMakeLists.txt does "
                                            "not link" % (where, layer, target))
    if problems:
        print("\n".join(problems))
        return 1
    for layer in LAYERS:
        if used[layer]:
            print("%s -> %s" % (layer, ", ".join(sorted(used[layer], key=LAYERS.index))))
    print("layering: no include goes up or past the declared links")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else
                  os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")))
