#!/usr/bin/env python3
# Counts the include edges between the folders of game/ (files in game/ itself count as
# "(root)") and reports any circle among them: a set of folders that reach each other
# through their includes. Exits 1 when there is one.
# Usage: scripts/folder-cycles.py [checkout]   (default: this checkout)
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
game = os.path.join(root, "game")
include = re.compile(r'^\s*#\s*include\s*"game/([^"]+)"')


def folder(relative):
    parts = relative.split("/")
    return parts[0] if len(parts) > 1 else "(root)"


edges = {}
for directory, _, files in os.walk(game):
    for name in files:
        if not name.endswith((".h", ".hpp", ".cpp", ".inl", ".inc")):
            continue
        path = os.path.join(directory, name)
        source = folder(os.path.relpath(path, game))
        with open(path, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                match = include.match(line)
                if match and folder(match.group(1)) != source:
                    edge = (source, folder(match.group(1)))
                    edges[edge] = edges.get(edge, 0) + 1

# The circles are the strongly connected components of more than one folder (Tarjan).
nodes = sorted({node for edge in edges for node in edge})
targets = {node: sorted(to for (source, to) in edges if source == node) for node in nodes}
order, low, stack, components = {}, {}, [], []
sys.setrecursionlimit(10000)


def visit(node):
    order[node] = low[node] = len(order)
    stack.append(node)
    for to in targets[node]:
        if to not in order:
            visit(to)
            low[node] = min(low[node], low[to])
        elif to in stack:
            low[node] = min(low[node], order[to])
    if low[node] == order[node]:
        component = []
        while True:
            member = stack.pop()
            component.append(member)
            if member == node:
                break
        components.append(sorted(component))


for node in nodes:
    if node not in order:
        visit(node)

print(f"folder-to-folder include edges: {len(edges)} ({sum(edges.values())} include lines)")
for (source, to), count in sorted(edges.items()):
    print(f"  {source} -> {to}: {count}")
circles = [component for component in components if len(component) > 1]
print(f"folder circles: {len(circles)}")
for component in circles:
    print("  circle among: " + ", ".join(component))
sys.exit(1 if circles else 0)
