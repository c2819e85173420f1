#!/usr/bin/env python3
"""Draws Gleanfield's application icon into a hicolor icon theme folder.

    make_icons.py --theme-dir tools/theme --out DIR SIZE...

The icon is the theme's own application picture (make_theme.py draws it at
128 x 128 from geometric shapes); here the same shapes are drawn again at
each SIZE, so small and large icons are as sharp as the original instead of
being resampled from it. Writes DIR/SIZExSIZE/apps/com.tarnwick.Gleanfield.png.
"""
import argparse
import importlib.util
import os

ICON_NAME = "com.tarnwick.Gleanfield"
DRAWN_SIZE = 128  # the size make_theme.application_icon draws at


def load_theme_module(theme_dir):
    spec = importlib.util.spec_from_file_location("make_theme", os.path.join(theme_dir, "make_theme.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def icon_png(theme, size):
    """application_icon() drawn on a size x size canvas: every shape's distance
    field is evaluated in the original 128-pixel coordinates and scaled back,
    so edges keep their one-pixel anti-aliasing at any size."""
    k = size / DRAWN_SIZE

    def scaled(sdf):
        return lambda x, y: sdf(x / k, y / k) * k

    class ScaledCanvas(theme.Canvas):
        def __init__(self, width, height, fill=None):
            assert (width, height) == (DRAWN_SIZE, DRAWN_SIZE)
            super().__init__(size, size, fill)

        def shape(self, sdf, rgb, alpha=1.0, bbox=None, soft=0.0):
            super().shape(scaled(sdf), rgb, alpha, None, soft * k)

    original_canvas, original_clip = theme.Canvas, theme.clip_to
    theme.Canvas = ScaledCanvas
    theme.clip_to = lambda canvas, sdf: original_clip(canvas, scaled(sdf))
    try:
        return theme.application_icon()
    finally:
        theme.Canvas, theme.clip_to = original_canvas, original_clip


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--theme-dir", required=True, help="folder of make_theme.py")
    parser.add_argument("--out", required=True, help="the hicolor folder to write into")
    parser.add_argument("sizes", nargs="+", type=int)
    args = parser.parse_args()
    theme = load_theme_module(args.theme_dir)
    for size in args.sizes:
        folder = os.path.join(args.out, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, ICON_NAME + ".png"), "wb") as f:
            f.write(icon_png(theme, size))


if __name__ == "__main__":
    main()
