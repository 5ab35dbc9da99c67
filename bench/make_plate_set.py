#!/usr/bin/python3
"""Draws the plate reader's benchmark set: gate-camera-like scenes with a car whose plate is
in one of the country's usual formats, some clean, some hard (perspective up to 25 degrees,
blur, noise, night contrast), all saved as JPEG at quality 40..90; some with no plate, and
some whose car is not among the visitors inside. Writes the pictures and truth.json (the
plate of each picture, its condition, and the 300 plates inside) into the given folder.

The set is made fresh for each run from a fixed seed and never used by the tests."""
import json
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

LETTERS = "ABCDEFGHJKLMNPRSTUVWXYZ"  # without I, O and Q, as the country's plates
DIGITS = "0123456789"
FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
         "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"]


def plate_text(rng):
    kind = rng.randrange(3)
    L = lambda n: "".join(rng.choice(LETTERS) for _ in range(n))
    D = lambda n: "".join(rng.choice(DIGITS) for _ in range(n))
    if kind == 0:
        return f"{L(3)}-{D(3)}-{L(1)}"
    if kind == 1:
        return f"{L(3)}-{D(2)}-{D(2)}"
    return f"{D(3)}-{L(3)}"


def draw_plate(rng, text, width):
    """The plate alone, on a transparent margin."""
    height = int(width * rng.uniform(0.42, 0.5))
    margin = int(width * 0.15)
    image = Image.new("RGBA", (width + 2 * margin, height + 2 * margin), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    paper = rng.choice([(238, 238, 232), (250, 250, 250), (240, 232, 190), (225, 232, 240)])
    ink = rng.choice([(20, 20, 20), (30, 30, 90), (60, 20, 20)])
    d.rounded_rectangle([margin, margin, margin + width, margin + height], radius=max(2, width // 40),
                        fill=paper + (255,), outline=ink + (255,), width=max(2, width // 60))
    font_path = rng.choice(FONTS)
    size = int(height * 0.62)
    font = ImageFont.truetype(font_path, size)
    while size > 8:
        box = d.textbbox((0, 0), text, font=font)
        if box[2] - box[0] <= width * 0.88:
            break
        size -= 2
        font = ImageFont.truetype(font_path, size)
    box = d.textbbox((0, 0), text, font=font)
    x = margin + (width - (box[2] - box[0])) / 2 - box[0]
    y = margin + (height - (box[3] - box[1])) / 2 - box[1]
    d.text((x, y), text, font=font, fill=ink + (255,))
    return image


def perspective_coefficients(source, target):
    rows = []
    for (x, y), (u, v) in zip(target, source):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y])
    a = np.array(rows, dtype=float)
    b = np.array(source, dtype=float).reshape(8)
    return np.linalg.solve(a, b).tolist()


def turned(rng, plate, degrees):
    """The plate turned about its vertical axis (and a little about the others)."""
    w, h = plate.size
    t = np.radians(degrees)
    shrink = np.cos(t)
    near = 1.0 + 0.35 * np.sin(abs(t))
    far = 1.0 - 0.35 * np.sin(abs(t))
    cx, cy = w / 2, h / 2
    half_w = w / 2 * shrink
    left, right = (near, far) if degrees > 0 else (far, near)
    tilt = rng.uniform(-0.06, 0.06) * h
    target = [(cx - half_w, cy - h / 2 * left + tilt), (cx + half_w, cy - h / 2 * right - tilt),
              (cx + half_w, cy + h / 2 * right - tilt), (cx - half_w, cy + h / 2 * left + tilt)]
    source = [(0, 0), (w, 0), (w, h), (0, h)]
    return plate.transform((w, h), Image.PERSPECTIVE, perspective_coefficients(source, target), Image.BICUBIC)


def scene(rng, size, text):
    """A gate seen from the booth: sky or wall, ground, a barrier post, and a car with its
    plate, if it has one."""
    w, h = size
    image = Image.new("RGB", size)
    d = ImageDraw.Draw(image)
    horizon = int(h * rng.uniform(0.35, 0.5))
    top = tuple(rng.randrange(90, 200) for _ in range(3))
    ground = tuple(rng.randrange(50, 120) for _ in range(3))
    for yy in range(horizon):
        k = yy / max(1, horizon)
        d.line([(0, yy), (w, yy)], fill=tuple(int(c * (1 - 0.3 * k)) for c in top))
    d.rectangle([0, horizon, w, h], fill=ground)
    # Lane marks, a post, a lamp: clutter that is not a plate.
    for _ in range(rng.randrange(2, 5)):
        x = rng.randrange(0, w)
        d.line([(x, horizon), (x + rng.randrange(-w // 4, w // 4), h)], fill=(200, 200, 190), width=max(2, w // 200))
    post = rng.randrange(0, w // 5)
    d.rectangle([post, int(h * 0.15), post + w // 40, h], fill=(230, 180, 40))
    d.rectangle([post, int(h * 0.45), w, int(h * 0.45) + h // 60], fill=(220, 40, 40))
    if text is None and rng.random() < 0.5:
        return image
    car_w = int(w * rng.uniform(0.45, 0.7))
    car_h = int(car_w * rng.uniform(0.55, 0.7))
    cx = rng.randrange(int(w * 0.3), int(w * 0.7))
    bottom = int(h * rng.uniform(0.85, 0.98))
    x0, y0 = cx - car_w // 2, bottom - car_h
    body = tuple(rng.randrange(20, 230) for _ in range(3))
    d.rounded_rectangle([x0, y0 + car_h // 3, x0 + car_w, bottom], radius=car_w // 12, fill=body)
    d.rounded_rectangle([x0 + car_w // 8, y0, x0 + car_w * 7 // 8, y0 + car_h // 2], radius=car_w // 10, fill=body)
    d.rectangle([x0 + car_w // 5, y0 + car_h // 12, x0 + car_w * 4 // 5, y0 + car_h * 2 // 5], fill=(40, 50, 60))
    for side in (x0 + car_w // 14, x0 + car_w * 11 // 14):
        d.rectangle([side, y0 + car_h // 2, side + car_w // 7, y0 + car_h // 2 + car_h // 10], fill=(240, 200, 120))
    d.rectangle([x0, bottom - car_h // 6, x0 + car_w, bottom - car_h // 10], fill=(25, 25, 25))
    if text is not None:
        plate_w = int(car_w * rng.uniform(0.28, 0.36))
        plate = draw_plate(rng, text, plate_w)
        if getattr(scene, "degrees", 0):
            plate = turned(rng, plate, scene.degrees)
        px = cx - plate.size[0] // 2
        py = bottom - car_h // 6 - plate.size[1] * 2 // 3
        image.paste(plate, (px, py), plate)
    return image


def harden(rng, image, kind):
    if kind == "blur":
        image = image.filter(ImageFilter.GaussianBlur(rng.uniform(0.8, 1.8) * image.size[0] / 640))
    array = np.asarray(image).astype(np.float32)
    if kind == "night":
        array = array * rng.uniform(0.2, 0.35) + rng.uniform(5, 20)
    if kind in ("noise", "night", "blur"):
        array += np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(4, 10), array.shape)
    return Image.fromarray(np.clip(array, 0, 255).astype(np.uint8))


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    rng = random.Random(20261217)
    os.makedirs(out, exist_ok=True)
    inside = []
    while len(inside) < 300:
        text = plate_text(rng)
        if text not in inside:
            inside.append(text)
    pictures = []
    plan = ([("clean", None)] * count + [("hard", k) for k in ("perspective", "blur", "night", "noise")] * (count // 4)
            + [("no-plate", None)] * (count // 4) + [("not-inside", None)] * (count // 4))
    for index, (condition, hardness) in enumerate(plan):
        size = (640, 480) if index % 2 == 0 else (1920, 1080)
        if condition == "no-plate":
            text = None
        elif condition == "not-inside":
            text = plate_text(rng)
            while text in inside:
                text = plate_text(rng)
        else:
            text = rng.choice(inside)
        scene.degrees = 0
        if condition == "hard" and hardness == "perspective":
            scene.degrees = rng.choice([-1, 1]) * rng.uniform(12, 25)
        elif condition == "clean" or condition == "not-inside":
            scene.degrees = rng.uniform(-5, 5)
        image = scene(rng, size, text)
        if condition == "hard":
            image = harden(rng, image, hardness)
        name = f"{index:04d}.jpg"
        image.save(os.path.join(out, name), quality=rng.randrange(40, 91))
        pictures.append({"file": name, "plate": text, "condition": condition, "hardness": hardness,
                         "width": size[0], "height": size[1]})
    with open(os.path.join(out, "truth.json"), "w") as f:
        json.dump({"inside": inside, "pictures": pictures}, f, indent=1)


if __name__ == "__main__":
    main()
