#!/usr/bin/env python3
"""The sysop's page on a real board, figures beside the terminal console in the same run: frundak-host
with --web and a sysop made by sysop-passwd, the real plug-in, a telnet caller in the chat with the sysop.
  - echo per key of the sysop's typing, p50 and p99: on the page's console (a WebSocket) and on the
    terminal console (`frundak-host sysop` on a pseudo-terminal), in turns (target: page within 1.5 x)
  - the time a login takes (the argon2id check), p50 and the most
  - memory per sysop session: the console process's USS, and what the board grows by
  - 16 sessions watching one chat: the caller types 5 keys a second; how long each key takes to reach
    all 16 pages (p50, p99), the caller's own echo beside, the CPU of the board and the consoles
Run: sysop_page_figures.py [keys (200)]   (FRUNDAK_HOST names the program)"""

import fcntl
import http.client
import os
import pty
import select
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
sys.path.insert(0, HERE)
from websockets.client import ClientConnection  # noqa: E402
from websockets.uri import parse_uri  # noqa: E402

import web_figures  # noqa: E402
from sysop_protocol_test import PASSWORD, SYSOP, SysopBoard  # noqa: E402
from web_board import HOST, Eventually  # noqa: E402
from web_figures import LETTERS, Percentile, SyncLine, SyncTelnet, SyncTyping, Uss  # noqa: E402


def LogIn(board):
    connection = http.client.HTTPConnection("127.0.0.1", board.webPort, timeout=30)
    start = time.perf_counter()
    connection.request("POST", "/sysop/api/login", urllib.parse.urlencode({"name": SYSOP, "password": PASSWORD}),
                       {"Origin": board.Origin(), "Content-Type": "application/x-www-form-urlencoded"})
    response = connection.getresponse()
    response.read()
    took = time.perf_counter() - start
    assert response.status == 200, response.status
    return response.headers["Set-Cookie"].split(";", 1)[0], took


class SyncSysop(web_figures.SyncWeb):
    """The page's console over a blocking socket: its binary messages are the console's screen."""

    def __init__(self, board, cookie):
        SyncLine.__init__(self, socket.create_connection(("127.0.0.1", board.webPort)))
        self.protocol = ClientConnection(parse_uri(board.Url("/sysop/ws")), origin=board.Origin(),
                                         subprotocols=["frundak-sysop"])
        request = self.protocol.connect()
        request.headers["Cookie"] = cookie
        self.protocol.send_request(request)
        self.Flush()

    def Data(self, got):
        self.protocol.receive_data(got)
        data = b"".join(event.data for event in self.protocol.events_received()
                        if getattr(event, "opcode", None) is not None and event.opcode.name == "BINARY")
        self.Flush()
        return data

    def WaitFor(self, text, timeout=30):
        self.socket.settimeout(timeout)
        seen = b""
        end = time.monotonic() + timeout
        while text.encode() not in seen:
            if time.monotonic() > end:
                raise TimeoutError(text)
            seen += self.Read()


class SyncPty(SyncLine):
    """The terminal console on a pseudo-terminal of 80 x 25."""

    def __init__(self, board):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.process = subprocess.Popen([HOST, "sysop", "--config", board.config, "--data", board.data],
                                        stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
                                        env={**os.environ, "TERM": "xterm"})
        os.close(slave)
        self.fd = master

    def Read(self):
        ready, _, _ = select.select([self.fd], [], [], 30)
        if not ready:
            raise TimeoutError("the terminal console said nothing")
        return os.read(self.fd, 65536)

    def Send(self, data):
        os.write(self.fd, data)

    def Echo(self, key):
        start = time.perf_counter()
        self.Send(key)
        while key not in self.Read():
            pass
        return time.perf_counter() - start

    def Settle(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], max(0, end - time.monotonic()))
            if ready:
                os.read(self.fd, 65536)

    def WaitFor(self, text, timeout=30):
        seen = b""
        end = time.monotonic() + timeout
        while text.encode() not in seen:
            if time.monotonic() > end:
                raise TimeoutError(text)
            seen += self.Read()

    def Close(self):
        self.process.terminate()
        self.process.wait(10)
        os.close(self.fd)


def ConsolePids(board):
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                words = cmdline.read().split(b"\0")
        except OSError:
            continue
        if b"--socket" in words and b"sysop" in words and board.data.encode() in words:
            pids.append(int(entry))
    return pids


def Rss(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def CpuSeconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def Ms(values):
    return "p50 %.2f ms, p99 %.2f ms" % (Percentile(values, 0.5) * 1000, Percentile(values, 0.99) * 1000)


def Watchers(board, caller, count, seconds):
    cookies = [LogIn(board)[0] for _ in range(count)]
    watchers = [SyncSysop(board, cookie) for cookie in cookies]
    for watcher in watchers:
        watcher.WaitFor("the nodes")
        watcher.Send(b"1")
    for watcher in watchers:
        watcher.Settle(1.0)
    pids = ConsolePids(board)
    cpuBefore = [CpuSeconds(board.process.pid)] + [CpuSeconds(pid) for pid in pids]
    sent = {}
    arrived = [dict() for _ in watchers]
    stop = threading.Event()

    def Watch(index):
        watcher = watchers[index]
        watcher.socket.settimeout(0.2)
        while not stop.is_set():
            try:
                raw = watcher.socket.recv(65536)
            except socket.timeout:
                continue
            now = time.perf_counter()
            watcher.Data(raw)
            for key, at in list(sent.items()):
                if key not in arrived[index] and bytes([key]) in raw:
                    arrived[index][key] = now - at

    threads = [threading.Thread(target=Watch, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    echoes = []
    keys = int(seconds * 5)
    for i in range(keys):
        key = LETTERS[i % len(LETTERS)]
        sent.clear()
        sent[key] = time.perf_counter()
        echoes.append(caller.Echo(bytes([key])))
        time.sleep(0.2)
        reached = [watch.get(key) for watch in arrived]
        for watch in arrived:
            watch.clear()
        if None not in reached:
            echoes_to_all.append(max(reached))
        if i % 40 == 39:
            caller.Send(b"\r")
    stop.set()
    for thread in threads:
        thread.join()
    cpuAfter = [CpuSeconds(board.process.pid)] + [CpuSeconds(pid) for pid in pids]
    cpu = [after - before for before, after in zip(cpuBefore, cpuAfter)]
    return watchers, pids, echoes, cpu


echoes_to_all = []


def Figures(keys):
    board = SysopBoard()
    try:
        caller = SyncTelnet(board)
        caller.WaitFor("What is your name?")
        caller.Send(b"Bench\r")
        caller.WaitFor("Your choice:")
        logins = []
        cookie = None
        for _ in range(10):
            cookie, took = LogIn(board)
            logins.append(took)
        print("login: p50 %.0f ms, most %.0f ms (10 logins, one at a time)" %
              (Percentile(logins, 0.5) * 1000, max(logins) * 1000))
        before = Rss(board.process.pid)
        page = SyncSysop(board, cookie)
        page.WaitFor("the nodes")
        page.Send(b"1")
        page.Settle(1.0)
        page.Send(b"\x1bc")  # Alt-C: the chat
        caller.WaitFor("[Bench]")
        page.Settle(1.5)
        caller.Settle(0.5)
        pids = ConsolePids(board)
        print("memory per sysop session: the console process %.2f MB USS, the board +%.2f MB RSS" %
              (sum(Uss(pid) for pid in pids) / 1024 / max(1, len(pids)), (Rss(board.process.pid) - before) / 2**20))
        web, terminal = [], []
        for _ in range(2):
            web += SyncTyping(page, keys // 2)
            page.Send(b"\x1d")  # back to the list: the keyboard is free
            page.Settle(0.5)
            console = SyncPty(board)
            console.WaitFor("the nodes")
            console.Send(b"1")
            console.Settle(1.5)
            terminal += SyncTyping(console, keys // 2)
            console.Close()
            page.Send(b"1")
            page.Settle(1.0)
        print("sysop's echo per key, %d keys each: page %s; terminal console %s; page / terminal p50 %.2f x, "
              "p99 %.2f x" % (keys, Ms(web), Ms(terminal), Percentile(web, 0.5) / Percentile(terminal, 0.5),
                              Percentile(web, 0.99) / Percentile(terminal, 0.99)))
        page.Send(b"\x1d")
        page.socket.close()
        Eventually(lambda: not ConsolePids(board))
        watchers, pids, echoes, cpu = Watchers(board, caller, 16, 10)
        print("16 sessions watching one chat (%d consoles, the caller typing 5 keys a second for 10 s): a key on "
              "all 16 pages %s; the caller's own echo %s" % (len(pids), Ms(echoes_to_all), Ms(echoes)))
        print("    CPU over the 10 s: the board %.2f s, the 16 consoles %.2f s in all" % (cpu[0], sum(cpu[1:])))
        print("    their memory: %.1f MB USS in all (%.2f MB each)" %
              (sum(Uss(pid) for pid in pids) / 1024, sum(Uss(pid) for pid in pids) / 1024 / max(1, len(pids))))
        for watcher in watchers:
            watcher.socket.close()
    finally:
        board.Close()


if __name__ == "__main__":
    Figures(int(sys.argv[1]) if len(sys.argv) > 1 else 200)
