# The power of one tone in a block of 8 kHz samples (Goertzel), which the
# tests' analysis of what a phone or a browser heard compares across tones.
import math


def power(samples, hz):
    k = 2 * math.cos(2 * math.pi * hz / 8000)
    a = b = 0.0
    for x in samples:
        a, b = x + k * a - b, a
    return a * a + b * b - k * a * b
