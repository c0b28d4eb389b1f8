// A small ACME client (RFC 8555) for the ordering test: an account, an
// order per name, the HTTP-01 challenge answered through system.acme, the
// request finalized with generateCsr and the issued chain imported.  Keys:
// "acme-account.pem" and "acme-certificate.pem" of the working directory.
var acmeState = {tokens: {}, nonce: '', kid: '', directory: null};

function acmeBase64Url(bytes) {
    var t = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_', out = '';
    for (var i = 0; i < bytes.length; i += 3) {
        var b = i + 1 < bytes.length ? bytes[i + 1] : 0, c = i + 2 < bytes.length ? bytes[i + 2] : 0;
        var n = (bytes[i] << 16) | (b << 8) | c;
        out += t.charAt(n >> 18 & 63) + t.charAt(n >> 12 & 63);
        if (i + 1 < bytes.length) out += t.charAt(n >> 6 & 63);
        if (i + 2 < bytes.length) out += t.charAt(n & 63);
    }
    return out;
}

function acmeText64(text) {
    var bytes = [];
    for (var i = 0; i < text.length; i++) bytes.push(text.charCodeAt(i) & 255);
    return acmeBase64Url(bytes);
}

function acmeUnsigned(bytes) {
    var i = 0;
    while (i < bytes.length - 1 && bytes[i] == 0) i++;
    return bytes.subarray(i);
}

function acmeKeys() {
    acmeState.accountKey = system.readFile('acme-account.pem');
    acmeState.certificateKey = system.readFile('acme-certificate.pem');
    var parts = system.parseKey(acmeState.accountKey);
    acmeState.jwk = {e: acmeBase64Url(acmeUnsigned(parts.e)), kty: 'RSA', n: acmeBase64Url(acmeUnsigned(parts.n))};
    var h = {id: system.cryptoSha256Construct(), update: system.cryptoSha256Update, digest: system.cryptoSha256Digest};
    h.update(JSON.stringify(acmeState.jwk));
    acmeState.thumbprint = h.digest('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
    system.cryptoSha256Destruct(h.id);
}

function acmeHeader(headers, name) {
    for (var i = 0; i < headers.length; i++)
        if (headers[i].name.toLowerCase() == name.toLowerCase()) return headers[i].value;
    return '';
}

function acmeRequest(url, method, body, callback) {
    system.http({url: url, method: method, body: body,
                 header: [{name: 'Content-Type', value: 'application/jose+json'}],
                 callback: function (status, text, headers) {
                     var nonce = acmeHeader(headers || [], 'Replay-Nonce');
                     if (nonce) acmeState.nonce = nonce;
                     callback(status, text, headers || []);
                 }});
}

// POST of the payload (an object, or '' for POST-as-GET) signed with the
// account key.
function acmePost(url, payload, callback) {
    var header = {alg: 'RS256', nonce: acmeState.nonce, url: url};
    if (acmeState.kid) header.kid = acmeState.kid; else header.jwk = acmeState.jwk;
    var protected64 = acmeText64(JSON.stringify(header));
    var payload64 = payload === '' ? '' : acmeText64(JSON.stringify(payload));
    var signer = system.createSign('rsa-sha256');
    signer.update(protected64 + '.' + payload64);
    var signature = acmeBase64Url(signer.sign(acmeState.accountKey, ''));
    acmeRequest(url, 'POST', JSON.stringify({protected: protected64, payload: payload64, signature: signature}),
                callback);
}

function acmeLog(text) { console.log(1, 'acme-order ' + text); }

function acmePoll(url, wanted, then) {
    acmePost(url, '', function (status, text) {
        var o = JSON.parse(text);
        if (o.status == wanted) return then(o);
        if (o.status == 'invalid') return acmeLog('invalid ' + text);
        system.setTimeout(function () { acmePoll(url, wanted, then); }, 300);
    });
}

function acmeOrder(name) {
    var d = acmeState.directory;
    acmePost(d.newOrder, {identifiers: [{type: 'dns', value: name}]}, function (status, text, headers) {
        var order = JSON.parse(text), orderUrl = acmeHeader(headers, 'Location');
        acmePost(order.authorizations[0], '', function (status, text) {
            var authz = JSON.parse(text), challenge = null;
            for (var i = 0; i < authz.challenges.length; i++)
                if (authz.challenges[i].type == 'http-01') challenge = authz.challenges[i];
            acmeState.tokens[challenge.token] = challenge.token + '.' + acmeState.thumbprint;
            acmePost(challenge.url, {}, function () {
                acmePoll(orderUrl, 'ready', function (o) {
                    var csr = system.generateCsr([name], {}, acmeState.certificateKey);
                    acmePost(o.finalize, {csr: acmeBase64Url(csr)}, function () {
                        acmePoll(orderUrl, 'valid', function (o) {
                            acmePost(o.certificate, '', function (status, chain) {
                                var ok = system.importCertificate(chain, acmeState.certificateKey, 'domain');
                                acmeLog('imported ' + name + ' ' + ok);
                            });
                        });
                    });
                });
            });
        });
    });
}

function acmeStart(name) {
    acmeRequest(system.setting('acme_url'), 'GET', '', function (status, text) {
        acmeState.directory = JSON.parse(text);
        acmeRequest(acmeState.directory.newNonce, 'HEAD', '', function () {
            acmePost(acmeState.directory.newAccount, {termsOfServiceAgreed: true}, function (status, text, headers) {
                acmeState.kid = acmeHeader(headers, 'Location');
                acmeLog('account ' + status);
                acmeOrder(name);
            });
        });
    });
}

system.acme = function (request) {
    if (request.operation == 'challenge') {
        var token = request.token.substr('/.well-known/acme-challenge/'.length);
        return acmeState.tokens[token] || '';
    }
    acmeLog(request.operation + ' ' + request.names.join());
    if (request.operation != 'create' && request.operation != 'renew') return;
    if (request.names[0] != system.setting('sys_adr')) return;
    if (!acmeState.jwk) acmeKeys();
    if (acmeState.kid) acmeOrder(request.names[0]); else acmeStart(request.names[0]);
};
