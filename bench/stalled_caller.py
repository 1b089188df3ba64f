#!/usr/bin/env python3
"""Seconds until the board lets go of a telnet caller who stops reading, on a real board with the real
30 s: frundak-host as a board without a terminal, the real plug-in, the page of length 0 (the chat
starts at once), a sysop console on a pseudo-terminal attached to the caller's node, and a telnet
client that refuses every option while it reads, with the kernel's buffers as they come.
  - paste: the caller pastes on (1 KiB every 10 ms) and reads nothing of the echo
  - sysop: the sysop types at a normal pace (5 keys a second) and the caller reads nothing
The clock starts when the caller stops reading and stops when the node's log says the call ended.
Run: stalled_caller.py [paste|sysop]... [--cap SECONDS (240)]   (FRUNDAK_HOST names the program)"""

import os
import pty
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
HOST = os.environ.get("FRUNDAK_HOST", os.path.join(SOURCE, "build", "console", "frundak-host"))
SEQUENCE = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]|\xff[\xfb-\xfe].|\xff[^\xfb-\xfe]")


class Board:
    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="frundak-stall-")
        self.config = os.path.join(self.root, "config")
        self.data = os.path.join(self.root, "data")
        shutil.copytree(os.path.join(SOURCE, "config"), self.config)
        ini = os.path.join(self.config, "frundak.ini")
        with open(ini, encoding="utf-8") as file:
            text = re.sub(r"(?m)^pagelen=.*$", "pagelen=0", file.read())
        with open(ini, "w", encoding="utf-8") as file:
            file.write(text)
        os.makedirs(self.data)
        self.process = subprocess.Popen(
            [HOST, "--config", self.config, "--data", self.data, "--listen", "127.0.0.1:0", "--spin-ns", "0",
             "--idle-login", "0", "--idle", "0"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = self.Await(lambda: re.search(r" on 127\.0\.0\.1:(\d+)", self.Log()))
        self.port = int(found.group(1))

    def Log(self):
        try:
            with open(os.path.join(self.data, "frundak-host.log"), encoding="utf-8", errors="replace") as log:
                return log.read()
        except FileNotFoundError:
            return ""

    @staticmethod
    def Await(check, timeout=20.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            value = check()
            if value:
                return value
            time.sleep(0.05)
        raise TimeoutError("gave up waiting")

    def Close(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(60)
        shutil.rmtree(self.root, ignore_errors=True)


class Console:
    """frundak-host sysop on a pseudo-terminal of 80 x 25, read all the time as a terminal is."""

    def __init__(self, board, node):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execv(HOST, [HOST, "sysop", "--config", board.config, "--data", board.data, "--node", str(node)])
        self.seen = b""
        self.reader = threading.Thread(target=self.Read, daemon=True)
        self.reader.start()

    def Read(self):
        try:
            while True:
                got = os.read(self.fd, 65536)
                if not got:
                    return
                self.seen = (self.seen + got)[-65536:]
        except OSError:
            return

    def Type(self, text):
        os.write(self.fd, text)

    def Close(self):
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)


class Caller:
    """A telnet client that refuses every option, as it reads: DO is answered WONT, WILL is answered DONT."""

    def __init__(self, board):
        self.socket = socket.create_connection(("127.0.0.1", board.port))
        self.seen = b""

    def WaitFor(self, text, timeout=20.0):
        self.socket.settimeout(timeout)
        while text.encode() not in SEQUENCE.sub(b"", self.seen):
            got = self.socket.recv(65536)
            if not got:
                raise EOFError("the line closed")
            for verb, option in re.findall(rb"\xff([\xfb\xfd])(.)", got, re.S):
                self.socket.sendall(b"\xff" + (b"\xfe" if verb == b"\xfb" else b"\xfc") + option)
            if b"\x1b[6n" in got:
                self.socket.sendall(b"\x1b[1;1R")
            self.seen += got


def Run(case, cap):
    board = Board()
    console = None
    try:
        caller = Caller(board)
        caller.WaitFor("What is your name?")
        caller.socket.sendall(b"Ann\r")
        caller.WaitFor("Your choice:")
        console = Console(board, 1)
        board.Await(lambda: b"Ann" in console.seen)
        caller.socket.sendall(b"p")
        caller.WaitFor("Why would you like to chat")
        caller.socket.sendall(b"I would like to chat\r")
        caller.WaitFor("The sysop is here")
        caller.socket.setblocking(False)
        start = time.monotonic()  # from here the caller reads nothing
        next_key = start
        typed = 0
        while time.monotonic() - start < cap:
            if "ended after" in board.Log():
                return time.monotonic() - start
            if case == "paste":
                try:
                    caller.socket.send(b"pasted text " * 85)
                except BlockingIOError:
                    pass
                except OSError:
                    pass  # the line is gone; the log tells when
                time.sleep(0.01)
            else:
                now = time.monotonic()
                if now >= next_key:
                    console.Type(b"\r" if typed % 40 == 39 else b"the sysop types "[typed % 16:typed % 16 + 1])
                    typed += 1
                    next_key += 0.2
                time.sleep(0.01)
        return None
    finally:
        if console:
            console.Close()
        board.Close()


def main():
    args = sys.argv[1:]
    cap = 240.0
    if "--cap" in args:
        at = args.index("--cap")
        cap = float(args[at + 1])
        del args[at:at + 2]
    if "-h" in args or "--help" in args:
        print(__doc__)
        return 0
    for case in args or ["paste", "sysop"]:
        took = Run(case, cap)
        print("%-6s %s" % (case, "let go after %.1f s" % took if took is not None else "still on after %.0f s" % cap),
              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
