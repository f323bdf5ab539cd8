#!/usr/bin/env python3
"""Writes the meshes of the 3D mapping scene into data/skin/objects/: the seven handle meshes
(three arrows along x, y and z, a scale knob, three rotation rings, about unit size around the
origin), the texture projector's square plane and the default example sphere.

Usage: scripts/make-3d-objects.py [output folder]   (default: data/skin/objects beside this script)
"""

import math
import os
import sys


def write_obj(path, vertices, faces, normals=None, uvs=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="ascii") as f:
        f.write("# written by scripts/make-3d-objects.py\n")
        f.write("o %s\n" % os.path.splitext(os.path.basename(path))[0])
        for v in vertices:
            f.write("v %.6f %.6f %.6f\n" % v)
        for n in normals or []:
            f.write("vn %.6f %.6f %.6f\n" % n)
        for t in uvs or []:
            f.write("vt %.6f %.6f\n" % t)
        for face in faces:
            if uvs and normals:
                f.write("f " + " ".join("%d/%d/%d" % (i + 1, i + 1, i + 1) for i in face) + "\n")
            else:
                f.write("f " + " ".join(str(i + 1) for i in face) + "\n")


def orient(p, axis):
    """A point modelled along +z, turned to point along the axis."""
    x, y, z = p
    if axis == "x":
        return (z, x, y)
    if axis == "y":
        return (y, z, x)
    return (x, y, z)


def arrow(axis, segments=12):
    """A shaft of radius 0.03 from 0 to 0.8 and a cone of radius 0.08 to 1."""
    verts, faces = [], []
    rings = [(0.03, 0.0), (0.03, 0.8), (0.08, 0.8)]
    for r, z in rings:
        for s in range(segments):
            a = 2 * math.pi * s / segments
            verts.append(orient((r * math.cos(a), r * math.sin(a), z), axis))
    tip = len(verts)
    verts.append(orient((0, 0, 1.0), axis))
    base = len(verts)
    verts.append(orient((0, 0, 0.0), axis))
    for k in range(len(rings) - 1):
        for s in range(segments):
            a, b = k * segments + s, k * segments + (s + 1) % segments
            c, d = a + segments, b + segments
            faces += [(a, b, d), (a, d, c)]
    last = (len(rings) - 1) * segments
    for s in range(segments):
        faces.append((last + s, last + (s + 1) % segments, tip))
        faces.append((base, (s + 1) % segments, s))
    return verts, faces


def ring(axis, radius=0.6, tube=0.02, segments=48, sides=8):
    verts, faces = [], []
    for i in range(segments):
        u = 2 * math.pi * i / segments
        for j in range(sides):
            v = 2 * math.pi * j / sides
            r = radius + tube * math.cos(v)
            verts.append(orient((r * math.cos(u), r * math.sin(u), tube * math.sin(v)), axis))
    for i in range(segments):
        for j in range(sides):
            a = i * sides + j
            b = i * sides + (j + 1) % sides
            c = ((i + 1) % segments) * sides + j
            d = ((i + 1) % segments) * sides + (j + 1) % sides
            faces += [(a, b, d), (a, d, c)]
    return verts, faces


def cube(size):
    h = size / 2
    verts = [(x, y, z) for z in (-h, h) for y in (-h, h) for x in (-h, h)]
    faces = [(0, 2, 3), (0, 3, 1), (4, 5, 7), (4, 7, 6), (0, 1, 5), (0, 5, 4),
             (2, 6, 7), (2, 7, 3), (0, 4, 6), (0, 6, 2), (1, 3, 7), (1, 7, 5)]
    return verts, faces


def sphere(radius=1.0, stacks=16, slices=32):
    verts, normals, uvs, faces = [], [], [], []
    for i in range(stacks + 1):
        t = math.pi * i / stacks
        for j in range(slices + 1):
            p = 2 * math.pi * j / slices
            n = (math.sin(t) * math.cos(p), math.cos(t), math.sin(t) * math.sin(p))
            verts.append(tuple(radius * c for c in n))
            normals.append(n)
            uvs.append((j / slices, 1 - i / stacks))
    for i in range(stacks):
        for j in range(slices):
            a = i * (slices + 1) + j
            b = a + slices + 1
            if i > 0:
                faces.append((a, a + 1, b))
            if i < stacks - 1:
                faces.append((a + 1, b + 1, b))
    return verts, faces, normals, uvs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "data", "skin", "objects")
    for axis in "xyz":
        write_obj(os.path.join(out, "handle_%s.obj" % axis), *arrow(axis))
        write_obj(os.path.join(out, "handle_%srot.obj" % axis), *ring(axis))
    write_obj(os.path.join(out, "handle_scale.obj"), *cube(0.15))
    plane = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    write_obj(os.path.join(out, "mapping_objects", "uv_plane.obj"), plane, [(0, 1, 2), (0, 2, 3)],
              [(0, 0, 1)] * 4, [(0, 0), (1, 0), (1, 1), (0, 1)])
    v, f, n, t = sphere()
    # Standing on y = 0.
    v = [(x, y + 1.0, z) for x, y, z in v]
    write_obj(os.path.join(out, "examples", "sphere.obj"), v, f, n, t)


if __name__ == "__main__":
    main()
