#!/usr/bin/env python3
"""Web callers on the board, figures beside telnet in the same run: frundak-host as a board without a
terminal, the real plug-in in every node, the page of length 0 (the chat starts at once, no sysop).
  - one web caller and one telnet caller in chat, typing in turn: keystroke-to-echo p50 and p99 of each
    (target: web within 1.5 x telnet)
  - the memory of a web node and a telnet node of its own (USS, target for a web node: at most 1.5 MB)
  - N web callers in chat at once, each typing 5 keys a second: echo p99 (target: under 2 ms)
Run: web_figures.py [web callers (64)] [seconds (10)]   (FRUNDAK_HOST names the program)"""

import asyncio
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import pyte  # noqa: E402
import websockets  # noqa: E402
import web_board  # noqa: E402

web_board.TEST_INI["pagelen"] = "0"
LETTERS = b"abcdegijkopqrtvwxyz"


class Line:
    """A caller on a screen model, over a WebSocket (binary) or a telnet socket."""

    def __init__(self):
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.arrived = asyncio.Event()
        self.fresh = b""
        self.model = True  # off while typing: the screen model would be the client's cost, not the node's

    def Take(self, got):
        if b"\x1b[6n" in got:
            asyncio.get_running_loop().create_task(self.Send(b"\x1b[1;1R"))
        if self.model:
            self.stream.feed(got.replace(b"\xff", b"").decode("cp437"))
        self.fresh += got
        self.arrived.set()

    async def WaitFor(self, text, timeout=30):
        end = time.monotonic() + timeout
        while text not in "\n".join(self.screen.display):
            self.arrived.clear()
            await asyncio.wait_for(self.arrived.wait(), max(0.01, end - time.monotonic()))

    async def Echo(self, key, timeout=2.0):
        """Seconds from sending the key to its letter coming back."""
        self.fresh = b""
        start = time.perf_counter()
        await self.Send(key)
        end = time.monotonic() + timeout
        while key not in self.fresh:
            self.arrived.clear()
            await asyncio.wait_for(self.arrived.wait(), max(0.01, end - time.monotonic()))
        return time.perf_counter() - start


class WebLine(Line):
    async def Open(self, board):
        self.ws = await websockets.connect(board.Url(), subprotocols=["binary"], origin=board.Origin(),
                                           compression=None)
        asyncio.get_running_loop().create_task(self.Pump())
        return self

    async def Pump(self):
        async for message in self.ws:
            self.Take(message)

    async def Send(self, data):
        await self.ws.send(data)


class TelnetLine(Line):
    async def Open(self, board):
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", board.port)
        asyncio.get_running_loop().create_task(self.Pump())
        return self

    async def Pump(self):
        while True:
            got = await self.reader.read(65536)
            if not got:
                return
            self.Take(got)

    async def Send(self, data):
        self.writer.write(data)
        await self.writer.drain()


async def IntoChat(line, name):
    await line.WaitFor("What is your name?")
    await line.Send(name.encode() + b"\r")
    await line.WaitFor("Your choice:")
    await line.Send(b"p")
    await line.WaitFor("Why do you page?")
    await line.Send(b"a benchmark of web chats\r")
    await line.WaitFor("[" + name + "]")
    await asyncio.sleep(1.0)  # the chat screen's animations
    line.model = False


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


async def Typing(line, keys, gap, offset=0.0):
    await asyncio.sleep(offset)  # the typists spread over the gap, as callers are
    times = []
    for i in range(keys):
        key = LETTERS[i % len(LETTERS):][:1]
        times.append(await line.Echo(key))
        if i % 50 == 49:
            await line.Send(b"\r")
        await asyncio.sleep(gap)
    return times


async def Figures(callers, seconds):
    board = web_board.WebBoard(nodes=callers + 2)
    try:
        web = await WebLine().Open(board)
        telnet = await TelnetLine().Open(board)
        await IntoChat(web, "Webby")
        await IntoChat(telnet, "Telly")
        webTimes, telnetTimes = [], []
        for _ in range(4):  # in turn, so both see the same machine
            webTimes += await Typing(web, 50, 0.02)
            telnetTimes += await Typing(telnet, 50, 0.02)
        for name, times in (("web", webTimes), ("telnet", telnetTimes)):
            print("echo over %-6s p50 %.3f ms  p99 %.3f ms  (%d keys)" % (
                name, 1000 * Percentile(times, 0.5), 1000 * Percentile(times, 0.99), len(times)))
        print("web p99 / telnet p99: %.2f" % (Percentile(webTimes, 0.99) / Percentile(telnetTimes, 0.99)))
        log = board.Log()
        print("own memory (USS): web node %d KiB, telnet node %d KiB; the board with the page's files %d KiB" % (
            Uss(NodePid(log, "web call")), Uss(NodePid(log, "call")), Uss(board.process.pid)))
        await web.ws.close()
        telnet.writer.close()

        lines = [await WebLine().Open(board) for _ in range(callers)]
        await asyncio.gather(*(IntoChat(line, "Web%d" % i) for i, line in enumerate(lines)))
        keys = int(seconds * 5)
        results = await asyncio.gather(*(Typing(line, keys, 0.2, 0.2 * i / callers) for i, line in enumerate(lines)))
        every = [t for times in results for t in times]
        print("%d web callers in chat, 5 keys a second each for %d s: echo p50 %.3f ms  p99 %.3f ms  "
              "max %.3f ms (%d keys)" % (callers, seconds, 1000 * Percentile(every, 0.5),
                                         1000 * Percentile(every, 0.99), 1000 * max(every), len(every)))
        for line in lines:
            await line.ws.close()
    finally:
        board.Close()


if __name__ == "__main__":
    asyncio.run(Figures(int(sys.argv[1]) if len(sys.argv) > 1 else 64,
                        int(sys.argv[2]) if len(sys.argv) > 2 else 10))
