#!/usr/bin/python3
"""Draws the plate reader's benchmark set: gate-camera-like scenes with a car whose plate is
in one of the country's usual formats, drawn in several font families (wide, monospaced,
condensed, rounded, DIN-like, a condensed display face), with or without a border, saved as
JPEG at quality 40..90.

Conditions, kept apart in the figures:
- clean: one car, its plate straight on (a few degrees off at most);
- hard/<kind>: perspective, blur, night, noise, shadow (a pole's or a barrier's across the
  plate), small (a far car in 1920x1080, its plate 60..90 px wide), rain, motion (blur along
  one axis), jpeg (quality 6..14), sticker (a sticker or a sign with letters near the
  plate), two-cars (a car behind, also inside, whose plate is in view), van (lettering on
  the body), frame (a dealer frame, screws, a state band, small text);
- lookalike/<kind>: a car not inside whose plate resembles a visitor's: one character off
  (one-off), or the same characters with another grouping and a B/8, Z/2 or S/5 twin
  (twin);
- no-plate, not-inside.

Writes the pictures and truth.json (each picture's plate, condition, kind, the visitor it
resembles, and the 300 plates inside) into the given folder. The set is made fresh for each
run from a fixed seed and never used by the tests."""
import json
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

LETTERS = "ABCDEFGHJKLMNPRSTUVWXYZ"  # without I, O and Q, as the country's plates
DIGITS = "0123456789"
FONT_FAMILIES = {
    "wide": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "mono": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "condensed": "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
    "rounded": "/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf",
    "din": "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Bold.ttf",
    "engineering": "/usr/share/fonts/opentype/b612/B612-Bold.otf",
    "display": "/usr/share/fonts/opentype/bebas-neue/BebasNeue-Bold.otf",
}
SMALL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
HARD = ["perspective", "blur", "night", "noise", "shadow", "small", "rain", "motion", "jpeg", "sticker", "two-cars",
        "van", "frame"]
STICKERS = ["SPORT", "TURBO", "TAXI", "4X4", "GT", "ESCUELA", "HYBRID", "SE VENDE", "RS", "VIP"]
STATES = ["JALISCO", "SONORA", "PUEBLA", "YUCATAN", "DURANGO", "MEXICO"]
DEALERS = ["AUTOS GARCIA", "MOTORES DEL NORTE", "AGENCIA SOL", "CARS 2000"]
TWIN_OF = {"8": "B", "2": "Z", "5": "S"}


def plate_text(rng, kind=None):
    kind = rng.randrange(3) if kind is None else kind
    L = lambda n: "".join(rng.choice(LETTERS) for _ in range(n))
    D = lambda n: "".join(rng.choice(DIGITS) for _ in range(n))
    if kind == 0:
        return f"{L(3)}-{D(3)}-{L(1)}"
    if kind == 1:
        return f"{L(3)}-{D(2)}-{D(2)}"
    return f"{D(3)}-{L(3)}"


def one_off(rng, text):
    """The plate with one character changed into one a reader does not mix it up with."""
    positions = [i for i, c in enumerate(text) if c != "-"]
    i = rng.choice(positions)
    pool = LETTERS if text[i] in LETTERS else DIGITS
    confused = {"8": "B", "B": "8", "2": "Z", "Z": "2", "5": "S", "S": "5", "0": "D", "D": "0", "1": "T", "T": "1"}
    choices = [c for c in pool if c != text[i] and c != confused.get(text[i])]
    return text[:i] + rng.choice(choices) + text[i + 1:]


def font_fitted(d, text, path, width, height):
    size = int(height * 0.62)
    font = ImageFont.truetype(path, size)
    while size > 6:
        box = d.textbbox((0, 0), text, font=font)
        if box[2] - box[0] <= width * 0.86 and box[3] - box[1] <= height * 0.62:
            break
        size -= 1
        font = ImageFont.truetype(path, size)
    return font


def draw_plate(rng, text, width, family=None, extras=False):
    """The plate alone, on a transparent margin. `extras`: a dealer frame, screws, a state
    band and small text, each as it comes."""
    height = int(width * rng.uniform(0.42, 0.5))
    margin = int(width * 0.15)
    image = Image.new("RGBA", (width + 2 * margin, height + 2 * margin), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    paper = rng.choice([(238, 238, 232), (250, 250, 250), (240, 232, 190), (225, 232, 240)])
    ink = rng.choice([(20, 20, 20), (30, 30, 90), (60, 20, 20)])
    bordered = rng.random() < 0.7
    d.rounded_rectangle([margin, margin, margin + width, margin + height], radius=max(2, width // 40),
                        fill=paper + (255,), outline=(ink if bordered else paper) + (255,),
                        width=max(2, width // 60))
    top, bottom = margin, margin + height
    if extras:
        if rng.random() < 0.7:  # a state band with the state's name
            band = int(height * 0.2)
            colour = rng.choice([(170, 30, 30), (30, 80, 160), (20, 120, 60)])
            d.rectangle([margin + 2, margin + 2, margin + width - 2, margin + band], fill=colour + (255,))
            small = ImageFont.truetype(SMALL_FONT, max(6, int(band * 0.75)))
            name = rng.choice(STATES)
            box = d.textbbox((0, 0), name, font=small)
            d.text((margin + (width - (box[2] - box[0])) / 2 - box[0], margin + 2 + (band - (box[3] - box[1])) / 2 - box[1]),
                   name, font=small, fill=(250, 250, 250, 255))
            top = margin + band
        if rng.random() < 0.6:  # small text under the characters
            small = ImageFont.truetype(SMALL_FONT, max(6, int(height * 0.11)))
            word = rng.choice(["MEXICO", "TRANSPORTE PRIVADO", "FRONTERIZO"])
            box = d.textbbox((0, 0), word, font=small)
            d.text((margin + (width - (box[2] - box[0])) / 2 - box[0], bottom - int(height * 0.16) - box[1]), word,
                   font=small, fill=ink + (255,))
            bottom -= int(height * 0.16)
        if rng.random() < 0.7:  # screws
            r = max(2, width // 45)
            for sx in (margin + width // 5, margin + width * 4 // 5):
                sy = margin + int(height * 0.1) if top == margin else top + r + 1
                d.ellipse([sx - r, sy - r, sx + r, sy + r], fill=(150, 150, 150, 255), outline=(60, 60, 60, 255))
    family = family or rng.choice(list(FONT_FAMILIES))
    path = FONT_FAMILIES[family]
    room = bottom - top
    font = font_fitted(d, text, path, width, room * 1.1)
    box = d.textbbox((0, 0), text, font=font)
    x = margin + (width - (box[2] - box[0])) / 2 - box[0]
    y = top + (room - (box[3] - box[1])) / 2 - box[1]
    d.text((x, y), text, font=font, fill=ink + (255,))
    if extras and rng.random() < 0.8:  # a dealer's frame, thick, with its name at the foot
        t = max(3, width // 22)
        frame = rng.choice([(20, 20, 20), (180, 180, 185), (120, 20, 20)])
        d.rounded_rectangle([margin - t, margin - t, margin + width + t, margin + height + 2 * t], radius=t,
                            outline=frame + (255,), width=t)
        small = ImageFont.truetype(SMALL_FONT, max(6, int(t * 1.3)))
        dealer = rng.choice(DEALERS)
        box = d.textbbox((0, 0), dealer, font=small)
        d.text((margin + (width - (box[2] - box[0])) / 2 - box[0], margin + height + t * 0.3 - box[1]), dealer,
               font=small, fill=(240, 240, 240, 255) if frame[0] < 150 else (20, 20, 20, 255))
    return image, family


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


def background(rng, size):
    """A gate seen from the booth: sky or wall, ground, lane marks, a barrier post."""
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
    for _ in range(rng.randrange(2, 5)):
        x = rng.randrange(0, w)
        d.line([(x, horizon), (x + rng.randrange(-w // 4, w // 4), h)], fill=(200, 200, 190), width=max(2, w // 200))
    post = rng.randrange(0, w // 5)
    d.rectangle([post, int(h * 0.15), post + w // 40, h], fill=(230, 180, 40))
    d.rectangle([post, int(h * 0.45), w, int(h * 0.45) + h // 60], fill=(220, 40, 40))
    return image, horizon


def draw_car(rng, image, cx, bottom, car_w, text, degrees=0.0, family=None, extras=False, van=False, sticker=None,
             white=False):
    """A car seen from behind, its plate on it if it has one. Returns where the plate is."""
    d = ImageDraw.Draw(image)
    car_h = int(car_w * (rng.uniform(0.8, 0.95) if van else rng.uniform(0.55, 0.7)))
    x0, y0 = cx - car_w // 2, bottom - car_h
    body = (rng.randrange(225, 250),) * 3 if white else tuple(rng.randrange(20, 230) for _ in range(3))
    if van:
        d.rounded_rectangle([x0, y0, x0 + car_w, bottom], radius=car_w // 20, fill=body)
        d.rectangle([x0 + car_w // 8, y0 + car_h // 14, x0 + car_w * 7 // 8, y0 + car_h // 4], fill=(40, 50, 60))
        # The owner's name and telephone on the back doors, in letters bigger than the plate's.
        ink = (20, 20, 20) if sum(body) > 360 else (245, 245, 245)
        words = rng.choice(["FLORES MARTINEZ", "PLOMERIA RUIZ", "PAN DEL DIA", "FLETES 24H"])
        phone = "TEL %03d %04d" % (rng.randrange(1000), rng.randrange(10000))
        for line, (text_line, share) in enumerate(((words, 0.09), (phone, 0.06))):
            font = ImageFont.truetype(FONT_FAMILIES[rng.choice(["wide", "condensed"])], max(8, int(car_h * share)))
            box = d.textbbox((0, 0), text_line, font=font)
            d.text((cx - (box[2] - box[0]) / 2 - box[0], y0 + car_h * (0.32 + 0.13 * line) - box[1]), text_line,
                   font=font, fill=ink)
    else:
        d.rounded_rectangle([x0, y0 + car_h // 3, x0 + car_w, bottom], radius=car_w // 12, fill=body)
        d.rounded_rectangle([x0 + car_w // 8, y0, x0 + car_w * 7 // 8, y0 + car_h // 2], radius=car_w // 10, fill=body)
        d.rectangle([x0 + car_w // 5, y0 + car_h // 12, x0 + car_w * 4 // 5, y0 + car_h * 2 // 5], fill=(40, 50, 60))
    for side in (x0 + car_w // 14, x0 + car_w * 11 // 14):
        d.rectangle([side, y0 + car_h // 2, side + car_w // 7, y0 + car_h // 2 + car_h // 10], fill=(240, 200, 120))
    d.rectangle([x0, bottom - car_h // 6, x0 + car_w, bottom - car_h // 10], fill=(25, 25, 25))
    where = None
    if text is not None:
        plate_w = int(car_w * rng.uniform(0.28, 0.36))
        plate, family = draw_plate(rng, text, plate_w, family, extras)
        if degrees:
            plate = turned(rng, plate, degrees)
        px = cx - plate.size[0] // 2
        py = bottom - car_h // 6 - plate.size[1] * 2 // 3
        image.paste(plate, (px, py), plate)
        where = (px, py, plate.size[0], plate.size[1], family)
    if sticker:
        # A sticker or a dealer's sign with letters, as big as the plate's or bigger, near it.
        font = ImageFont.truetype(FONT_FAMILIES[rng.choice(["wide", "condensed", "display"])],
                                  max(8, int(car_w * rng.uniform(0.06, 0.1))))
        box = d.textbbox((0, 0), sticker, font=font)
        tw, th = box[2] - box[0], box[3] - box[1]
        pad = max(3, th // 3)
        spot = rng.choice(["above", "left", "right"])
        if spot == "above":
            sx, sy = cx - tw // 2 + rng.randrange(-car_w // 6, car_w // 6), bottom - car_h // 6 - int(car_w * 0.3)
        elif spot == "left":
            sx, sy = x0 + car_w // 12, bottom - car_h // 6 - th - 3 * pad
        else:
            sx, sy = x0 + car_w * 11 // 12 - tw - 2 * pad, bottom - car_h // 6 - th - 3 * pad
        if where is not None:
            # Near the plate, never over it: a sign that hides the plate leaves nothing to read.
            wx, wy, ww, wh = where[:4]
            if sx - pad < wx + ww and sx + tw + pad > wx and sy - pad < wy + wh and sy + th + pad > wy:
                sy = wy - th - 3 * pad
        paper = rng.choice([(250, 250, 250), (250, 230, 60), (240, 240, 230)])
        d.rectangle([sx - pad, sy - pad, sx + tw + pad, sy + th + pad], fill=paper, outline=(20, 20, 20),
                    width=max(1, pad // 3))
        d.text((sx - box[0], sy - box[1]), sticker, font=font, fill=(20, 20, 20))
    return where


def shadow(rng, image):
    """The shadow of a pole or a barrier across the picture, over the plate's height."""
    w, h = image.size
    mask = Image.new("L", image.size, 0)
    d = ImageDraw.Draw(mask)
    x = rng.randrange(int(w * 0.35), int(w * 0.65))
    band = int(w * rng.uniform(0.03, 0.08))
    slant = int(w * rng.uniform(-0.25, 0.25))
    d.polygon([(x, 0), (x + band, 0), (x + band + slant, h), (x + slant, h)], fill=255)
    if rng.random() < 0.5:  # the barrier's arm: a band across
        y = rng.randrange(int(h * 0.6), int(h * 0.9))
        d.polygon([(0, y), (w, y - int(h * 0.1)), (w, y - int(h * 0.1) + band), (0, y + band)], fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(max(1, w // 400)))
    array = np.asarray(image).astype(np.float32)
    k = rng.uniform(0.3, 0.45)
    m = np.asarray(mask).astype(np.float32)[..., None] / 255.0
    array = array * (1 - m * (1 - k))
    return Image.fromarray(np.clip(array, 0, 255).astype(np.uint8))


def harden(rng, image, kind):
    w = image.size[0]
    if kind == "blur":
        image = image.filter(ImageFilter.GaussianBlur(rng.uniform(0.8, 1.8) * w / 640))
    if kind == "motion":
        # Along one axis, as long as half a character is wide: smeared, still legible.
        length = max(3, int(rng.uniform(3, 6) * w / 640)) | 1
        kernel = np.zeros((length, length), dtype=np.float32)
        if rng.random() < 0.7:
            kernel[length // 2, :] = 1
        else:
            kernel[:, length // 2] = 1
        array = np.asarray(image).astype(np.float32)
        out = np.zeros_like(array)
        horizontal = kernel[length // 2, 0] == 1
        for i in range(length):
            shift = i - length // 2
            out += np.roll(array, shift, axis=1 if horizontal else 0)
        image = Image.fromarray(np.clip(out / length, 0, 255).astype(np.uint8))
    if kind == "shadow":
        image = shadow(rng, image)
    if kind == "rain":
        layer = Image.new("L", image.size, 0)
        d = ImageDraw.Draw(layer)
        slant = rng.uniform(-0.3, 0.1)
        for _ in range(int(rng.uniform(250, 500) * (w / 640) ** 2 * 0.35 + 150)):
            x, y = rng.randrange(w), rng.randrange(image.size[1])
            length = rng.uniform(8, 30) * w / 640
            d.line([(x, y), (x + slant * length, y + length)], fill=rng.randrange(60, 140), width=max(1, w // 900))
        array = np.asarray(image).astype(np.float32)
        rain = np.asarray(layer).astype(np.float32)[..., None]
        array = array * 0.85 + rain * 0.9 + 10
        image = Image.fromarray(np.clip(array, 0, 255).astype(np.uint8)).filter(ImageFilter.GaussianBlur(0.5 * w / 640))
    array = np.asarray(image).astype(np.float32)
    if kind == "night":
        array = array * rng.uniform(0.2, 0.35) + rng.uniform(5, 20)
    if kind in ("noise", "night", "blur"):
        array += np.random.default_rng(rng.randrange(1 << 30)).normal(0, rng.uniform(4, 10), array.shape)
    return Image.fromarray(np.clip(array, 0, 255).astype(np.uint8))


def picture(rng, size, text, condition, kind, inside):
    image, horizon = background(rng, size)
    w, h = size
    if text is None and rng.random() < 0.5:
        return image, None
    degrees = rng.uniform(-5, 5)
    if kind == "perspective":
        degrees = rng.choice([-1, 1]) * rng.uniform(12, 25)
    if kind == "two-cars":
        # The car behind: smaller, higher, off to one side, its plate also of a visitor inside.
        behind_w = int(w * rng.uniform(0.22, 0.3))
        side = rng.choice([-1, 1])
        draw_car(rng, image, w // 2 + side * int(w * 0.25), horizon + int(h * rng.uniform(0.15, 0.25)), behind_w,
                 rng.choice(inside), rng.uniform(-5, 5))
    car_w = int(w * rng.uniform(0.45, 0.7))
    cx = rng.randrange(int(w * 0.3), int(w * 0.7))
    bottom = int(h * rng.uniform(0.85, 0.98))
    if kind == "small":
        # A car far off: its plate 60..90 px wide in the picture.
        car_w = int(rng.uniform(60, 90) / rng.uniform(0.3, 0.34))
        bottom = int(h * rng.uniform(0.6, 0.8))
        cx = rng.randrange(int(w * 0.3), int(w * 0.7))
    if kind == "two-cars":
        cx = w // 2 + rng.randrange(-w // 10, w // 10)
    sticker = rng.choice(STICKERS) if kind == "sticker" else None
    white = condition == "clean" and rng.random() < 0.25
    where = draw_car(rng, image, cx, bottom, car_w, text, degrees, extras=kind == "frame", van=kind == "van",
                     sticker=sticker, white=white)
    if condition == "hard":
        image = harden(rng, image, kind)
    return image, where


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    per_hard = max(4, count // 4)
    rng = random.Random(20261231)
    os.makedirs(out, exist_ok=True)
    inside = []
    while len(inside) < 300:
        text = plate_text(rng)
        if text not in inside:
            inside.append(text)
    # Look-alike cars: each resembles a visitor inside and is not inside itself. A twin's
    # visitor is made to have one: ABC-12-38 inside, ABC-123-B at the gate.
    lookalikes = []
    for i in range(per_hard * 2):
        if i % 2 == 0:
            visitor = rng.choice(inside)
            car = one_off(rng, visitor)
            kind = "one-off"
        else:
            digit = rng.choice(sorted(TWIN_OF))
            head = plate_text(rng, 1)[:-1]  # ABC-12-3
            visitor = head + digit
            car = head[:6] + head[7] + "-" + TWIN_OF[digit]  # ABC-123-B
            if rng.random() < 0.5:
                visitor, car = car, visitor
            kind = "twin"
            if visitor not in inside:
                inside[rng.randrange(len(inside))] = visitor
        if car in inside:
            continue
        lookalikes.append((car, visitor, kind))
    inside_set = set(inside)
    lookalikes = [entry for entry in lookalikes if entry[0] not in inside_set and entry[1] in inside_set]

    plan = [("clean", None)] * count
    plan += [("hard", kind) for kind in HARD for _ in range(per_hard)]
    plan += [("lookalike", entry) for entry in lookalikes]
    plan += [("no-plate", None)] * (count // 4) + [("not-inside", None)] * (count // 4)
    pictures = []
    for index, (condition, kind) in enumerate(plan):
        size = (640, 480) if index % 2 == 0 else (1920, 1080)
        resembles = None
        if kind == "small":
            size = (1920, 1080)
        if condition == "no-plate":
            text = None
        elif condition == "not-inside":
            text = plate_text(rng)
            while text in inside_set:
                text = plate_text(rng)
        elif condition == "lookalike":
            text, resembles, kind = kind
        else:
            text = rng.choice(inside)
        image, where = picture(rng, size, text, condition, kind, inside)
        name = f"{index:04d}.jpg"
        quality = rng.randrange(6, 15) if kind == "jpeg" else rng.randrange(40, 91)
        image.save(os.path.join(out, name), quality=quality)
        pictures.append({"file": name, "plate": text if where else None, "condition": condition, "kind": kind,
                         "resembles": resembles, "font": where[4] if where else None,
                         "width": size[0], "height": size[1]})
    with open(os.path.join(out, "truth.json"), "w") as f:
        json.dump({"inside": inside, "pictures": pictures}, f, indent=1)


if __name__ == "__main__":
    main()
