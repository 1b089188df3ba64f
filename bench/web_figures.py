#!/usr/bin/env python3
"""Web callers on the board, figures beside telnet in the same run: frundak-host as a board without a
terminal, the real plug-in in every node, the page of length 0 (the chat starts at once, no sysop).
  - one web caller and one telnet caller in chat, typing in turn: keystroke-to-echo p50 and p99 of each
    (target: web within 1.5 x telnet)
  - the memory of a web node and a telnet node of its own (USS, target for a web node: at most 1.5 MB)
  - N web callers in chat at once, each typing 5 keys a second: echo p99 (target: under 2 ms)
Each caller is a blocking socket on a thread of its own; a web caller's frame is made before its clock
starts and the answer parsed after it stops, so the figures are the board's and not the client's.
Run: web_figures.py [web callers (64)] [seconds (10)]   (FRUNDAK_HOST names the program)"""

import concurrent.futures
import os
import re
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import pyte  # noqa: E402
from websockets.client import ClientConnection  # noqa: E402
from websockets.uri import parse_uri  # noqa: E402
import web_board  # noqa: E402

web_board.TEST_INI["pagelen"] = "0"
LETTERS = b"abcdegijkopqrtvwxyz"


class SyncLine:
    """A caller on a blocking socket read in the same thread that times it, so that the client adds as
    little as it can to the echo: telnet as it is, or a WebSocket through websockets' sans-I/O protocol."""

    def __init__(self, connection):
        self.socket = connection
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)

    def Data(self, got):
        return got

    def Read(self):
        got = self.socket.recv(65536)
        if not got:
            raise EOFError("the line closed")
        data = self.Data(got)
        if b"\x1b[6n" in data:
            self.Send(b"\x1b[1;1R")
        return data

    def WaitFor(self, text, timeout=30):
        end = time.monotonic() + timeout
        self.socket.settimeout(timeout)
        while text not in "\n".join(self.screen.display):
            if time.monotonic() > end:
                raise TimeoutError(text)
            self.stream.feed(self.Read().replace(b"\xff", b"").decode("cp437"))

    def Echo(self, key):
        start = time.perf_counter()
        self.Send(key)
        while key not in self.Read():
            pass
        return time.perf_counter() - start

    def Settle(self, seconds):
        self.socket.settimeout(seconds)
        try:
            while True:
                self.Read()
        except socket.timeout:
            pass


class SyncTelnet(SyncLine):
    def __init__(self, board):
        super().__init__(socket.create_connection(("127.0.0.1", board.port)))

    def Send(self, data):
        self.socket.sendall(data)


class SyncWeb(SyncLine):
    def __init__(self, board):
        super().__init__(socket.create_connection(("127.0.0.1", board.webPort)))
        self.protocol = ClientConnection(parse_uri(board.Url()), origin=board.Origin(), subprotocols=["binary"])
        self.protocol.send_request(self.protocol.connect())
        self.Flush()

    def Flush(self):
        for chunk in self.protocol.data_to_send():
            self.socket.sendall(chunk)

    def Data(self, got):
        self.protocol.receive_data(got)
        data = b"".join(getattr(event, "data", b"") for event in self.protocol.events_received()
                        if not hasattr(event, "status_code"))
        self.Flush()  # pongs
        return data

    def Send(self, data):
        self.protocol.send_binary(data)
        self.Flush()

    # The frame is made before the clock starts and the answer parsed after it stops: the letter is
    # looked for in the raw bytes, where an unmasked server frame carries it as it is.
    def Echo(self, key):
        self.protocol.send_binary(key)
        frame = b"".join(self.protocol.data_to_send())
        start = time.perf_counter()
        self.socket.sendall(frame)
        raw = b""
        while key not in raw:
            raw += self.socket.recv(65536)
        took = time.perf_counter() - start
        self.Data(raw)
        return took


def SyncIntoChat(line, name):
    line.WaitFor("What is your name?")
    line.Send(name.encode() + b"\r")
    line.WaitFor("Your choice:")
    line.Send(b"p")
    line.WaitFor("Why do you page?")
    line.Send(b"a benchmark of web chats\r")
    line.WaitFor("[" + name + "]")
    line.Settle(1.0)  # the chat screen's animations


def SyncTyping(line, keys):
    times = []
    for i in range(keys):
        key = LETTERS[i % len(LETTERS):][:1]
        times.append(line.Echo(key))
        if i % 50 == 49:
            line.Send(b"\r")
        line.Settle(0.02)
    return times


def Percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def Uss(pid):
    total = 0
    with open("/proc/%d/smaps_rollup" % pid) as rollup:
        for line in rollup:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total


def NodePid(log, kind):
    found = re.search(r"Node \d+: %s from [^ ]+ \(pid (\d+)\)" % kind, log)
    return int(found.group(1)) if found else 0


def Figures(callers, seconds):
    board = web_board.WebBoard(nodes=callers + 2)
    try:
        web = SyncWeb(board)
        telnet = SyncTelnet(board)
        SyncIntoChat(web, "Webby")
        SyncIntoChat(telnet, "Telly")
        webTimes, telnetTimes = [], []
        for _ in range(4):  # in turn, so both see the same machine
            webTimes += SyncTyping(web, 50)
            telnetTimes += SyncTyping(telnet, 50)
        for name, times in (("web", webTimes), ("telnet", telnetTimes)):
            print("echo over %-6s p50 %.3f ms  p99 %.3f ms  (%d keys)" % (
                name, 1000 * Percentile(times, 0.5), 1000 * Percentile(times, 0.99), len(times)))
        print("web p99 / telnet p99: %.2f" % (Percentile(webTimes, 0.99) / Percentile(telnetTimes, 0.99)))
        log = board.Log()
        print("own memory (USS): web node %d KiB, telnet node %d KiB; the board with the page's files %d KiB" % (
            Uss(NodePid(log, "web call")), Uss(NodePid(log, "call")), Uss(board.process.pid)))
        web.socket.close()
        telnet.socket.close()

        # Each web caller on a thread of its own, blocking on its socket, so that no caller waits for
        # another's client.
        def Chat(i):
            line = SyncWeb(board)
            SyncIntoChat(line, "Web%d" % i)
            return line

        with concurrent.futures.ThreadPoolExecutor(callers) as pool:
            lines = list(pool.map(Chat, range(callers)))
            keys = int(seconds * 5)

            def Type(i):
                time.sleep(0.2 * i / callers)  # the typists spread over the gap, as callers are
                times = []
                for k in range(keys):
                    key = LETTERS[k % len(LETTERS):][:1]
                    times.append(lines[i].Echo(key))
                    if k % 50 == 49:
                        lines[i].Send(b"\r")
                    lines[i].Settle(0.2)
                return times

            results = list(pool.map(Type, range(callers)))
        every = [t for times in results for t in times]
        print("%d web callers in chat, 5 keys a second each for %d s: echo p50 %.3f ms  p99 %.3f ms  "
              "max %.3f ms (%d keys)" % (callers, seconds, 1000 * Percentile(every, 0.5),
                                         1000 * Percentile(every, 0.99), 1000 * max(every), len(every)))
        for line in lines:
            line.socket.close()
    finally:
        board.Close()


if __name__ == "__main__":
    Figures(int(sys.argv[1]) if len(sys.argv) > 1 else 64, int(sys.argv[2]) if len(sys.argv) > 2 else 10)
