"""The board's web side with scripted clients (Python websockets): each subprotocol, the bounds on
frames, origins, requests, handshakes and connections of one address, the busy answer, the proxy's
X-Forwarded-* headers, the close that ends a call, and carrier loss in each state of a call.
Run: web_protocol_test.py [TestClass]."""

import asyncio
import fcntl
import os
import select
import socket
import struct
import subprocess
import termios
import sys
import time
import unittest

try:
    import pyte
    import websockets
except ImportError as missing:
    print("skipped: %s (the Debian packages python3-pyte and python3-websockets)" % missing)
    sys.exit(77)

from web_board import HOST, Eventually, WebBoard

PROBE = b"\x1b[6n"


class Call:
    """A scripted web caller: what came, as bytes and on a screen model of 80 x 25 (code page 437), with
    the ANSI probe answered."""

    def __init__(self, socket_):
        self.ws = socket_
        self.seen = b""
        self.cursor = 0
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)

    def Text(self):
        return "\n".join(self.screen.display)

    @classmethod
    async def Open(cls, board, protocol="binary", **options):
        options.setdefault("origin", board.Origin())
        ws = await websockets.connect(board.Url(), subprotocols=[protocol] if protocol else None,
                                      max_size=None, **options)
        return cls(ws)

    async def WaitFor(self, wanted, timeout=20):
        """Text on the screen, or bytes in the stream after what was waited for last."""
        end = time.monotonic() + timeout
        while (wanted not in self.Text()) if isinstance(wanted, str) else (wanted not in self.seen[self.cursor:]):
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("never came: %r; screen:\n%s" % (wanted, self.Text()))
            message = await asyncio.wait_for(self.ws.recv(), left)
            got = message.encode("latin-1") if isinstance(message, str) else message
            self.seen += got
            self.stream.feed(got.decode("cp437"))
            if PROBE in got:
                await self.ws.send(b"\x1b[1;1R")
        if not isinstance(wanted, str):
            self.cursor = self.seen.index(wanted, self.cursor) + len(wanted)

    async def Type(self, text):
        await self.ws.send(text.encode("latin-1"))

    async def LogIn(self, name):
        await self.WaitFor("What is your name?")
        await self.Type(name + "\r")
        await self.WaitFor("Your choice:")

    async def Closed(self, timeout=10):
        try:
            while True:
                await asyncio.wait_for(self.ws.recv(), timeout)
        except websockets.ConnectionClosed:
            return self.ws.close_code

    async def ClosedWith(self, timeout=10):
        """The close the board sent: its code and reason."""
        await self.Closed(timeout)
        return self.ws.close_code, self.ws.close_reason


def Run(coroutine):
    return asyncio.run(coroutine)


class BoardCase(unittest.TestCase):
    nodes = 2
    extra = ()

    def setUp(self):
        self.board = WebBoard(self.nodes, self.extra)

    def tearDown(self):
        self.board.Close()

    def Ended(self, name, why, within=2.0):
        """The node's end of call, logged within `within` seconds of now."""
        start = time.monotonic()
        found = Eventually(lambda: ("Node 1 ended: %s" % name) in self.board.Log(), timeout=10)
        self.assertTrue(found, self.board.Log())
        self.assertLess(time.monotonic() - start, within, self.board.Log())
        self.assertIn(why, self.board.Log())


class Subprotocols(BoardCase):
    def test_binary_gets_the_name_prompt_and_a_web_call_in_the_log(self):
        async def call():
            caller = await Call.Open(self.board, "binary")
            self.assertEqual(caller.ws.subprotocol, "binary")
            await caller.LogIn("Webby")
            await caller.Type("g")  # goodbye: the board ends the call with a close that says so
            return await caller.ClosedWith()
        self.assertEqual(Run(call()), (1000, "The call has ended"))
        self.assertIn("Node 1: web call from 127.0.0.1", self.board.Log())
        self.assertIn("Webby logged in from 127.0.0.1", self.board.Log())

    def test_plain_carries_code_page_437_as_code_points_in_text_frames(self):
        async def call():
            caller = await Call.Open(self.board, "plain")
            self.assertEqual(caller.ws.subprotocol, "plain")
            message = await asyncio.wait_for(caller.ws.recv(), 10)
            self.assertIsInstance(message, str)
            caller.seen += message.encode("latin-1")
            caller.stream.feed(message.encode("latin-1").decode("cp437"))
            await caller.ws.send("Pl\u00e4in\r")  # a code point under U+0100 is that byte
            await caller.WaitFor("Hello, Pl\u03a3in")  # byte 0xE4, which code page 437 draws as a sigma
        Run(call())

    def test_telnet_speaks_the_telnet_stream_and_takes_the_terminal_type(self):
        async def call():
            caller = await Call.Open(self.board, "telnet")
            self.assertEqual(caller.ws.subprotocol, "telnet")
            await caller.WaitFor(bytes([255, 251, 1]))  # IAC WILL ECHO
            await caller.WaitFor(bytes([255, 253, 24]))  # IAC DO TTYPE
            await caller.ws.send(bytes([255, 251, 24]))
            await caller.WaitFor(bytes([255, 250, 24, 1, 255, 240]))  # SEND
            await caller.ws.send(bytes([255, 250, 24, 0]) + b"xterm" + bytes([255, 240]))
            await caller.LogIn("Telly")
        Run(call())
        self.assertIn("xterm", self.board.Log())

    def test_a_client_that_asks_for_no_subprotocol_gets_telnet(self):
        async def call():
            caller = await Call.Open(self.board, None)
            self.assertIsNone(caller.ws.subprotocol)
            await caller.WaitFor(bytes([255, 251, 1]))
        Run(call())


class Limits(BoardCase):
    def test_a_frame_over_64_kib_closes_the_call_with_1009(self):
        async def call():
            caller = await Call.Open(self.board)
            await caller.WaitFor("What is your name?")
            await caller.ws.send(b"x" * (64 * 1024 + 1))
            return await caller.Closed()
        self.assertEqual(Run(call()), 1009)
        self.Ended("a caller from", "lost line")

    def test_a_page_of_another_site_is_refused_with_a_close_that_says_why(self):
        async def call():
            caller = await Call.Open(self.board, origin="https://elsewhere.example")
            return await caller.ClosedWith()
        self.assertEqual(Run(call()), (1008, "Calls from the page at https://elsewhere.example are not taken"))
        self.assertIn("was refused: Calls from the page at https://elsewhere.example are not taken (the board's "
                      "own page is http://127.0.0.1:%d or https://127.0.0.1:%d)" % (self.board.webPort, self.board.webPort),
                      self.board.Log())
        self.assertNotIn("Node 1:", self.board.Log())

    def Ask(self, request, timeout=15):
        connection = self.board.Raw()
        connection.settimeout(timeout)
        connection.sendall(request)
        answer = b""
        while True:
            got = connection.recv(65536)
            if not got:
                break
            answer += got
        connection.close()
        return answer

    def test_plain_requests_are_answered_by_the_board_and_nothing_else_is_served(self):
        cases = [
            (b"GET / HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 200 OK"),
            (b"GET /xterm/xterm.js HTTP/1.1\r\n\r\n", b"HTTP/1.1 200 OK"),
            (b"GET /favicon.ico HTTP/1.1\r\n\r\n", b"HTTP/1.1 200 OK\r\nContent-Type: image/x-icon\r\n"),
            (b"GET /ws HTTP/1.1\r\nHost: x\r\n\r\n", b"HTTP/1.1 426 "),
            (b"GET /../config/frundak.ini HTTP/1.1\r\n\r\n", b"HTTP/1.1 404 "),
            (b"GET /xterm/ HTTP/1.1\r\n\r\n", b"HTTP/1.1 404 "),
            (b"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", b"HTTP/1.1 405 "),
            (b"GET / HTTP/1.1\r\nX: " + b"a" * 9000 + b"\r\n\r\n", b"HTTP/1.1 431 "),
            (b"\x16\x03\x01\x00\xa5\x01\x00\r\n\r\n", b"HTTP/1.1 400 "),  # TLS on the plain port
        ]
        for request, status in cases:
            answer = self.Ask(request)
            self.assertTrue(answer.startswith(status), (request[:40], answer[:80]))
        self.assertNotIn("Node 1:", self.board.Log())

    def test_a_head_with_bare_line_feeds_is_answered_400_at_once(self):
        connection = self.board.Raw()
        connection.settimeout(20)
        start = time.monotonic()
        connection.sendall(b"GET / HTTP/1.1\nHost: x\n")  # no end yet: nothing more would mend it
        answer = connection.recv(4096)
        self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer)
        self.assertLess(time.monotonic() - start, 5)  # not the 10 s a head may take
        connection.close()

    def test_one_address_holds_32_connections_and_another_is_still_answered(self):
        held = [self.board.Raw() for _ in range(40)]  # idle: nothing sent
        try:
            # The eight past the bound are closed at once; the rest wait for their requests.
            closed = []
            end = time.monotonic() + 15
            while len(closed) < 8 and time.monotonic() < end:
                ready, _, _ = select.select([c for c in held if c not in closed], [], [], 0.2)
                for connection in ready:
                    if connection.recv(1, socket.MSG_PEEK) == b"":
                        closed.append(connection)
            self.assertEqual(len(closed), 8)
            self.assertEqual(closed, held[32:])
            other = socket.socket()
            other.bind(("127.0.0.2", 0))
            other.settimeout(10)
            other.connect(("127.0.0.1", self.board.webPort))
            other.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(other.recv(100).startswith(b"HTTP/1.1 200 OK"))
            other.close()
            more = [self.board.Raw() for _ in range(3)]
            for connection in more:
                connection.settimeout(10)
                self.assertEqual(connection.recv(1), b"")
                connection.close()
            said = [line for line in self.board.Log().splitlines() if "the most one address may" in line]
            self.assertEqual(len(said), 1, said)
            self.assertIn("127.0.0.1 has 32 connections open", said[0])
            # Those held are answered in turn, and once they are done the address has its places again.
            for connection in held[:32]:
                connection.sendall(b"GET / HTTP/1.1\r\n\r\n")
            for connection in held[:32]:
                connection.settimeout(15)
                answer = b""
                while got := connection.recv(65536):
                    answer += got
                self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK"), answer[:40])
                connection.close()
            def Answered():
                again = self.board.Raw()
                try:
                    again.sendall(b"GET / HTTP/1.1\r\n\r\n")
                    return again.recv(100).startswith(b"HTTP/1.1 200 OK")
                except ConnectionError:
                    return False  # the board has not seen them all end yet
                finally:
                    again.close()
            self.assertTrue(Eventually(Answered, timeout=10))
        finally:
            for connection in held:
                connection.close()

    def test_a_handshake_not_done_in_10_seconds_is_answered_408_and_closed(self):
        connection = self.board.Raw()
        connection.settimeout(20)
        start = time.monotonic()
        connection.sendall(b"GET /ws HTTP/1.1\r\nHost: x\r\n")
        answer = connection.recv(4096)
        took = time.monotonic() - start
        self.assertTrue(answer.startswith(b"HTTP/1.1 408 "), answer)
        self.assertGreater(took, 9)
        self.assertLess(took, 15)
        connection.close()

    def test_a_flood_of_upgrades_from_one_address_is_served_four_at_a_time(self):
        slow = [self.board.Raw() for _ in range(4)]
        for connection in slow:
            connection.sendall(b"GET /ws HTTP/1.1\r\n")
        time.sleep(0.3)
        fifth = self.board.Raw()
        fifth.settimeout(1.0)
        fifth.sendall(b"GET / HTTP/1.1\r\n\r\n")
        with self.assertRaises(socket.timeout):
            fifth.recv(100)  # waits its turn, unread
        slow[0].close()
        fifth.settimeout(5)
        self.assertTrue(fifth.recv(100).startswith(b"HTTP/1.1 200 OK"))
        for connection in slow[1:] + [fifth]:
            connection.close()


class Busy(BoardCase):
    nodes = 1

    def test_past_the_nodes_a_web_caller_is_told_every_node_is_busy(self):
        async def calls():
            first = await Call.Open(self.board)
            await first.WaitFor("What is your name?")
            second = await Call.Open(self.board)
            await second.WaitFor("Every node is busy")
            code = await second.Closed()
            await first.ws.close()
            return code
        self.assertEqual(Run(calls()), 1013)
        self.assertTrue(Eventually(lambda: "was told every node is busy" in self.board.Log()), self.board.Log())


class Proxy(BoardCase):
    extra = ("--web-proxy", "127.0.0.1")

    def test_the_proxys_x_forwarded_for_names_the_caller_for_the_log_and_lock_outs(self):
        async def call():
            caller = await Call.Open(self.board, extra_headers={"X-Forwarded-For": "10.1.1.1, 203.0.113.9"})
            await caller.LogIn("Proxied")
            await caller.ws.close()
        Run(call())
        self.assertIn("Node 1: web call from 203.0.113.9", self.board.Log())
        self.assertIn("Proxied logged in from 203.0.113.9", self.board.Log())

    def test_the_page_behind_the_proxy_is_the_one_its_forwarded_host_and_scheme_name(self):
        forwarded = {"X-Forwarded-Host": "bbs.example", "X-Forwarded-Proto": "https"}

        async def call():
            caller = await Call.Open(self.board, origin="https://bbs.example", extra_headers=forwarded)
            await caller.WaitFor("What is your name?")
            await caller.ws.close()
            other = await Call.Open(self.board, origin="http://bbs.example", extra_headers=forwarded)
            return await other.ClosedWith()
        code, reason = Run(call())
        self.assertEqual(code, 1008)
        self.assertIn("http://bbs.example", reason)


class CarrierLoss(BoardCase):
    """The tab closed (a WebSocket close) or the network gone (the TCP stream cut): the call ends within
    2 s, in every state."""

    async def Lose(self, caller, how):
        if how == "close":
            await caller.ws.close(1001)
        else:
            caller.ws.transport.abort()

    def test_at_the_name_prompt(self):
        for how in ("close", "abort"):
            async def call():
                caller = await Call.Open(self.board)
                await caller.WaitFor("What is your name?")
                await self.Lose(caller, how)
            Run(call())
            self.Ended("a caller from", "lost line")
            self.board.Close()
            self.board = WebBoard(self.nodes, self.extra)

    def test_at_the_menu(self):
        for how in ("close", "abort"):
            async def call():
                caller = await Call.Open(self.board)
                await caller.LogIn("Menu" + how)
                await self.Lose(caller, how)
            Run(call())
            self.Ended("Menu" + how, "Carrier lost")
            self.board.Close()
            self.board = WebBoard(self.nodes, self.extra)

    def test_in_the_message_writer_the_message_is_saved_unfinished(self):
        for how in ("close", "abort"):
            async def call():
                caller = await Call.Open(self.board)
                await caller.LogIn("Writer")
                await caller.Type("p")
                await caller.WaitFor("Why do you page?")
                await caller.Type("Nobody home " + how + "\r")
                await caller.WaitFor("Leave a message? (Y/N)")
                await caller.Type("y")
                await caller.WaitFor("/S to save")
                await caller.Type("Half a thought\r")
                await caller.WaitFor("Half a thought")  # the editor has it: echoed
                await self.Lose(caller, how)
            Run(call())
            self.Ended("Writer", "Carrier lost")
            self.assertIn("Nobody home %s (unfinished)" % how, self.board.Messages())
            self.board.Close()
            self.board = WebBoard(self.nodes, self.extra)


class IdleLimit(BoardCase):
    extra = ("--idle-login", "2")

    def test_a_web_caller_who_types_nothing_is_let_go_as_idle(self):
        async def call():
            caller = await Call.Open(self.board)
            await caller.WaitFor("What is your name?")
            return await caller.Closed(timeout=30)
        Run(call())
        self.assertTrue(Eventually(lambda: "Node 1 ended: " in self.board.Log()), self.board.Log())
        self.assertIn(", idle", self.board.Log())


class SysopKeys(BoardCase):
    """The sysop's keys on a web caller's node, from a console on a pseudo-terminal: Alt-H hangs up, Alt-L
    locks the caller out by name and address."""

    extra = ("--web-proxy", "127.0.0.1")

    def Console(self):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        console = subprocess.Popen([HOST, "sysop", "--node", "1", "--run", os.path.join(self.board.data, "run")],
                                   stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                                   env=dict(os.environ, TERM="xterm"))
        os.close(slave)
        os.set_blocking(master, False)
        self.addCleanup(self.CloseConsole, console, master)
        return master

    @staticmethod
    async def Attached(master, text="Your choice:"):
        """Once the console shows the node's present screen, its keys are the node's."""
        seen = b""
        end = time.monotonic() + 20
        while text.encode() not in seen and time.monotonic() < end:
            try:
                seen += os.read(master, 65536)
            except BlockingIOError:
                await asyncio.sleep(0.05)
        if text.encode() not in seen:
            raise AssertionError("the console never showed the node: %r" % seen[-500:])

    def CloseConsole(self, console, master):
        console.terminate()
        console.wait(10)
        os.close(master)

    def test_alt_h_hangs_the_web_caller_up(self):
        async def call():
            caller = await Call.Open(self.board)
            await caller.LogIn("Hangee")
            keys = self.Console()
            await self.Attached(keys)
            os.write(keys, b"\x1bh")
            return await caller.Closed()
        self.assertIsNotNone(Run(call()))
        self.assertTrue(Eventually(lambda: "Node 1 ended: Hangee" in self.board.Log()), self.board.Log())

    def test_alt_l_locks_the_web_caller_out_by_the_address_the_proxy_names(self):
        forwarded = {"X-Forwarded-For": "203.0.113.44"}

        async def call():
            caller = await Call.Open(self.board, extra_headers=forwarded)
            await caller.LogIn("Pest")
            keys = self.Console()
            await self.Attached(keys)
            os.write(keys, b"\x1bl")
            await caller.WaitFor("The sysop has locked you out of this node.")
            await caller.Closed()
            again = await Call.Open(self.board, extra_headers=forwarded)
            await again.WaitFor("You are locked out of this node.")
            await again.Closed()
            other = await Call.Open(self.board, extra_headers={"X-Forwarded-For": "203.0.113.45"})
            await other.WaitFor("What is your name?")
        Run(call())
        listed = subprocess.run([HOST, "--data", self.board.data, "unlock", "--list"], capture_output=True,
                                text=True, timeout=30).stdout
        self.assertIn("203.0.113.44", listed)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
