"""Reads a PNG with Pillow and prints its size and mode on the first line,
then "x y grey alpha" for every pixel that is not (0, 0), row by row."""
import sys

from PIL import Image

image = Image.open(sys.argv[1])
image.load()
print(image.size[0], image.size[1], image.mode)
width = image.size[0]
for i, pixel in enumerate(image.getdata()):
    if tuple(pixel) != (0, 0):
        print(i % width, i // width, pixel[0], pixel[1])
