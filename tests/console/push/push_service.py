"""A push service stand-in on loopback, as the board's tests need one.

It makes one browser's subscription keys, prints them and its port on the first line, then answers
POST /push/NAME as NAME says and prints one line per request, tab-separated KEY=VALUE pairs: the path,
when it arrived (CLOCK_MONOTONIC in nanoseconds), the status it answered, what it found of the
request's VAPID token (checked as a push service checks it: signature by the key the header names,
aud, exp, sub) and the message decrypted with the subscription's keys (RFC 8291), base64url.

  ok      201              gone    410               refuse  400
  busy    429 (Retry-After: 0) the first time, then 201
  down    503 the first time, then 201
  never   takes the request and never answers
"""
import base64
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from cryptography.hazmat.primitives import hashes, hmac, serialization
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def b64d(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def b64e(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


RECEIVER = ec.generate_private_key(ec.SECP256R1())
RECEIVER_POINT = RECEIVER.public_key().public_bytes(
    serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
AUTH = b"sixteen byte key"
SEEN = {}
LOCK = threading.Lock()


def hmac256(key, data):
    h = hmac.HMAC(key, hashes.SHA256())
    h.update(data)
    return h.finalize()


def decrypt(body):
    salt, rs, idlen = body[:16], int.from_bytes(body[16:20], "big"), body[20]
    sender = body[21:21 + idlen]
    ciphertext = body[21 + idlen:]
    if rs != 4096 or idlen != 65:
        raise ValueError("bad header")
    secret = RECEIVER.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), sender))
    ikm = hmac256(hmac256(AUTH, secret), b"WebPush: info\x00" + RECEIVER_POINT + sender + b"\x01")[:32]
    prk = hmac256(salt, ikm)
    key = hmac256(prk, b"Content-Encoding: aes128gcm\x00\x01")[:16]
    nonce = hmac256(prk, b"Content-Encoding: nonce\x00\x01")[:12]
    padded = AESGCM(key).decrypt(nonce, ciphertext, None)
    text = padded.rstrip(b"\x00")
    if not text.endswith(b"\x02"):
        raise ValueError("no last-record delimiter")
    return text[:-1]


def check_token(header, origin):
    if not header.startswith("vapid t="):
        return "no vapid scheme"
    token, _, key = header[len("vapid t="):].partition(", k=")
    parts = token.split(".")
    if len(parts) != 3:
        return "not a JWT"
    head, claims = json.loads(b64d(parts[0])), json.loads(b64d(parts[1]))
    if head.get("alg") != "ES256":
        return "alg is not ES256"
    signature = b64d(parts[2])
    public = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), b64d(key))
    try:
        public.verify(utils.encode_dss_signature(int.from_bytes(signature[:32], "big"),
                                                 int.from_bytes(signature[32:], "big")),
                      (parts[0] + "." + parts[1]).encode(), ec.ECDSA(hashes.SHA256()))
    except Exception:  # noqa: BLE001 - any failure of the check is the answer
        return "bad signature"
    if claims.get("aud") != origin:
        return "aud %r is not %r" % (claims.get("aud"), origin)
    now = time.time()
    if not now < claims.get("exp", 0) <= now + 12 * 3600 + 60:
        return "exp out of range"
    if not str(claims.get("sub", "")).startswith(("mailto:", "https:")):
        return "no sub"
    return "ok"


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        arrived = time.monotonic_ns()  # the clock a test's steady_clock reads too
        name = self.path.rsplit("/", 1)[-1]
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with LOCK:
            SEEN[name] = SEEN.get(name, 0) + 1
            first = SEEN[name] == 1
        status, extra = 201, {}
        if name.startswith("gone"):
            status = 410
        elif name.startswith("refuse"):
            status = 400
        elif name.startswith("busy") and first:
            status, extra = 429, {"Retry-After": "0"}
        elif name.startswith("down") and first:
            status = 503
        origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        check = check_token(self.headers.get("Authorization", ""), origin)
        try:
            payload = b64e(decrypt(body))
        except Exception as failure:  # noqa: BLE001
            payload, check = "", "cannot decrypt: %s" % failure
        if self.headers.get("Content-Encoding") != "aes128gcm":
            check = "no aes128gcm"
        fields = {"path": self.path, "arrived": arrived, "status": status, "check": check,
                  "payload": payload, "ttl": self.headers.get("TTL", ""),
                  "urgency": self.headers.get("Urgency", "")}
        line = "\t".join("%s=%s" % item for item in fields.items()) + "\n"
        with LOCK:  # one whole line at a time, whatever the threads
            sys.stdout.write(line)
            sys.stdout.flush()
        if name.startswith("never"):
            time.sleep(3600)
            return
        self.send_response(status)
        for key, value in extra.items():
            self.send_header(key, value)
        self.send_header("Content-Length", "0")
        self.end_headers()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128  # a board pushes to every subscription at once: none is turned away


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("port=%d\tp256dh=%s\tauth=%s" % (server.server_address[1], b64e(RECEIVER_POINT), b64e(AUTH)),
          flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()  # ends when the test closes its end


if __name__ == "__main__":
    main()
