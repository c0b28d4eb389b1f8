# An Exchange ActiveSync server for the ActiveSync client's tests, over
# HTTPS on 127.0.0.1 (a port of the system's choice, written to PORTFILE).
# No ActiveSync server is packaged in Debian, so this one plays the
# documented protocol with answers written as XML (FIXTURES/*.xml) and
# encoded by Debian's xml2wbxml; the request bodies are decoded by
# wbxml2xml.  Every request is recorded as OUTDIR/N.json: method, path,
# query, headers, whether the Basic credentials were the expected ones, and
# the decoded body.
#
#   python3 activesync_server.py PORTFILE OUTDIR CERT KEY FIXTURES USER PASSWORD
#
# FolderSync answers folder_sync.xml (contacts folder 2, calendar folder 3),
# or 400 while OUTDIR/answer_400 holds a positive count (decremented).  Sync
# with key 0 answers first_sync.xml for the collection; contacts key 1 and 2
# answer contacts_1.xml (with MoreAvailable) and contacts_2.xml; calendar key
# 1 answers the file named in OUTDIR/calendar (calendar.xml by default).
import base64
import http.server
import json
import os
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ET

import loopback_http

port_file, out_dir, cert, key, fixtures, user, password = sys.argv[1:8]
count = 0


def write_atomic(name, text):
    path = os.path.join(out_dir, name)
    open(path + '.tmp', 'w').write(text)
    os.rename(path + '.tmp', path)


def read_control(name, default):
    path = os.path.join(out_dir, name)
    return open(path).read().strip() if os.path.exists(path) else default


def encode(name, collection=''):
    text = open(os.path.join(fixtures, name)).read().replace('COLLECTION', collection)
    return subprocess.run(['xml2wbxml', '-v', '1.3', '-n', '-a', '-o', '-', '-'], input=text.encode(),
                          capture_output=True, check=True).stdout


def decode(body):
    if not body:
        return ''
    return subprocess.run(['wbxml2xml', '-l', 'ACTIVESYNC', '-m', '0', '-o', '-', '-'], input=body,
                          capture_output=True).stdout.decode(errors='replace')


def text_of(xml, name):
    try:
        root = ET.fromstring(xml.split('?>', 1)[-1].split('>', 1)[-1] if '<!DOCTYPE' in xml else xml)
    except ET.ParseError:
        return ''
    for element in root.iter():
        if element.tag.split('}')[-1] == name:
            return element.text or ''
    return ''


class Server(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def answer(self, status, body=b''):
        self.send_response(status)
        self.send_header('Content-Type', 'application/vnd.ms-sync.wbxml')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        global count
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        auth = self.headers.get('Authorization', '')
        expected = 'Basic ' + base64.b64encode(('%s:%s' % (user, password)).encode()).decode()
        xml = decode(body)
        count += 1
        write_atomic('%d.json' % count, json.dumps({
            'method': self.command, 'path': url.path, 'query': query, 'headers': dict(self.headers),
            'auth_ok': auth == expected, 'body': xml, 'body_hex': body.hex(),
            'sync_key': text_of(xml, 'SyncKey'), 'collection': text_of(xml, 'CollectionId')}))
        if auth != expected:
            return self.answer(401)
        command = query.get('Cmd')
        if command == 'FolderSync':
            left = int(read_control('answer_400', '0'))
            if left > 0:
                write_atomic('answer_400', str(left - 1))
                return self.answer(400)
            return self.answer(200, encode('folder_sync.xml'))
        sync_key, collection = text_of(xml, 'SyncKey'), text_of(xml, 'CollectionId')
        if sync_key == '0':
            return self.answer(200, encode('first_sync.xml', collection))
        if collection == '2' and sync_key in ('1', '2'):
            return self.answer(200, encode('contacts_%s.xml' % sync_key))
        if collection == '3' and sync_key == '1':
            return self.answer(200, encode(read_control('calendar', 'calendar.xml')))
        self.answer(500)

    do_GET = do_POST


loopback_http.serve(Server, port_file, cert, key)
