#!/usr/bin/env python3
"""Writes Drennvale's own Lottie animations (assets/animations/*.json) from simple shapes."""
import json, os, sys

BLUE = [0.302, 0.584, 0.953, 1]
WHITE = [1, 1, 1, 1]
RED = [0.827, 0.184, 0.184, 1]

def static(v): return {"a": 0, "k": v}

def keys(frames):
    out = []
    for t, v in frames:
        out.append({"t": t, "s": v, "i": {"x": [0.42], "y": [1]}, "o": {"x": [0.58], "y": [0]}})
    # The last keyframe ends the animation; with easing of its own rlottie draws nothing after it.
    out[-1] = {"t": frames[-1][0], "s": frames[-1][1]}
    return {"a": 1, "k": out}

def transform(p=(0, 0), s=(100, 100), o=100, r=0):
    return {"ty": "tr", "p": static(list(p)), "a": static([0, 0]), "s": s if isinstance(s, dict) else static(list(s)),
            "r": static(r), "o": o if isinstance(o, dict) else static(o)}

def fill(c, o=100): return {"ty": "fl", "c": static(c), "o": static(o), "r": 1}
def stroke(c, w, o=100): return {"ty": "st", "c": static(c), "o": static(o), "w": static(w), "lc": 2, "lj": 2}
def ellipse(w, h, p=(0, 0)): return {"ty": "el", "p": static(list(p)), "s": static([w, h])}
def rect(w, h, r=0, p=(0, 0)): return {"ty": "rc", "p": static(list(p)), "s": static([w, h]), "r": static(r)}
def path(points, closed=True):
    n = len(points)
    return {"ty": "sh", "ks": static({"c": closed, "v": points, "i": [[0, 0]] * n, "o": [[0, 0]] * n})}
def curve(points, ins, outs, closed=False):
    return {"ty": "sh", "ks": static({"c": closed, "v": points, "i": ins, "o": outs})}
def group(*items, tr=None): return {"ty": "gr", "it": list(items) + [tr or transform()]}

def layer(index, name, shapes, size, scale=None, opacity=None, op=90):
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1,
            "ks": {"o": opacity or static(100), "r": static(0), "p": static([size / 2, size / 2, 0]),
                   "a": static([0, 0, 0]), "s": scale or static([100, 100, 100])},
            "ao": 0, "shapes": shapes, "ip": 0, "op": op, "st": 0, "bm": 0}

def animation(name, size, layers, op=90):
    return {"v": "5.7.4", "fr": 30, "ip": 0, "op": op, "w": size, "h": size, "nm": name, "ddd": 0,
            "assets": [], "layers": layers}

def halo(size, op=90):
    # A soft disc that breathes behind every picture.
    return layer(99, "halo", [group(ellipse(size * 0.8, size * 0.8), fill(BLUE, 16))], size,
                 scale=keys([(0, [86, 86, 100]), (op / 2, [100, 100, 100]), (op, [86, 86, 100])]), op=op)

def pop(op=90):
    return keys([(0, [70, 70, 100]), (14, [106, 106, 100]), (22, [100, 100, 100]), (op, [100, 100, 100])])

def lock(size):
    body = group(rect(64, 50, 10, (0, 14)), fill(BLUE))
    shackle = group(curve([[-20, -10], [-20, -26], [20, -26], [20, -10]],
                          [[0, 0], [0, 12], [-12, 0], [0, 0]], [[0, 0], [12, 0], [0, -12], [0, 0]]),
                    stroke(BLUE, 9))
    hole = group(ellipse(12, 12, (0, 10)), rect(5, 14, 2, (0, 20)), fill(WHITE))
    return [layer(1, "lock", [hole, body, shackle], size, scale=pop()), halo(size)]

def cloud(size):
    parts = group(ellipse(44, 44, (-18, 4)), ellipse(54, 54, (8, -8)), ellipse(36, 36, (30, 10)),
                  rect(92, 30, 15, (4, 17)), fill(BLUE))
    arrow = group(path([[0, -6], [0, 24]], closed=False), path([[-10, 14], [0, 24], [10, 14]], closed=False),
                  stroke(WHITE, 5))
    return [layer(1, "arrow", [arrow], size, opacity=keys([(0, [0]), (20, [0]), (40, [100]), (90, [100])])),
            layer(2, "cloud", [parts], size, scale=pop()), halo(size)]

def tap(size):
    dot = group(ellipse(26, 26), fill(BLUE))
    ring = group(ellipse(60, 60), stroke(BLUE, 4))
    return [layer(1, "dot", [dot], size, scale=keys([(0, [100, 100, 100]), (10, [80, 80, 100]), (20, [100, 100, 100]), (90, [100, 100, 100])])),
            layer(2, "ripple", [ring], size, scale=keys([(10, [40, 40, 100]), (50, [190, 190, 100]), (90, [190, 190, 100])]),
                  opacity=keys([(10, [100]), (50, [0]), (90, [0])])),
            halo(size)]

def fingerprint(size):
    arcs = []
    for radius in (12, 22, 32, 42):
        k = 0.55 * radius
        arcs.append(curve([[-radius, 8], [0, -radius], [radius, 8]],
                          [[0, 0], [-k, 0], [0, -k]], [[0, -k], [k, 0], [0, 0]]))
    prints = group(*arcs, stroke(BLUE, 5))
    return [layer(1, "print", [prints], size, opacity=keys([(0, [30]), (30, [100]), (90, [100])]), scale=pop()),
            halo(size)]

def warning(size):
    triangle = group(path([[0, -46], [50, 40], [-50, 40]]), fill(RED))
    mark = group(rect(9, 38, 4, (0, -2)), ellipse(10, 10, (0, 28)), fill(WHITE))
    return [layer(1, "mark", [mark], size), layer(2, "triangle", [triangle], size,
            scale=keys([(0, [100, 100, 100]), (12, [112, 112, 100]), (24, [96, 96, 100]), (34, [100, 100, 100]), (90, [100, 100, 100])]))]

def main(folder):
    os.makedirs(folder, exist_ok=True)
    pictures = {"onboarding_1": (lock, 188), "onboarding_2": (cloud, 188), "onboarding_3": (tap, 188),
                "onboarding_4": (fingerprint, 188), "recovery_key_warning": (warning, 128)}
    for name, (make, size) in pictures.items():
        with open(os.path.join(folder, name + ".json"), "w") as out:
            json.dump(animation(name, size, make(size)), out, separators=(",", ":"))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "assets", "animations"))
