#!/usr/bin/env python3
"""Renders the icon set from the SVG artwork in this folder.

Writes 32x32.png, 128x128.png, 128x128@2x.png, icon.ico and icon.icns. The rendered files are
committed, so building the program never needs the renderer; run this again after changing
the artwork. Needs rsvg-convert (librsvg2-bin) and ImageMagick's /usr/bin/convert.

icon.ico holds 32-bit images of 32, 16, 24, 48, 64 and 256 pixels, the 32 pixel one first
because the build decodes the first image into the window icon. The small ones are BMP
images (so that decoder needs no PNG support); the 256 pixel one is PNG, as usual.
"""

import pathlib
import struct
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
CONVERT = "/usr/bin/convert"  # ImageMagick itself, whatever else is on PATH

# Small sizes have artwork of their own drawn on their pixel grid; larger ones scale icon.svg.
PIXEL_GRID_ARTWORK = {16: "icon-16.svg", 24: "icon-24.svg", 32: "icon-32.svg"}

ICO_SIZES = [32, 16, 24, 48, 64, 256]
ICO_PNG_SIZES = {256}

# icns entry types holding PNG data, with their pixel size.
ICNS_ENTRIES = [
    (b"icp4", 16), (b"icp5", 32), (b"ic11", 32), (b"ic12", 64), (b"ic07", 128),
    (b"ic13", 256), (b"ic08", 256), (b"ic14", 512), (b"ic09", 512),
]

PNG_FILES = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256}


def render_png(size: int, workdir: pathlib.Path) -> bytes:
    out = workdir / f"{size}.png"
    if not out.exists():
        source = HERE / PIXEL_GRID_ARTWORK.get(size, "icon.svg")
        subprocess.run(
            ["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(out), str(source)],
            check=True)
    return out.read_bytes()


def rgba_pixels(size: int, workdir: pathlib.Path) -> bytes:
    render_png(size, workdir)
    pixels = subprocess.run([CONVERT, str(workdir / f"{size}.png"), "-depth", "8", "rgba:-"],
                            check=True, capture_output=True).stdout
    if len(pixels) != size * size * 4:
        sys.exit(f"render_icons: {size} px render gave {len(pixels)} bytes of pixels")
    return pixels


def bmp_icon_image(size: int, rgba: bytes) -> bytes:
    """A 32-bit icon DIB: header with doubled height, BGRA rows bottom-up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    stride = size * 4
    rows = []
    for y in reversed(range(size)):
        row = bytearray(rgba[y * stride:(y + 1) * stride])
        row[0::4], row[2::4] = row[2::4], row[0::4]  # RGBA -> BGRA
        rows.append(bytes(row))
    # The mask marks fully transparent pixels; its rows are padded to four bytes.
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            if rgba[y * stride + x * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + b"".join(rows) + bytes(mask)


def ico_file(images: list[tuple[int, bytes]]) -> bytes:
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + b"".join(data for _, data in images)


def icns_file(entries: list[tuple[bytes, bytes]]) -> bytes:
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        workdir = pathlib.Path(tmp)
        for name, size in PNG_FILES.items():
            (HERE / name).write_bytes(render_png(size, workdir))

        images = []
        for size in ICO_SIZES:
            if size in ICO_PNG_SIZES:
                images.append((size, render_png(size, workdir)))
            else:
                images.append((size, bmp_icon_image(size, rgba_pixels(size, workdir))))
        (HERE / "icon.ico").write_bytes(ico_file(images))

        entries = [(kind, render_png(size, workdir)) for kind, size in ICNS_ENTRIES]
        (HERE / "icon.icns").write_bytes(icns_file(entries))


if __name__ == "__main__":
    main()
