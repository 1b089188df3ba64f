#!/usr/bin/env python3
"""The web side under a hostile or a busy client, as figures (use a Release build):
  - a ping flood: a client that sends pings of 125 bytes as fast as it can and reads nothing; the
    node's resident memory as the flood goes on (it must stay flat: the node owes one pong at most)
  - connections one address holds: N idle connections from 127.0.0.1, how many the board keeps, and
    whether a caller from another address (127.0.0.2) is still answered, and how fast
  - WebSocket messages a key: a caller in the chat types in each letter style, counting the messages
    that reach the page per typed key (one a flush point)
Run: web_bounds_figures.py [flood seconds (20)] [connections (600)]   (FRUNDAK_HOST names the program)"""

import errno
import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import web_board  # noqa: E402
from web_figures import SyncIntoChat, SyncWeb  # noqa: E402

UPGRADE = ("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
           "Sec-WebSocket-Protocol: binary\r\nOrigin: http://127.0.0.1:%d\r\n\r\n")


def Ping(payload):
    """A client's ping, masked as RFC 6455 has clients send them."""
    key = b"\x37\xfa\x21\x3d"
    return bytes([0x89, 0x80 | len(payload)]) + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def Rss(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def WebNodePid(board):
    found = web_board.Eventually(lambda: re.search(r"Node \d+: web call from [^ ]+ \(pid (\d+)\)", board.Log()))
    return int(found.group(1)) if found else 0


def PingFlood(seconds):
    board = web_board.WebBoard(nodes=2)
    try:
        flood = socket.create_connection(("127.0.0.1", board.webPort))
        flood.sendall((UPGRADE % (board.webPort, board.webPort)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += flood.recv(1)
        pid = WebNodePid(board)
        pings = Ping(bytes(range(125))) * 64
        stop = threading.Event()
        sent = [0]

        def Send():
            try:
                while not stop.is_set():
                    flood.sendall(pings)
                    sent[0] += 64
            except OSError:
                pass
        sender = threading.Thread(target=Send, daemon=True)
        start = time.monotonic()
        before = Rss(pid)
        sender.start()
        marks = [1, 4, 10, 20, 40, 60]
        readings = []
        for mark in [m for m in marks if m <= seconds] or [seconds]:
            while time.monotonic() - start < mark:
                time.sleep(0.05)
                if not os.path.exists("/proc/%d" % pid) or Rss(pid) > 2 * 1024 * 1024:
                    break
            if not os.path.exists("/proc/%d" % pid):
                readings.append("%d s: the node ended" % mark)
                break
            readings.append("%d s: %.1f MB" % (mark, Rss(pid) / 1024))
            if Rss(pid) > 2 * 1024 * 1024:
                readings.append("(stopped past 2 GB)")
                break
        stop.set()
        flood.close()
        sender.join(5)
        print("ping flood (125-byte pings, nothing read): node RSS %.1f MB before; %s; %d pings sent" % (
            before / 1024, ", ".join(readings), sent[0]))
    finally:
        board.Close()


def StillOpen(connection):
    try:
        got = connection.recv(1, socket.MSG_DONTWAIT | socket.MSG_PEEK)
        return got != b""
    except BlockingIOError:
        return True
    except OSError as failure:
        return failure.errno not in (errno.ECONNRESET, errno.EPIPE)


def Connections(count):
    board = web_board.WebBoard(nodes=2)
    held = []
    try:
        for _ in range(count):
            try:
                held.append(socket.create_connection(("127.0.0.1", board.webPort), timeout=5))
            except OSError:
                break
        # The board takes them in its own time: count until the number holds still.
        kept, last = -1, -2
        end = time.monotonic() + 5
        while kept != last and time.monotonic() < end:
            time.sleep(0.3)
            last, kept = kept, sum(1 for c in held if StillOpen(c))
        other = socket.socket()
        other.bind(("127.0.0.2", 0))
        other.settimeout(5)
        start = time.monotonic()
        try:
            other.connect(("127.0.0.1", board.webPort))
            other.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            answer = other.recv(64)
            took = time.monotonic() - start
            said = answer.split(b"\r\n")[0].decode("latin-1") if answer else "closed with no answer"
        except OSError as failure:
            took = time.monotonic() - start
            said = "failed: %s" % failure.strerror
        other.close()
        print("%d idle connections from 127.0.0.1: the board holds %d; a caller from 127.0.0.2: %s in %.0f ms" % (
            len(held), kept, said, 1000 * took))
        logged = board.Log().count("connections open, the most one address may")
        print("log lines about the flood: %d" % logged)
    finally:
        for connection in held:
            connection.close()
        board.Close()


def MessagesAKey():
    saved = web_board.TEST_INI.get("pagelen")
    web_board.TEST_INI["pagelen"] = "0"
    board = web_board.WebBoard(nodes=2)
    try:
        line = SyncWeb(board)
        SyncIntoChat(line, "Webby")
        messages = [0]
        taken = line.protocol.events_received

        def Counting():
            events = taken()
            messages[0] += sum(1 for event in events if getattr(event, "opcode", None) is not None and
                               event.opcode.name == "BINARY")
            return events
        line.protocol.events_received = Counting
        figures = []
        for style in range(1, 6):
            line.Settle(0.3)
            messages[0] = 0
            keys = 20
            for i in range(keys):
                line.Send(b"abcdefghij"[i % 10:][:1])
                line.Settle(0.25)  # the fading styles finish their steps
            figures.append("style %d: %.1f" % (style, messages[0] / keys))
            line.Send(b"\r\t")  # the next letter style
        print("WebSocket messages a typed key: " + ", ".join(figures))
        line.socket.close()
    finally:
        board.Close()
        web_board.TEST_INI["pagelen"] = saved


if __name__ == "__main__":
    PingFlood(int(sys.argv[1]) if len(sys.argv) > 1 else 20)
    Connections(int(sys.argv[2]) if len(sys.argv) > 2 else 600)
    MessagesAKey()
