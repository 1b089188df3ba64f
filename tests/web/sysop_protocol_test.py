"""The sysop's page on the board's side, with scripted clients against a real board (frundak-host with
--web, the real plug-in, a sysop made with sysop-passwd): the page's headers and its switch, the login
(refused alike for a wrong name and a wrong password, a flood answered busy and then locked out, the
lock-out told to the consoles), the session's cookie on the console's WebSocket (none, forged, expired,
logged out, another page's Origin), the Origin of every POST, a password refused over plain HTTP from
elsewhere, the web port's own TLS with a certificate the test makes, the push devices, and a caller's
name that is HTML reaching the console's JSON as a string.
Run: sysop_protocol_test.py [TestClass]."""

import asyncio
import datetime
import http.client
import ipaddress
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

try:
    import websockets
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID
except ImportError as missing:
    print("skipped: %s (the Debian packages python3-websockets and python3-cryptography)" % missing)
    sys.exit(77)

from web_board import HOST, Eventually, WebBoard
from web_protocol_test import Call, Run

SYSOP, PASSWORD = "ann", "correct horse battery"
WRONG = "The name, the password or the code is wrong."
XSS = "<img src=x onerror=alert(1)>"
P256DH = "BHz0bNHDHU-_iu4mfCUpJzyHi2Co0m6blSJKkjzVaLq8nRcP1xFjGf6CS4sRnAVS3VzC6noPCE2k1Qri3Mpl1f0"
AUTH = "BwcHBwcHBwcHBwcHBwcHBw"


class SysopBoard(WebBoard):
    """A board with a sysop account (or none), started with the environment given."""

    def __init__(self, extra=(), account=True, env=None, **options):
        self.account = account
        self.env = env
        super().__init__(2, extra, **options)

    def Start(self):
        if self.account and not os.path.exists(os.path.join(self.config, "sysops")):
            subprocess.run([HOST, "--config", self.config, "--data", self.data, "sysop-passwd", SYSOP],
                           input=PASSWORD + "\n", text=True, check=True, capture_output=True, timeout=60)
        if self.env:
            saved = dict(os.environ)
            os.environ.update(self.env)
            try:
                super().Start()
            finally:
                os.environ.clear()
                os.environ.update(saved)
        else:
            super().Start()


class Answer:
    def __init__(self, response):
        self.status = response.status
        self.headers = response.headers
        self.raw = response.read()
        self.body = json.loads(self.raw) if response.headers.get("Content-Type") == "application/json" else None

    def Cookie(self):
        value = self.headers.get("Set-Cookie", "")
        return value.split(";", 1)[0]


class Client:
    """HTTP to the board's web port as the page asks: its own Origin on each POST, a form body."""

    def __init__(self, board, address="127.0.0.1", context=None, headers=None, origin=None):
        self.board, self.address, self.context = board, address, context
        self.scheme = "https" if context else "http"
        self.origin = origin or "%s://127.0.0.1:%d" % (self.scheme, board.webPort)
        self.headers = dict(headers or {})
        self.cookie = None

    def Connection(self):
        if self.context:
            return http.client.HTTPSConnection("127.0.0.1", self.board.webPort, timeout=30, context=self.context)
        return http.client.HTTPConnection("127.0.0.1", self.board.webPort, timeout=30,
                                          source_address=(self.address, 0))

    def Request(self, method, path, fields=None, origin=True, headers=None, cookie=True):
        connection = self.Connection()
        sent = dict(self.headers)
        if cookie and self.cookie:
            sent["Cookie"] = self.cookie
        body = None
        if method == "POST":
            body = urllib.parse.urlencode(fields or {})
            sent["Content-Type"] = "application/x-www-form-urlencoded"
            if origin is True:
                sent["Origin"] = self.origin
            elif origin:
                sent["Origin"] = origin
        sent.update(headers or {})
        connection.request(method, path, body=body, headers=sent)
        answer = Answer(connection.getresponse())
        connection.close()
        return answer

    def LogIn(self, name=SYSOP, password=PASSWORD, code=""):
        answer = self.Request("POST", "/sysop/api/login", {"name": name, "password": password, "code": code})
        if answer.status == 200:
            self.cookie = answer.Cookie()
        return answer

    def State(self):
        return self.Request("GET", "/sysop/api/state").body

    async def Console(self, origin=None, cookie=None, subprotocol="frundak-sysop"):
        headers = dict(self.headers)
        if cookie or self.cookie:
            headers["Cookie"] = cookie or self.cookie
        scheme = "wss" if self.context else "ws"
        # From the client's own address (the proxy's, say), as its HTTP requests come.
        sock = socket.create_connection(("127.0.0.1", self.board.webPort), timeout=15,
                                        source_address=(self.address, 0))
        return await websockets.connect("%s://127.0.0.1:%d/sysop/ws" % (scheme, self.board.webPort),
                                        subprotocols=[subprotocol], origin=origin or self.origin, sock=sock,
                                        extra_headers=headers, max_size=None, ssl=self.context,
                                        server_hostname="127.0.0.1" if self.context else None)


async def Refusal(console):
    """The HTTP status a refused console's WebSocket got before any upgrade."""
    try:
        ws = await console
    except websockets.InvalidStatusCode as refused:
        return refused.status_code
    await ws.close()
    return 101


class Messages:
    """A console's messages: the JSON ones as values, the screen's bytes beside them."""

    def __init__(self, ws):
        self.ws, self.values, self.screen = ws, [], b""

    async def WaitFor(self, match, timeout=20):
        end = time.monotonic() + timeout
        while True:
            for value in self.values:
                if match(value):
                    self.values.remove(value)
                    return value
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("never came; had %s" % self.values)
            message = await asyncio.wait_for(self.ws.recv(), left)
            if isinstance(message, str):
                self.values.append(json.loads(message))
            else:
                self.screen += message

    async def Closed(self, timeout=15):
        try:
            while True:
                message = await asyncio.wait_for(self.ws.recv(), timeout)
                if isinstance(message, str):
                    self.values.append(json.loads(message))
        except websockets.ConnectionClosed:
            return self.ws.close_code


class SysopCase(unittest.TestCase):
    extra = ()
    account = True
    env = None

    def setUp(self):
        self.board = SysopBoard(self.extra, self.account, self.env)
        self.client = Client(self.board)

    def tearDown(self):
        self.board.Close()


class Headers(SysopCase):
    def test_every_answer_of_the_sysops_carries_the_pages_headers_and_the_rest_of_the_site_does_not(self):
        wanted = {
            "Cache-Control": "no-store", "X-Content-Type-Options": "nosniff", "Referrer-Policy": "no-referrer",
            "Content-Security-Policy": "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                       "font-src 'self'; connect-src 'self'; manifest-src 'self'; worker-src 'self'; "
                                       "frame-ancestors 'none'; base-uri 'none'; form-action 'self'"}
        for method, path in [("GET", "/sysop/api/state"), ("GET", "/sysop/api/push"), ("POST", "/sysop/api/login"),
                             ("GET", "/sysop"), ("GET", "/sysop/../config/sysops"), ("GET", "/sysop/ws")]:
            answer = self.client.Request(method, path, {"name": "x", "password": "y"})
            for name, value in wanted.items():
                self.assertEqual(answer.headers.get(name), value, "%s %s" % (method, path))
        self.assertEqual(self.client.Request("GET", "/sysop/api/push").status, 401)
        self.assertEqual(self.client.Request("GET", "/sysop/api/push").body, {"error": "Log in first."})
        self.assertEqual(self.client.Request("GET", "/").headers.get("Cache-Control"), "no-cache")

    def test_state_names_the_board_and_no_sysop_without_a_session(self):
        state = self.client.State()
        self.assertEqual(set(state), {"board", "accounts", "secure", "why", "sysop", "vapidKey"})
        self.assertEqual((state["accounts"], state["secure"], state["why"], state["sysop"], state["vapidKey"]),
                         (True, True, "", None, None))
        self.assertEqual(self.client.LogIn().status, 200)
        state = self.client.State()
        self.assertEqual(state["sysop"], SYSOP)
        # No push contact and no https address for links: the board pushes nothing, so no key is offered.
        self.assertIsNone(state["vapidKey"])


class Off(SysopCase):
    def test_sysop_no_in_board_ini_turns_the_page_off(self):
        self.board.Stop()
        with open(os.path.join(self.board.config, "board.ini"), "a", encoding="utf-8") as ini:
            ini.write("\n[web]\nsysop = no\n")
        self.board.Start()
        for method, path in [("GET", "/sysop"), ("GET", "/sysop/api/state"), ("POST", "/sysop/api/login")]:
            self.assertEqual(self.client.Request(method, path, {"name": SYSOP, "password": PASSWORD}).status,
                             404 if method == "GET" else 405)
        self.assertEqual(self.client.Request("GET", "/").status, 200)


class NoAccount(SysopCase):
    account = False

    def test_a_board_without_a_sysop_says_so_and_takes_no_login(self):
        self.assertEqual(self.client.State()["accounts"], False)
        answer = self.client.LogIn()
        self.assertEqual(answer.status, 403)
        self.assertIn("frundak-host sysop-passwd NAME", answer.body["error"])
        self.assertNotIn("Set-Cookie", answer.headers)
        self.assertNotIn("logged in", self.board.Log())


class Login(SysopCase):
    def test_an_unknown_name_and_a_wrong_password_get_the_same_answer_in_about_the_same_time(self):
        # The time is the board's own processor time for the answer, which a loaded machine does not
        # stretch as it does the time on the clock: both answers are one whole hash.
        def BoardCpu():
            with open(f"/proc/{self.board.process.pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime + stime
        times = {}
        for name, password in [("nobody", PASSWORD), (SYSOP, "wrong password")] * 2:
            start = BoardCpu()
            answer = self.client.LogIn(name, password)
            times.setdefault(name, []).append(BoardCpu() - start)
            self.assertEqual((answer.status, answer.body), (401, {"error": WRONG}))
            self.assertNotIn("Set-Cookie", answer.headers)
        unknown, wrong = min(times["nobody"]), min(times[SYSOP])
        self.assertGreater(min(unknown, wrong), 0.02, times)
        self.assertLess(abs(unknown - wrong), 0.5 * max(unknown, wrong), times)
        self.assertIn("Sysop login refused for nobody from 127.0.0.1: wrong name, password or code", self.board.Log())
        self.assertNotIn(PASSWORD, self.board.Log())
        self.assertNotIn("wrong password", self.board.Log())

    def test_the_right_password_gives_the_session_cookie_of_a_plain_loopback_page(self):
        answer = self.client.LogIn()
        self.assertEqual((answer.status, answer.body), (200, {"sysop": SYSOP}))
        cookie = answer.headers["Set-Cookie"]
        self.assertRegex(cookie, r"^frundak_sysop=[A-Za-z0-9_-]{43}; Path=/; Max-Age=43200; HttpOnly; SameSite=Strict$")
        self.assertIn("Sysop ann from 127.0.0.1 logged in", self.board.Log())
        self.assertNotIn(answer.Cookie().split("=", 1)[1], self.board.Log())

    def test_a_post_from_another_page_or_without_origin_or_form_is_refused(self):
        cases = [("https://elsewhere.example", None, 403), ("http://127.0.0.1:1", None, 403), (False, None, 403),
                 (True, {"Content-Type": "application/json"}, 415)]
        for origin, headers, status in cases:
            answer = self.client.Request("POST", "/sysop/api/login", {"name": SYSOP, "password": PASSWORD},
                                         origin=origin, headers=headers)
            self.assertEqual(answer.status, status, origin)
        self.assertEqual(self.client.LogIn().status, 200)
        for path in ["/sysop/api/logout", "/sysop/api/push/subscribe"]:
            self.assertEqual(self.client.Request("POST", path, {}, origin="https://elsewhere.example").status, 403)
        self.assertEqual(self.client.State()["sysop"], SYSOP)  # not logged out by a page elsewhere

    def test_a_flood_of_logins_is_answered_busy_at_once_then_the_address_is_locked_out(self):
        answers = []

        def attempt(i):
            start = time.monotonic()
            answer = self.client.LogIn("guess%d" % i, "wrong password")
            answers.append((answer.status, time.monotonic() - start))

        threads = [threading.Thread(target=attempt, args=(i,)) for i in range(30)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        statuses = sorted(status for status, _ in answers)
        self.assertIn(503, statuses)
        # Five failures lock the address; a check already running beside the fifth may fail too.
        self.assertIn(statuses.count(401), (5, 6), statuses)
        self.assertIn(429, statuses, statuses)
        self.assertLess(max(took for status, took in answers if status == 503), 2.0)
        # Locked out now, the right password too, at once and without a hash.
        start = time.monotonic()
        answer = self.client.LogIn()
        self.assertEqual((answer.status, answer.body["error"]), (429, "Too many failed logins: try again in 15 minutes."))
        self.assertLess(time.monotonic() - start, 2.0)
        self.assertIn("Sysop logins: the address 127.0.0.1 is locked out until", self.board.Log())
        notice = Eventually(lambda: open(os.path.join(self.board.data, "run", "board.txt")).read())
        self.assertIn("notice Sysop logins: the address 127.0.0.1 is locked out until", notice)


class Console(SysopCase):
    env = {"FRUNDAK_SYSOP_SESSION_LIMITS": "3,600"}

    def test_the_console_opens_only_with_a_session_of_this_board_and_the_pages_own_origin(self):
        async def run():
            client = self.client
            self.assertEqual(await Refusal(client.Console()), 403)  # no cookie
            self.assertEqual(await Refusal(client.Console(cookie="frundak_sysop=" + "A" * 43)), 403)  # forged
            self.assertEqual(client.LogIn().status, 200)
            self.assertEqual(await Refusal(client.Console(origin="https://elsewhere.example")), 403)
            self.assertEqual(await Refusal(client.Console(origin="http://127.0.0.1:%d.evil" % self.board.webPort)), 403)
            self.assertEqual(await Refusal(client.Console(subprotocol="binary")), 400)
            self.assertEqual(await Refusal(client.Console()), 101)
            cookie = client.cookie
            self.assertEqual(client.Request("POST", "/sysop/api/logout", {"keepPush": "yes"}).status, 200)
            self.assertEqual(await Refusal(client.Console(cookie=cookie)), 403)  # used after the logout
            # An idle session expires (3 s here): its cookie opens nothing.
            self.assertEqual(client.LogIn().status, 200)
            await asyncio.sleep(3.5)
            self.assertEqual(await Refusal(client.Console()), 403)
            self.assertEqual(client.State()["sysop"], None)
        Run(run())
        self.assertIn("A sysop console from 127.0.0.1 was refused: The console opens from the board's own page "
                      "only (not https://elsewhere.example)", self.board.Log())

    def test_the_console_lists_the_nodes_attaches_to_one_and_ends_with_a_bye_at_logout(self):
        async def run():
            caller = await Call.Open(self.board)
            await caller.LogIn(XSS)
            self.assertEqual(self.client.LogIn().status, 200)
            console = Messages(await self.client.Console())
            nodes = await console.WaitFor(lambda v: v["type"] == "nodes" and v["nodes"])
            self.assertEqual([(n["node"], n["caller"], n["way"], n["state"]) for n in nodes["nodes"]],
                             [(1, XSS, "web", "at the menu")])
            await console.WaitFor(lambda v: v["type"] == "list")
            await console.ws.send(b"1")
            attached = await console.WaitFor(lambda v: v["type"] == "attached")
            self.assertEqual((attached["node"], attached["readOnly"]), (1, False))
            self.assertTrue(Eventually(lambda: "Sysop ann from 127.0.0.1 attached to node 1" in self.board.Log()))
            # The sysop's Alt-C reaches the node: the chat begins on the caller's screen.
            await console.ws.send(b"\x1bc")
            await caller.WaitFor("Sysop")
            # A second tab of the same session watches; a logout elsewhere ends both with a bye.
            second = Messages(await self.client.Console())
            await second.WaitFor(lambda v: v["type"] == "list")
            self.assertEqual(self.client.Request("POST", "/sysop/api/logout", {}).status, 200)
            for each in (console, second):
                self.assertEqual(await each.Closed(), 1000)
                self.assertIn({"type": "bye", "reason": "Logged out."}, each.values)
            await caller.ws.close()
        Run(run())
        log = self.board.Log()
        self.assertIn("Sysop ann from 127.0.0.1 opened a console", log)
        self.assertIn("Sysop ann from 127.0.0.1 logged out", log)
        self.assertTrue(Eventually(lambda: self.board.Log().count("The console of sysop ann from 127.0.0.1 ended") == 2))

    def test_a_board_that_stops_tells_its_open_console_and_waits_for_it_to_end(self):
        async def run():
            self.assertEqual(self.client.LogIn().status, 200)
            console = Messages(await self.client.Console())
            await console.WaitFor(lambda v: v["type"] == "list")
            stopping = asyncio.get_running_loop().run_in_executor(None, self.board.Stop)
            self.assertEqual(await console.Closed(), 1000)
            self.assertIn({"type": "bye", "reason": "The board is stopping."}, console.values)
            await stopping
        Run(run())
        log = self.board.Log()
        ended = log.find("The console of sysop ann from 127.0.0.1 ended")
        self.assertNotEqual(ended, -1, log)
        self.assertLess(ended, log.find("The board has stopped"), log)


class Expiry(SysopCase):
    env = {"FRUNDAK_SYSOP_SESSION_LIMITS": "600,4"}

    def test_a_session_that_reaches_its_most_ends_its_open_console_with_a_bye(self):
        async def run():
            self.assertEqual(self.client.LogIn().status, 200)
            console = Messages(await self.client.Console())
            await console.WaitFor(lambda v: v["type"] == "list")
            start = time.monotonic()
            self.assertEqual(await console.Closed(), 1000)
            self.assertIn({"type": "bye", "reason": "The session has ended: log in again."}, console.values)
            self.assertGreater(time.monotonic() - start, 2.0)
        Run(run())


class PlainHttp(SysopCase):
    extra = ("--web-proxy", "127.0.0.2")

    def test_a_password_from_elsewhere_over_plain_http_is_refused_and_the_state_says_why(self):
        proxied = Client(self.board, "127.0.0.2", headers={"X-Forwarded-For": "192.0.2.7", "X-Forwarded-Proto": "http"})
        state = proxied.State()
        self.assertEqual(state["secure"], False)
        self.assertIn("plain HTTP", state["why"])
        answer = proxied.LogIn()
        self.assertEqual((answer.status, answer.body["error"]), (403, state["why"]))
        self.assertNotIn("Set-Cookie", answer.headers)
        self.assertIn("Sysop login for ann from 192.0.2.7 refused: not over a secure line", self.board.Log())

    def test_the_proxy_that_says_https_gets_the_login_and_a_host_cookie(self):
        proxied = Client(self.board, "127.0.0.2", origin="https://bbs.example",
                         headers={"X-Forwarded-For": "192.0.2.7", "X-Forwarded-Proto": "https",
                                  "X-Forwarded-Host": "bbs.example"})
        self.assertEqual(proxied.State()["secure"], True)
        answer = proxied.LogIn()
        self.assertEqual(answer.status, 200)
        self.assertTrue(answer.headers["Set-Cookie"].startswith("__Host-frundak_sysop="))
        self.assertIn("; Secure;", answer.headers["Set-Cookie"])
        self.assertIn("Sysop ann from 192.0.2.7 logged in", self.board.Log())

        async def run():
            self.assertEqual(await Refusal(proxied.Console()), 101)
            self.assertEqual(await Refusal(proxied.Console(origin="http://bbs.example")), 403)
        Run(run())


def MakeCertificate(folder):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "frundak test")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
                   .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(hours=1))
                   .not_valid_after(now + datetime.timedelta(days=1))
                   .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), False)
                   .sign(key, hashes.SHA256()))
    paths = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(paths[0], "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))
    with open(paths[1], "wb") as out:
        out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                    serialization.NoEncryption()))
    return paths


class Tls(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="frundak-tls-")
        self.cert, self.key = MakeCertificate(self.folder)
        self.board = SysopBoard(("--web-tls", self.cert + "," + self.key))
        self.context = ssl.create_default_context(cafile=self.cert)
        self.client = Client(self.board, context=self.context)

    def tearDown(self):
        self.board.Close()

    def test_the_web_port_speaks_tls_the_login_gets_a_secure_host_cookie_and_the_console_opens_over_wss(self):
        self.assertEqual(self.client.State()["secure"], True)
        answer = self.client.LogIn()
        self.assertEqual(answer.status, 200)
        self.assertRegex(answer.headers["Set-Cookie"], r"^__Host-frundak_sysop=[A-Za-z0-9_-]{43}; Path=/; .*; Secure; HttpOnly; SameSite=Strict$")

        async def run():
            console = Messages(await self.client.Console())
            await console.WaitFor(lambda v: v["type"] == "list")
            # A caller's call over the same TLS port still gets a node.
            ws = await websockets.connect("wss://127.0.0.1:%d/ws" % self.board.webPort, subprotocols=["binary"],
                                          origin="https://127.0.0.1:%d" % self.board.webPort, ssl=self.context)
            caller = Call(ws)
            await caller.LogIn("Secure Sam")
            await console.WaitFor(lambda v: v["type"] == "nodes" and [n["caller"] for n in v["nodes"]] == ["Secure Sam"])
            await ws.close()
            await console.ws.close()
        Run(run())
        # Plain HTTP on the TLS port gets nothing served.
        with socket.create_connection(("127.0.0.1", self.board.webPort), timeout=15) as raw:
            raw.sendall(b"GET /sysop/api/state HTTP/1.1\r\nHost: x\r\n\r\n")
            try:
                got = raw.recv(4096)
            except ConnectionResetError:
                got = b""
            self.assertNotIn(b"accounts", got)

    def test_sighup_reads_a_renewed_certificate_for_the_connections_after_it(self):
        first = self.context.wrap_socket(socket.create_connection(("127.0.0.1", self.board.webPort)), server_hostname="127.0.0.1")
        serial = x509.load_der_x509_certificate(first.getpeercert(True)).serial_number
        first.close()
        MakeCertificate(self.folder)
        self.board.process.send_signal(1)
        self.assertTrue(Eventually(lambda: "The TLS certificate was read again" in self.board.Log()))
        context = ssl.create_default_context(cafile=self.cert)
        again = context.wrap_socket(socket.create_connection(("127.0.0.1", self.board.webPort)), server_hostname="127.0.0.1")
        self.assertNotEqual(x509.load_der_x509_certificate(again.getpeercert(True)).serial_number, serial)
        again.close()


class Push(SysopCase):
    extra = ("--push-contact", "mailto:sysop@bbs.example.org")

    def test_a_sysop_keeps_lists_and_removes_their_devices_and_no_one_elses(self):
        self.assertEqual(self.client.LogIn().status, 200)
        self.assertEqual(len(self.client.State()["vapidKey"]), 87)  # a P-256 point, base64url
        subscription = {"endpoint": "https://push.example.invalid/send/abc", "p256dh": P256DH, "auth": AUTH,
                        "device": "Ann's phone <b>", "messages": "yes"}
        answer = self.client.Request("POST", "/sysop/api/push/subscribe", subscription)
        self.assertEqual(answer.status, 200, answer.body)
        device = answer.body["id"]
        devices = self.client.Request("GET", "/sysop/api/push").body["devices"]
        self.assertEqual([(d["id"], d["device"], d["messages"], d["always"]) for d in devices],
                         [(device, "Ann's phone <b>", True, False)])
        self.assertLess(abs(devices[0]["created"] - time.time()), 60)
        # Pages outside the chat hours too, asked again for the same device.
        answer = self.client.Request("POST", "/sysop/api/push/subscribe", {**subscription, "always": "yes"})
        self.assertEqual(answer.body, {"id": device})
        self.assertTrue(self.client.Request("GET", "/sysop/api/push").body["devices"][0]["always"])
        for bad in [{"endpoint": "http://push.example.invalid/x"}, {"p256dh": "AAAA"}, {"auth": "!!"}, {"messages": "maybe"},
                    {"always": "sometimes"}]:
            self.assertEqual(self.client.Request("POST", "/sysop/api/push/subscribe", {**subscription, **bad}).status, 400, bad)
        self.assertEqual(self.client.Request("POST", "/sysop/api/push/remove", {"id": str(device + 1)}).status, 404)
        self.assertEqual(self.client.Request("POST", "/sysop/api/push/remove", {"id": "x"}).status, 404)
        # The logout that stops this device's notifications drops its subscription.
        self.assertEqual(self.client.Request("POST", "/sysop/api/logout",
                                             {"endpoint": subscription["endpoint"], "keepPush": "no"}).status, 200)
        self.assertEqual(self.client.LogIn().status, 200)
        self.assertEqual(self.client.Request("GET", "/sysop/api/push").body["devices"], [])
        self.assertEqual(os.stat(os.path.join(self.board.data, "push.db")).st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
