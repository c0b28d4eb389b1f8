#!/usr/bin/env python3
"""Headless Chromium (tests/app/chromium.py) on an SVG image whose script
sets the document's title.
Usage: image_sandbox.py BASE_URL IMAGE_PATH SVG_FILE SPKI

BASE_URL is the server's HTTPS origin at "localhost" (its certificate taken
by its public key hash SPKI), IMAGE_PATH the address under it at which the
server serves SVG_FILE.  The script serves the same file itself, without
the server's answer lines, on a plain port of its own, so that the browser
shows it runs the image's script where nothing stops it.  It prints one
line per check (flushed):

  control TITLE    the title of the file from the script's own server
  served TITLE     the title of the file opened at the server's address
  displayed BOOL   the same address in an img element of a page of the
                   server draws the image (its natural width above 0)

Every wait is bounded (20 s)."""
import http.server
import sys
import tempfile
import threading

import chromium
from chromium import say

BASE, IMAGE, SVG_FILE, SPKI = sys.argv[1:5]
with open(SVG_FILE, "rb") as f:
    SVG = f.read()


class PlainImage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/svg+xml")
        self.send_header("Content-Length", str(len(SVG)))
        self.end_headers()
        self.wfile.write(SVG)

    def log_message(self, *args):
        pass


IMG = """
const [src, done] = arguments;
const img = document.createElement("img");
img.onload = () => done(img.naturalWidth > 0);
img.onerror = () => done(false);
img.src = src;
document.body.appendChild(img);
"""


def main():
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), PlainImage)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    with tempfile.TemporaryDirectory() as directory:
        driver = chromium.start(directory, (SPKI,))
        try:
            driver.get("http://127.0.0.1:%d/image.svg" % plain.server_address[1])
            say("control", driver.title)
            driver.get(BASE + IMAGE)
            say("served", driver.title)
            driver.get(BASE + "/welcome.htm")
            say("displayed", bool(driver.execute_async_script(IMG, IMAGE)))
        finally:
            driver.quit()
            plain.shutdown()


main()
