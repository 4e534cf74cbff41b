#!/usr/bin/python3
"""Writes the seed corpora of fuzz/corpus/ (run from anywhere; needs python3-cryptography).

The backup seeds are encrypted under a key derived in one round, as the fuzz build derives
keys; the inputs that once took the program down are kept as regression inputs."""
import base64
import json
import os
import pathlib

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"
b64 = lambda b: base64.b64encode(b).decode()
b64url = lambda b: base64.urlsafe_b64encode(b).decode().rstrip("=")
compact = lambda v: json.dumps(v, separators=(",", ":"), ensure_ascii=False)


def write(target, name, data):
    folder = ROOT / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data.encode() if isinstance(data, str) else data)


def lists(depth, inner=""):
    return "[" * depth + inner + "]" * depth


def objects(depth, inner="null"):
    return '{"a":' * depth + inner + "}" * depth


def deep_then_key(depth=50000):
    return '{"deep":' + lists(depth) + ',"next":1}'


# A fixed random source keeps the seeds the same from run to run.
class Fixed:
    def __init__(self):
        self.n = 0

    def bytes(self, size):
        self.n += 1
        return bytes((self.n * 31 + i * 7) % 256 for i in range(size))


fixed = Fixed()

# ---- strict_text
for name, data in {
    "base64": b"QUJDRA==", "base64-unpadded": b"QUJD", "base64url": b"_-8", "empty": b"",
    "utf8": "Grüße ✓ مرحبا 日本".encode(), "utf8-bad": b"\xc3\x28", "utf8-surrogate": b"\xed\xa0\x80",
    "utf16": "Gr\u00fc\u00dfe".encode("utf-16-le"), "utf16-lone-surrogate": b"\x00\xd8A\x00",
    "bom": b"\xef\xbb\xbfx", "base64-bad-padding": b"QR==", "base64-blank": b"QU JD",
}.items():
    write("strict_text", name, data)

# ---- cipher_text: under the target's key (0x5a x 32)
key = b"\x5a" * 32
def sealed(plain, key=key):
    nonce = fixed.bytes(12)
    return b64(nonce + AESGCM(key).encrypt(nonce, plain, None))
write("cipher_text", "sealed-text", sealed("Grüße".encode()))
write("cipher_text", "sealed-empty", sealed(b""))
write("cipher_text", "sealed-other-key", sealed(b"x", b"\x01" * 32))
write("cipher_text", "too-short", b64(b"\x00" * 27))
write("cipher_text", "salt-current", "600000$" + b64(fixed.bytes(32)))
write("cipher_text", "salt-legacy", b64(fixed.bytes(16)))
write("cipher_text", "salt-count-low", "99999$" + b64(b"s"))
write("cipher_text", "salt-count-huge", "99999999999999999999$AA==")

# ---- backup_import: password "fuzz file", one-round key
def backup(inner_text, iterations=100000, blanks=False, extra=None):
    salt = fixed.bytes(32)
    file_key = PBKDF2HMAC(hashes.SHA256(), 32, salt, 1).derive("fuzz file".encode())
    nonce = fixed.bytes(12)
    sealed = AESGCM(file_key).encrypt(nonce, inner_text.encode(), None)
    outer = {"version": 3, "kdf_iterations": iterations, "salt": b64(salt), "nonce": b64(nonce),
             "mac": b64(sealed[-16:]), "ciphertext": b64(sealed[:-16])}
    if extra:
        outer.update(extra)
    return json.dumps(outer) if blanks else compact(outer)

def file_item(id, payload, **more):
    item = {"id": id, "title": "T " + id, "category_type": "credential", "color": 4283215859,
            "created_at": 1, "updated_at": 5, "deleted": 0, "payload": payload}
    item.update(more)
    return item

payload = compact({"title": "Bank", "username": "ayşe", "password": "p",
                   "customFields": [{"label": "PIN", "value": "1234", "type": "password"}]})
write("backup_import", "v3-two-items", backup(compact({"version": 3, "items": [
    file_item("a", payload), file_item("b", "{}", deleted=1, title="Grüße")]})))
write("backup_import", "v3-blanks-and-extras", backup(compact({"version": 3, "items": [file_item("c", "")]}),
                                                    blanks=True, extra={"note": [1, {"x": 2}]}))
write("backup_import", "v3-empty", backup(compact({"version": 3, "items": []})))
write("backup_import", "v2-item", backup(compact({"version": 2, "items": [
    {"id": "d", "title": "t", "encrypted_payload": "AAAA", "updated_at": 1}]})))
write("backup_import", "inner-not-json", backup('{"version":3,'))
write("backup_import", "regression-outer-deep", deep_then_key())
write("backup_import", "regression-inner-deep", backup('{"version":3,"items":[{"id":"n","x":' + objects(5000) + '}]}'))
write("backup_import", "regression-payload-deep",
      backup(compact({"version": 3, "items": [file_item("n", deep_then_key(5000))]})))
write("backup_import", "regression-custom-field-deep", backup(compact({"version": 3, "items": [file_item(
    "n", '{"customFields":[{"label":"L","value":' + lists(5000, '"v"') + '}]}')]})))

# ---- sync_envelope
write("sync_envelope", "v2-flat", 'DRENNVALE_V2:{"version":2,"recovery_salt":"600000$cnM=","wrapped_dek_recovery":"wr",'
      '"verification_token":"vt","master_salt":"600000$bXM=","wrapped_dek_master":"wm","data":"Q1Q="}')
write("sync_envelope", "v2-blanks", 'DRENNVALE_V2: { "version" : 2, "data" : "C\\u0054", "x": [1, {"y": null}] }')
write("sync_envelope", "v2-no-data", 'DRENNVALE_V2:{"version":2}')
write("sync_envelope", "v2-data-number", 'DRENNVALE_V2:{"data":5}')
write("sync_envelope", "v1", "DATA:Q1Q=")
write("sync_envelope", "legacy", "SALT:c2FsdA==:DATA:Q1Q=")
write("sync_envelope", "regression-deep", "DRENNVALE_V2:" + deep_then_key())

# ---- sync_payload
item = {"id": "a", "title": "T", "category_type": "credential", "encrypted_payload": "QUJD", "color": 1,
        "created_at": 2, "updated_at": 3, "deleted": 0}
write("sync_payload", "writer-form", compact({"version": 1, "items": [item, dict(item, id="b", deleted=1)]}))
write("sync_payload", "blanks-and-unknowns", json.dumps({"w": [{}], "items": [dict(item, x={"id": 9})], "version": 1}))
write("sync_payload", "bad-element", '{"items":[{"id":"a"},{"id":2}]}')
write("sync_payload", "version-2", '{"version":2,"items":[]}')
write("sync_payload", "regression-deep", "{\"items\":[" + lists(50000) + "]}")

# ---- vault_item
write("vault_item", "full", compact(item))
write("vault_item", "minimal", '{"id":"x"}')
write("vault_item", "wrong-kind", '{"id":"x","color":"red"}')
write("vault_item", "unicode", '{"id":"\\u00e9","title":"\\ud83d\\ude00","deleted":1,"color":-0}')

# ---- totp_uri
for name, uri in {
    "plain": "otpauth://totp/Example:alice@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example",
    "escaped": "otpauth://totp/ACME%20Co:j%C3%BCrgen?secret=jbsw+y3dp&issuer=ACME%20Co&period=60&digits=8",
    "hotp": "otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1",
    "no-secret": "otpauth://totp/x?issuer=y",
    "bare-secret": "JBSWY3DPEHPK3PXP",
}.items():
    write("totp_uri", name, uri)

# ---- template_records
catalogue = json.load(open(ROOT.parent.parent / "assets/data/default_templates.json"))
write("template_records", "template", compact(catalogue["templates"][0]))
write("template_records", "category", compact(catalogue["categories"][0]))
write("template_records", "field", compact(catalogue["templates"][0]["fields"][0]))
write("template_records", "field-bad-type", '{"labelKey":"x","type":7}')

# ---- passkey: challenge, origin, passkey JSON
private = Ed25519PrivateKey.from_private_bytes(bytes(range(32)))
public = private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
passkey = {"credentialId": b64url(fixed.bytes(16)), "rpId": "example.com", "rpName": "Example",
           "userName": "ayşe", "userDisplayName": "Ayşe", "userHandle": b64url(b"user-1"),
           "algorithm": "Ed25519", "coseAlgorithm": -8, "privateKeySeed": b64url(bytes(range(32))),
           "publicKey": b64url(public), "signCount": 3, "createdAt": 1700000000000}
write("passkey", "valid", "Y2hhbGxlbmdl\nhttps://login.example.com\n" + compact(passkey))
write("passkey", "foreign-origin", "Y2hhbGxlbmdl\nhttps://evil.example\n" + compact(passkey))
write("passkey", "real-numbers", "c\nhttps://example.com\n" + compact(dict(passkey, signCount=2.9, lastUsedAt=1.5)))
write("passkey", "bad-seed", "c\nhttps://example.com\n" + compact(dict(passkey, privateKeySeed="@@")))

# ---- bridge: a piece-size byte, then the raw request (PIN AAAAAA)
def request(method, path, body=None, headers=None, piece=0):
    lines = [f"{method} {path} HTTP/1.1", "Host: 127.0.0.1:49192"]
    lines += headers if headers is not None else ["X-Drennvale-Bridge-Pin: AAAAAA",
                                                  "Origin: chrome-extension://abcdefghijklmnop"]
    if body is not None:
        lines += ["Content-Type: application/json", f"Content-Length: {len(body.encode())}"]
    return bytes([piece]) + ("\r\n".join(lines) + "\r\n\r\n" + (body or "")).encode()

write("bridge", "status", request("GET", "/status", headers=[]))
write("bridge", "vault", request("GET", "/vault"))
write("bridge", "merge", request("POST", "/vault", compact({"fileContent": "DATA:Q1Q="})))
write("bridge", "assert", request("POST", "/passkey/assert", compact(
    {"passkey": passkey, "challenge": "Y2hhbGxlbmdl", "origin": "https://example.com"})))
write("bridge", "preflight", request("OPTIONS", "/vault", headers=[
    "Origin: moz-extension://x", "Access-Control-Request-Method: POST"]))
write("bridge", "wrong-pin", request("GET", "/vault", headers=["X-Drennvale-Bridge-Pin: BBBBBB"]))
write("bridge", "bad-host", b"\x00GET /status HTTP/1.1\r\nHost: evil.example:49192\r\n\r\n")
body = compact({"fileContent": "DATA:Q1Q="})
write("bridge", "chunked-in-pieces", b"\x03" + ("POST /vault HTTP/1.1\r\nHost: 127.0.0.1:49192\r\n"
      "X-Drennvale-Bridge-Pin: AAAAAA\r\nTransfer-Encoding: chunked\r\n\r\n"
      f"{len(body):x};ext=1\r\n{body}\r\n0\r\nTrailer: x\r\n\r\n").encode())
write("bridge", "regression-vault-deep", request("POST", "/vault", deep_then_key()))
write("bridge", "regression-assert-deep", request("POST", "/passkey/assert",
      '{"passkey":' + objects(5000) + ',"challenge":"c","origin":"o"}'))

# ---- bounded_json
for name, text in {
    "object": '{"a":1,"b":[true,null,"x"],"c":{"a":2},"a":{"d":1.5e3}}',
    "list": '[1,-2,18446744073709551615,1e400,"\\u00e9"]',
    "limit": lists(64, "0"),
    "past-limit": lists(65, "0"),
    "regression-deep-then-key": deep_then_key(),
    "malformed": '{"a":',
    "records": '{"a":[{"k":1,"n":[2],"x":3},[1],"t"],"b":{"k":"v","n":{"k":1}},"a":[{"k":"last"},null]}',
}.items():
    write("bounded_json", name, text)

# ---- later seeds (after the others, so that theirs stay as they were)
escaped = backup(compact({"version": 3, "items": [file_item("e", "{}")]}))
escaped = escaped.replace("A", "\\u0041").replace("/", "\\/").replace('"salt"', '"\\u0073alt"')
write("backup_import", "v3-escaped-outer", escaped)
write("backup_import", "v3-duplicate-lists-wide-members", backup(
    '{"items":[7],"version":3,"items":[{"junk":[' + "[]," * 200 + '[]],"id":"w","title":{"a":1},"payload":"{}"}]}'))
write("bridge", "assert-wide-passkey", request("POST", "/passkey/assert", compact(
    {"passkey": dict(passkey, junk=[[]] * 200, userName=[1, {"a": 2}]), "challenge": "Y2hhbGxlbmdl",
     "origin": "https://example.com"})))
# Envelopes sealed by the target under the vault's key (a text "SEAL:<payload>"): a new item,
# the same id twice with a deletion, and an envelope payload that is not one.
merged = {"id": "m1", "title": "Merged", "category_type": "credential", "encrypted_payload": "",
          "color": 1, "created_at": 1, "updated_at": 2, "deleted": 0}
for name, payload in {
    "merge-sealed": {"version": 1, "items": [merged]},
    "merge-sealed-repeated-deleted": {"version": 1, "items": [merged, dict(merged, id="m2"),
                                                               dict(merged, updated_at=3, deleted=1)]},
    "merge-sealed-not-items": {"version": 2, "items": {"id": "m1"}},
}.items():
    write("bridge", name, request("POST", "/vault", compact({"fileContent": "SEAL:" + compact(payload)})))
# Framings refused at once: bare line feeds, and a transfer coding on HTTP/1.0.
write("bridge", "bare-line-feeds", b"\x00GET /status HTTP/1.1\r\nHost: 127.0.0.1:49192\nAccept: */*\n\n")
write("bridge", "http10-chunked", b"\x00POST /vault HTTP/1.0\r\nHost: 127.0.0.1:49192\r\n"
      b"X-Drennvale-Bridge-Pin: AAAAAA\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")
# A NUL byte after the value, which the library's parser takes for the end of the input.
write("bounded_json", "nul-after-value", b'{"a":1}\x00{"a":2}')
