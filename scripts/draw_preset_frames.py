#!/usr/bin/python3
"""Draws the image library's four preset frame pictures into imaging/proc/presets/.

Each file holds IHDR, pHYs, bKGD (and PLTE, tRNS for the notebook page), IDAT and IEND.
Run with Debian's /usr/bin/python3 and python3-pil; commit the files it writes.
"""
import os
import struct

from PIL import Image, ImageDraw, ImageFilter, PngImagePlugin

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imaging", "proc", "presets")


def save(image, name, background):
    info = PngImagePlugin.PngInfo()
    info.add(b"bKGD", background)
    image.save(os.path.join(OUT, name), "PNG", pnginfo=info, dpi=(72, 72), optimize=True)


def rounded_frame():
    """A white rounded frame with a soft shadow around a lighter inner panel."""
    size = (162, 159)
    shadow = Image.new("RGBA", size, (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle((10, 12, 154, 151), 18, fill=(0, 0, 0, 110))
    image = shadow.filter(ImageFilter.GaussianBlur(4))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle((6, 8, 150, 146), 18, fill=(255, 255, 255, 255), outline=(200, 200, 200, 255))
    draw.rectangle((18, 29, 140, 119), fill=(246, 246, 240, 255), outline=(215, 215, 210, 255))
    save(image, "frame_rounded.png", struct.pack(">HHH", 255, 255, 255))


def film_strip():
    """A blue strip of film with white sprocket holes down both sides."""
    image = Image.new("RGB", (112, 100), (30, 60, 150))
    draw = ImageDraw.Draw(image)
    for y in range(4, 100, 12):
        draw.rectangle((3, y, 8, y + 6), fill=(255, 255, 255))
        draw.rectangle((103, y, 108, y + 6), fill=(255, 255, 255))
    draw.rectangle((13, 1, 95, 98), fill=(10, 25, 70))
    save(image, "frame_film.png", struct.pack(">HHH", 30, 60, 150))


def notebook_page():
    """A white notebook page with a spiral binding on the left."""
    image = Image.new("P", (163, 108), 0)
    palette = [0, 0, 0, 255, 255, 255, 170, 200, 235, 120, 120, 120, 220, 90, 90]
    image.putpalette(palette + [0] * (768 - len(palette)))
    draw = ImageDraw.Draw(image)
    draw.rectangle((16, 4, 158, 104), fill=1, outline=3)
    for y in range(22, 100, 10):
        draw.line((20, y, 156, y), fill=2)
    draw.line((27, 6, 27, 102), fill=4)
    for y in range(8, 104, 9):
        draw.ellipse((5, y, 22, y + 5), outline=3, width=2)
    image.info["transparency"] = 0
    save(image, "frame_notebook.png", struct.pack(">B", 0))


def metal_square():
    """A bevelled metallic square frame around a black centre."""
    image = Image.new("RGB", (150, 150))
    draw = ImageDraw.Draw(image)
    # Lit top-left bevel, shaded bottom-right bevel, each ring a step closer to mid gray.
    draw.polygon([(0, 0), (149, 0), (0, 149)], fill=(235, 235, 235))
    draw.polygon([(149, 149), (0, 149), (149, 0)], fill=(95, 95, 95))
    for i in range(1, 17):
        draw.rectangle((i, i, 149 - i, 149 - i), outline=(200 - i * 4, 205 - i * 4, 215 - i * 4))
    draw.rectangle((17, 17, 131, 131), fill=(0, 0, 0))
    image = image.quantize(256, dither=Image.Dither.NONE)
    save(image, "frame_metal.png", struct.pack(">B", 0))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    rounded_frame()
    film_strip()
    notebook_page()
    metal_square()
