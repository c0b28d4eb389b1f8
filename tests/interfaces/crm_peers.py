# Stand-ins for the two CRM services of the CRM connector's tests, on
# 127.0.0.1 (a port of the system's choice, written to PORTFILE).  Every
# request is recorded as OUTDIR/N.json: method, path, the decoded query,
# headers and body, what the peer read from it, and when it came (seconds
# since 1970).
#
#   python3 crm_peers.py partner PORTFILE OUTDIR CERT KEY USER PASSWORD [noresult]
#     HTTPS.  The SOAP login (read with xml.etree) answers a serverUrl on
#     this server with a long path and a sessionId; the FieldDefinition
#     query answers ten phone fields, the contact query one contact, the
#     Task POST an id.  "noresult" answers the login without "result".
#   python3 crm_peers.py rest PORTFILE OUTDIR USER PASSWORD PHONE_WORK
#     Plain HTTP.  The rest-data entry point: "login" (the password's MD5
#     checked), "set_entry", "get_entry_list" (one contact with that work
#     phone) and "set_relationship".
#   python3 crm_peers.py silent PORTFILE OUTDIR
#     Accepts connections, counts them in OUTDIR/connections and never
#     answers.
import hashlib
import http.server
import json
import os
import socket
import sys
import time
import urllib.parse
import xml.etree.ElementTree as ET

import loopback_http

mode, port_file, out_dir = sys.argv[1:4]
count = 0
SOAP = 'http://schemas.xmlsoap.org/soap/envelope/'
PARTNER = 'urn:partner.soap.sforce.com'
SESSION = '00DSESSIONSECRET0123456789'
PHONE_FIELDS = ['Phone', 'MobilePhone', 'HomePhone', 'OtherPhone', 'AssistantPhone', 'Fax', 'Phone_2__c',
                'Phone_3__c', 'Phone_4__c', 'Phone_5__c']


def write_atomic(name, text):
    path = os.path.join(out_dir, name)
    open(path + '.tmp', 'w').write(text)
    os.rename(path + '.tmp', path)


def login_answer(port):
    if len(sys.argv) > 8 and sys.argv[8] == 'noresult':
        return ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s">'
                '<soapenv:Body><loginResponse xmlns="%s"></loginResponse></soapenv:Body>'
                '</soapenv:Envelope>' % (SOAP, PARTNER))
    return ('<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s" xmlns="%s">'
            '<soapenv:Body><loginResponse><result>'
            '<metadataServerUrl>https://localhost:%d/services/Soap/m/34.0/00D000000000001</metadataServerUrl>'
            '<passwordExpired>false</passwordExpired><sandbox>false</sandbox>'
            '<serverUrl>https://localhost:%d/services/Soap/u/34.0/00D000000000001/and/a/long/path</serverUrl>'
            '<sessionId>%s</sessionId><userId>005000000000001</userId>'
            '<userInfo><userEmail>ann@example.com</userEmail><userName>ann</userName></userInfo>'
            '</result></loginResponse></soapenv:Body></soapenv:Envelope>' % (SOAP, PARTNER, port, port, SESSION))


class Peer(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def answer(self, record, status, body, content_type):
        global count
        count += 1
        record['answer'] = body
        write_atomic('%d.json' % count, json.dumps(record))
        data = body.encode()
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_request(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = self.rfile.read(length).decode('utf-8', 'replace')
        url = urllib.parse.urlsplit(self.path)
        record = {'time': time.time(), 'method': self.command, 'path': url.path, 'raw_query': url.query,
                  'query': dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True)),
                  'headers': dict(self.headers.items()), 'body': body}
        if mode == 'partner':
            self.partner(record, url)
        else:
            self.rest(record)

    def partner(self, record, url):
        user, password = sys.argv[6], sys.argv[7]
        if url.path == '/services/Soap/u/34.0':
            try:
                root = ET.fromstring(record['body'])
                login = root.find('{%s}Body/{%s}login' % (SOAP, PARTNER))
                record['wellformed'] = root.tag == '{%s}Envelope' % SOAP and login is not None
                record['username'] = login.find('{%s}username' % PARTNER).text
                record['password_ok'] = login.find('{%s}password' % PARTNER).text == password
                record['user_ok'] = record['username'] == user
            except Exception as e:  # noqa: BLE001 - recorded for the test
                record['wellformed'] = False
                record['error'] = str(e)
            self.answer(record, 200, login_answer(self.server.server_address[1]), 'text/xml')
        elif record['headers'].get('Authorization') != 'Bearer ' + SESSION:
            self.answer(record, 401, '[{"errorCode":"INVALID_SESSION_ID"}]', 'application/json')
        elif url.path == '/services/data/v34.0/query' and 'FieldDefinition' in url.query:
            records = [{'attributes': {'type': 'FieldDefinition'}, 'QualifiedApiName': f} for f in PHONE_FIELDS]
            self.answer(record, 200, json.dumps({'totalSize': 10, 'done': True, 'records': records}),
                        'application/json')
        elif url.path == '/services/data/v34.0/query':
            contact = {'attributes': {'type': 'Contact'}, 'Name': 'Ann Example', 'Phone': '+12125550100',
                       'Id': '003000000000AAA', 'AccountId': '001000000000BBB'}
            self.answer(record, 200, json.dumps({'totalSize': 1, 'done': True, 'records': [contact]}),
                        'application/json')
        elif url.path == '/services/data/v34.0/sobjects/Task' and self.command == 'POST':
            record['task'] = json.loads(record['body'])
            self.answer(record, 201, '{"id":"00T000000000CCC","success":true,"errors":[]}', 'application/json')
        else:
            self.answer(record, 404, '[{"errorCode":"NOT_FOUND"}]', 'application/json')

    def rest(self, record):
        user, password, phone_work = sys.argv[4], sys.argv[5], sys.argv[6]
        q = record['query']
        method = q.get('method', '')
        record['rest_method'] = method
        record['types_ok'] = q.get('input_type') == 'json' and q.get('response_type') == 'json'
        try:
            data = json.loads(q.get('rest_data', ''))
        except ValueError:
            data = None
        record['rest_data'] = data
        if method == 'login' and data:
            auth = data['user_auth']
            ok = auth['user_name'] == user and auth['password'] == hashlib.md5(password.encode()).hexdigest()
            record['md5_ok'] = ok
            answer = {'id': 'restsession0123456789', 'module_name': 'Users',
                      'name_value_list': {'user_id': {'name': 'user_id', 'value': 'crmuser1'}}} if ok else \
                {'name': 'Invalid Login', 'number': 10}
        elif method == 'set_entry' and data:
            fields = data['name_value_list']
            answer = {'id': fields['id']['value'] if 'id' in fields else 'call-record-1', 'entry_list': {}}
        elif method == 'get_entry_list' and data:
            answer = {'result_count': 1, 'entry_list': [{'id': 'contact-7', 'module_name': 'Contacts',
                      'name_value_list': {'phone_work': {'name': 'phone_work', 'value': phone_work}}}]}
        elif method == 'set_relationship' and data:
            answer = {'created': 1, 'failed': 0, 'deleted': 0}
        else:
            answer = {'name': 'Invalid Session ID', 'number': 11}
        self.answer(record, 200, json.dumps(answer), 'application/json')

    do_GET = handle_request
    do_POST = handle_request

    def log_message(self, *args):
        pass


def silent():
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    temp = port_file + '.tmp'
    open(temp, 'w').write(str(listener.getsockname()[1]))
    os.rename(temp, port_file)
    held, n = [], 0
    while True:
        conn, _ = listener.accept()
        held.append(conn)
        n += 1
        write_atomic('connections', str(n))


if mode == 'silent':
    silent()
if mode == 'partner':
    loopback_http.serve(Peer, port_file, sys.argv[4], sys.argv[5])
else:
    loopback_http.serve(Peer, port_file)
