#!/usr/bin/env python3
"""Draws the includes of src/ as two graphs and prints every circle in them.

A component is a header and its source (store/TScriptStore.h and .cpp); a
folder is a folder of src/core (store, protect, ...) or src/gui, src/app,
src/cli. An edge runs from a component (or folder) to the one whose header it
includes. A circle is a set of components (or folders) that reach each other.

Usage: tools/include-cycles.py [SRC_DIR]   exit status 1 when there is a circle.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def files(src):
    for root, _, names in os.walk(src):
        for name in names:
            if name.endswith(('.h', '.cpp')):
                yield os.path.join(root, name)


def graphs(src):
    headers = {}
    for path in files(src):
        if path.endswith('.h'):
            rel = os.path.relpath(path, src)
            headers.setdefault(os.path.basename(rel), []).append(rel)
    component, folder = {}, {}
    for path in files(src):
        rel = os.path.relpath(path, src)
        unit = os.path.splitext(rel)[0]
        text = open(path, encoding='utf-8', errors='replace').read()
        for name in INCLUDE.findall(text):
            target = None
            for base in ('core', 'gui', 'app', 'cli', os.path.dirname(rel)):
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.exists(os.path.join(src, candidate)):
                    target = candidate
                    break
            if target is None:
                continue  # a header outside src/
            other = os.path.splitext(target)[0]
            if other != unit:
                component.setdefault(unit, set()).add(other)
            a, b = FolderOf(rel), FolderOf(target)
            if a != b:
                folder.setdefault(a, set()).add(b)
    return component, folder


def FolderOf(rel):
    parts = rel.split(os.sep)
    return '/'.join(parts[:2]) if parts[0] == 'core' and len(parts) > 2 else parts[0]


def circles(graph):
    """Strongly connected components of more than one node (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            scc = []
            while True:
                w = stack.pop()
                on.discard(w)
                scc.append(w)
                if w == v:
                    break
            if len(scc) > 1:
                out.append(sorted(scc))

    sys.setrecursionlimit(10000)
    for v in list(graph):
        if v not in index:
            visit(v)
    return out


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    component, folder = graphs(src)
    found = False
    for kind, graph in (('component', component), ('folder', folder)):
        edges = sum(len(v) for v in graph.values())
        cs = circles(graph)
        print(f'{kind}s: {len(graph)} with includes, {edges} edges, {len(cs)} circles')
        for c in cs:
            found = True
            print('  circle: ' + ' <-> '.join(c))
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
