#!/usr/bin/env python3
"""A stand-in for the board's side of the sysop's page, until the board serves /sysop itself. It serves
the gathered page (web/page/sysop/ of the build tree) and speaks the protocol of docs/sysop-page.md: the
fixed list of files with their headers, the JSON API (the session cookie, the Origin of every POST, the
answers' words), and the console's WebSocket (subprotocol frundak-sysop; the console's screen as UTF-8
and ANSI in binary messages, its events in JSON; the page's keys in binary messages, taken as the
console takes them: at the list a node's digits attach, Enter after digits, H turns the availability,
Ctrl-] comes back to the list). It records what the page sent.

A second port on 127.0.0.1 drives it, JSON over HTTP, for the tests:
  GET  /events?from=N         what happened since event N: {"events": [...], "next": M}
  POST /settings              {"board", "accounts": {NAME: {"password", "code"}}, "secure", "why",
                               "vapidKey", "follow", "loginStatus": 429 | 503 | null}
  POST /nodes                 {"nodes": [NODE...], "pages": [PAGE...], "availability", "hours"}
  POST /page, /pageEnded      {"node", "caller", "reason"}: a node starts or stops paging
  POST /readOnly              {"node", "readOnly"}: another console has (or gives back) the keyboard
  POST /bell                  a bell to the consoles attached
  POST /bye                   {"reason", "endSessions"}: the consoles are closed, the sessions ended
  POST /drop                  the consoles' connections cut without a close (a phone asleep)
  GET  /devices               every subscription stored

Run by hand to look at the page: sysop_standin.py --page build/web/page/sysop --port 8080 --demo
(log in as sysop, password "sysop-page"). It prints one line of JSON when it is ready:
{"url": ..., "control": ...}."""

import argparse
import asyncio
import base64
import binascii
import codecs
import http
import json
import os
import secrets
import sys
import time
import urllib.parse

try:
    from websockets.frames import OP_BINARY, OP_CONT, OP_TEXT
    from websockets.server import ServerConnection
except ImportError as missing:
    print("skipped: %s (the Debian package python3-websockets)" % missing)
    sys.exit(77)

CSP = ("default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
       "connect-src 'self'; manifest-src 'self'; worker-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
       "form-action 'self'")
SYSOP_HEADERS = [("Cache-Control", "no-store"), ("X-Content-Type-Options", "nosniff"),
                 ("Referrer-Policy", "no-referrer"), ("Content-Security-Policy", CSP)]
# Every file under /sysop: the path, the file in the gathered folder, its type.
FILES = {
    "/sysop": ("sysop.html", "text/html; charset=utf-8"),
    "/sysop/dos_screen.js": ("dos_screen.js", "text/javascript; charset=utf-8"),
    "/sysop/sysop.js": ("sysop.js", "text/javascript; charset=utf-8"),
    "/sysop/sysop.css": ("sysop.css", "text/css; charset=utf-8"),
    "/sysop/sw.js": ("sw.js", "text/javascript; charset=utf-8"),
    "/sysop/manifest.webmanifest": ("manifest.webmanifest", "application/manifest+json"),
    "/sysop/icon.png": ("icon.png", "image/png"),
    "/sysop/xterm/xterm.js": ("xterm/xterm.js", "text/javascript; charset=utf-8"),
    "/sysop/xterm/xterm.css": ("xterm/xterm.css", "text/css; charset=utf-8"),
    "/sysop/xterm/addon-fit.js": ("xterm/addon-fit.js", "text/javascript; charset=utf-8"),
    "/sysop/xterm/addon-webgl.js": ("xterm/addon-webgl.js", "text/javascript; charset=utf-8"),
    "/sysop/font/vt323.woff2": ("font/vt323.woff2", "font/woff2"),
}
COOKIE = "frundak_sysop"  # plain loopback; under TLS the board names it __Host-frundak_sysop
WRONG = "The name, the password or the code is wrong."
LOGIN_ANSWERS = {429: "Too many failed logins: try again in 15 minutes.",
                 503: "The board is busy; try again in a moment."}
AVAILABILITY = ["hours", "available", "away"]
# A P-256 public key, uncompressed, base64url: the page only hands it to the browser's push manager.
VAPID_KEY = "BHz0bNHDHU-_iu4mfCUpJzyHi2Co0m6blSJKkjzVaLq8nRcP1xFjGf6CS4sRnAVS3VzC6noPCE2k1Qri3Mpl1f0"
DETACH = 0x1D
PANE_TOP, PANE_ROWS = 3, 9  # the sysop's pane of a node's screen: rows 3..11


def B64Decoded(text):
    """base64url without padding, as a push subscription's keys are, or None."""
    try:
        if "=" in text or "+" in text or "/" in text:
            return None
        return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))
    except (ValueError, binascii.Error):
        return None


class Node:
    """A node as the stand-in shows it: its entry in the list and a chat screen whose sysop pane shows
    what reached the node from the sysop's keys."""

    def __init__(self, entry):
        self.entry = dict(entry)
        self.lines = [""]
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.escape = b""

    def Keys(self, data):
        """The keys that reached the node, echoed as the chat would: text, Backspace, Enter."""
        for byte in data:
            if self.escape and byte == 0x1B:
                continue
            if self.escape:
                self.escape += bytes([byte])
                if len(self.escape) == 2 and byte != 0x5B or len(self.escape) > 2 and 0x40 <= byte <= 0x7E:
                    self.escape = b""
                continue
            if byte == 0x1B:
                self.escape = b"\x1b"
            elif byte in (0x7F, 0x08):
                if self.lines[-1]:
                    self.lines[-1] = self.lines[-1][:-1]
                elif len(self.lines) > 1:
                    self.lines.pop()
            elif byte == 0x0D:
                self.lines = (self.lines + [""])[-PANE_ROWS:]
            elif byte >= 0x20:
                self.lines[-1] += self.decoder.decode(bytes([byte]))
                if len(self.lines[-1]) >= 79:
                    self.lines = (self.lines + [""])[-PANE_ROWS:]

    def Pane(self):
        out = ""
        for i in range(PANE_ROWS):
            text = self.lines[i] if i < len(self.lines) else ""
            out += "\x1b[%d;1H\x1b[0m\x1b[2K\x1b[0;1m%s" % (PANE_TOP + i, text)
        return out + "\x1b[%d;%dH" % (PANE_TOP + len(self.lines) - 1, len(self.lines[-1]) + 1)

    def Screen(self):
        """The node's present screen as a console paints it: the split screen with its frames, colours
        (bold on the default colour, a blink that is a bright background) and the status row."""
        caller = self.entry.get("caller") or "?"
        rule = "\u2500" * 80
        out = "\x1b[r\x1b[0m\x1b[2J\x1b[H"
        out += "\x1b[1;1H\x1b[0;97;44m\x1b[2K" + (" Sysop chat, split screen: node %d" % self.entry["node"]).ljust(80)
        out += "\x1b[2;1H\x1b[0;34m" + rule[:36] + "\x1b[0;1m[Sysop]\x1b[0;34m" + rule[:37]
        out += "\x1b[12;1H\x1b[0;34m" + rule
        out += ("\x1b[13;1H\x1b[0;30;47m\x1b[2K  \x1b[0;5;97;44m[TAB]\x1b[0;30;47m change font   "
                "\x1b[0;94;47m[CTRL-C]\x1b[0;30;47m clear window   \x1b[0;94;47m[CTRL-R]\x1b[0;30;47m redraw")
        name = "[" + caller[:60] + "]"
        left = (80 - len(name)) // 2
        out += "\x1b[14;1H\x1b[0;34m" + rule[:left] + "\x1b[0;1m" + name + "\x1b[0;34m" + rule[:80 - left - len(name)]
        out += "\x1b[15;1H\x1b[0;36mHello? Is the sysop there?"
        if self.entry.get("reason"):
            out += "\x1b[16;1H\x1b[0;36m" + self.entry["reason"][:79]
        out += "\x1b[24;1H\x1b[0;34m" + rule
        out += "\x1b[25;1H\x1b[0;30;46m\x1b[2K" + " Alt-C chat, H hang up, L lock out".ljust(80)
        return out + "\x1b[1;24r" + self.Pane()


class Console:
    """The console of one page's WebSocket, at its list or attached to a node."""

    def __init__(self, standin, connection, writer, session):
        self.standin = standin
        self.connection = connection
        self.writer = writer
        self.session = session
        self.attached = 0
        self.typed = ""
        self.notice = ""
        self.escape = False
        self.closed = False

    def Flush(self):
        try:
            for data in self.connection.data_to_send():
                if data:
                    self.writer.write(data)
                elif self.writer.can_write_eof():
                    self.writer.write_eof()
        except OSError:  # the page has gone
            self.closed = True

    def Event(self, **event):
        if not self.closed:
            self.connection.send_text(json.dumps(event).encode())
            self.Flush()

    def Screen(self, text):
        if not self.closed:
            self.connection.send_binary(text.encode("utf-8"))
            self.Flush()

    def Start(self):
        self.Event(**self.standin.NodesEvent())
        self.Event(type="list")
        self.Screen(self.standin.ListScreen(self.typed, self.notice))

    def ReadOnly(self):
        return self.standin.readOnly.get(self.attached, False)

    def Attach(self, node):
        self.typed = ""
        if node not in self.standin.nodes:
            self.notice = "Node %d is not running." % node
            self.Screen(self.standin.ListScreen(self.typed, self.notice))
            return
        self.attached = node
        self.notice = ""
        self.standin.Record(kind="attach", node=node)
        self.Event(type="attached", node=node, readOnly=self.ReadOnly())
        self.Screen(self.standin.nodes[node].Screen())

    def Detach(self):
        self.standin.Record(kind="detach", node=self.attached)
        self.attached = 0
        self.Event(type="list")
        self.Screen(self.standin.ListScreen(self.typed, self.notice))

    def Input(self, data):
        self.standin.Record(kind="sent", at=self.attached or "list", bytes=list(data))
        keys = bytearray()
        for byte in data:
            if self.attached:
                if byte == DETACH:
                    self.ToNode(keys)
                    self.Detach()
                else:
                    keys.append(byte)
                continue
            self.ListKey(byte)
            if self.closed:
                return
        self.ToNode(keys)

    def ToNode(self, keys):
        if not keys or not self.attached:
            return
        if self.ReadOnly():
            self.standin.Record(kind="dropped", node=self.attached, bytes=list(keys))
        else:
            self.standin.Record(kind="keys", node=self.attached, bytes=list(keys))
            self.standin.ToNode(self.attached, bytes(keys))
        keys.clear()

    def ListKey(self, byte):
        """A key at the list, as the console takes it (an ESC and the byte after it are one key: Alt)."""
        if self.escape:
            self.escape = False
            return
        if byte == 0x1B:
            self.escape = True
            self.typed = ""
        elif 0x30 <= byte <= 0x39:
            if len(self.typed) < 4:
                self.typed += chr(byte)
            number = int(self.typed)
            if number in self.standin.nodes and not any(
                    len(str(n)) > len(self.typed) and str(n).startswith(self.typed) for n in self.standin.nodes):
                return self.Attach(number)
        elif byte == 0x0D and self.typed:
            return self.Attach(int(self.typed))
        elif byte in (0x7F, 0x08) and self.typed:
            self.typed = self.typed[:-1]
        elif byte in (ord("q"), ord("Q"), 0x03):
            self.standin.Record(kind="quit")
            self.Close("The console has quit.")
            return
        elif byte in (ord("h"), ord("H")):
            self.standin.TurnAvailability()
            return
        else:
            return
        self.Screen(self.standin.ListScreen(self.typed, self.notice))

    def Close(self, reason=None):
        if self.closed:
            return
        if reason is not None:
            self.Event(type="bye", reason=reason)
        self.closed = True
        self.connection.send_close(1000, "")
        self.Flush()

    def Drop(self):
        self.closed = True
        self.writer.transport.abort()


class Standin:
    def __init__(self, page, board):
        self.page = page
        self.board = board
        self.accounts = {"sysop": {"password": "sysop-page", "code": ""}}
        self.secure = True
        self.why = ""
        self.vapidKey = VAPID_KEY
        self.follow = True
        self.loginStatus = None
        self.origin = ""
        self.sessions = {}
        self.nodes = {}
        self.pages = []
        self.availability = 0
        self.hours = ""
        self.readOnly = {}
        self.consoles = set()
        self.devices = []
        self.nextDevice = 1
        self.events = []

    def Record(self, **event):
        event["at_ms"] = int(time.monotonic() * 1000)
        self.events.append(event)

    # ---- the consoles ----

    def NodesEvent(self):
        return {"type": "nodes", "nodes": [node.entry for _, node in sorted(self.nodes.items())],
                "pages": self.pages, "availability": AVAILABILITY[self.availability], "hours": self.hours}

    def ListScreen(self, typed, notice):
        """The console's list, as it paints it."""
        out = "\x1b[r\x1b[0m\x1b[2J\x1b[H\x1b[0;97;44m\x1b[2K Frundak sysop console: the nodes"
        out += "\x1b[2;1H\x1b[0;37m " + ("%s  sysop: %s" % (self.board, AVAILABILITY[self.availability]))[:78]
        out += "\x1b[3;1H\x1b[0;97m Node  Caller               Address                State             Online"
        row = 4
        for number, node in sorted(self.nodes.items()):
            entry = node.entry
            colours = "\x1b[0;93;41m" if entry.get("paging") else "\x1b[0;37m"
            line = " %4d  %-20.20s %-22.22s %-17.17s %d:%02d" % (
                number, entry.get("caller", ""), entry.get("address", ""), entry.get("state", ""),
                entry.get("online", 0) // 60, entry.get("online", 0) % 60)
            out += "\x1b[%d;1H%s\x1b[2K%s" % (row, colours, line)
            row += 1
        if not self.nodes:
            out += "\x1b[4;1H\x1b[0;37m No node is running."
        out += "\x1b[23;1H\x1b[0;37m Type a node's number to attach.  Ctrl-] comes back here.  H: hours.  Q quits."
        out += "\x1b[25;1H\x1b[0;30;47m\x1b[2K " + (notice or ("Attach to node: " + typed))
        return out + "\x1b[0m"

    def Broadcast(self, **event):
        for console in list(self.consoles):
            console.Event(**event)

    def NodesChanged(self):
        self.Broadcast(**self.NodesEvent())
        for console in list(self.consoles):
            if not console.attached:
                console.Screen(self.ListScreen(console.typed, console.notice))

    def TurnAvailability(self):
        self.availability = (self.availability + 1) % 3
        self.Record(kind="availability", availability=AVAILABILITY[self.availability])
        self.NodesChanged()

    def ToNode(self, number, data):
        node = self.nodes[number]
        node.Keys(data)
        for console in list(self.consoles):
            if console.attached == number:
                console.Screen(node.Pane())

    def SetNodes(self, body):
        self.nodes = {}
        for entry in body.get("nodes", []):
            self.nodes[entry["node"]] = Node(entry)
        self.pages = body.get("pages", [])
        if body.get("availability") in AVAILABILITY:
            self.availability = AVAILABILITY.index(body["availability"])
        self.hours = body.get("hours", "")
        for console in list(self.consoles):
            if console.attached and console.attached not in self.nodes:
                console.attached = 0
                console.Event(type="list")
        self.NodesChanged()

    def Page(self, body, paging):
        node = self.nodes[body["node"]]
        node.entry["paging"] = paging
        node.entry["state"] = "paging" if paging else "chat"
        if paging:
            node.entry["reason"] = body.get("reason", "")
            self.pages.insert(0, {"node": body["node"], "caller": node.entry.get("caller", ""),
                                  "when": int(time.time()), "how": "ringing"})
        self.NodesChanged()
        if paging:
            self.Broadcast(type="page", node=body["node"], caller=node.entry.get("caller", ""),
                           reason=node.entry["reason"])
            for console in list(self.consoles):
                if self.follow and not console.attached:
                    console.Attach(body["node"])
        else:
            self.Broadcast(type="pageEnded", node=body["node"])

    def SetReadOnly(self, body):
        self.readOnly[body["node"]] = bool(body["readOnly"])
        for console in list(self.consoles):
            if console.attached == body["node"]:
                console.Event(type="attached", node=body["node"], readOnly=bool(body["readOnly"]))

    def Bye(self, body):
        for console in list(self.consoles):
            console.Close(body.get("reason", "The board has closed the console."))
        if body.get("endSessions"):
            self.sessions.clear()

    # ---- HTTP ----

    def Session(self, headers):
        for part in headers.get("cookie", "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == COOKIE and value in self.sessions:
                return self.sessions[value]
        return None

    def File(self, path):
        name, kind = FILES[path]
        with open(os.path.join(self.page, name), "rb") as file:
            return 200, [("Content-Type", kind)], file.read()

    def Json(self, status, value, headers=()):
        return status, [("Content-Type", "application/json")] + list(headers), json.dumps(value).encode()

    def Answer(self, method, path, headers, body):
        """An HTTP request's answer: (status, headers, body)."""
        if path in FILES:
            if method != "GET":
                return self.Json(405, {"error": "GET only."})
            return self.File(path)
        if not path.startswith("/sysop/api/"):
            return 404, [("Content-Type", "text/plain; charset=utf-8")], b"Not found\n"
        session = self.Session(headers)
        fields = {}
        if method == "POST":
            if headers.get("origin") != self.origin:
                return self.Json(403, {"error": "This request is not from the board's own page."})
            if headers.get("content-type", "").split(";")[0].strip() != "application/x-www-form-urlencoded":
                return self.Json(400, {"error": "Expected a form."})
            fields = dict(urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True))
        elif method != "GET":
            return self.Json(405, {"error": "GET or POST only."})
        route = (method, path)
        if route == ("GET", "/sysop/api/state"):
            return self.Json(200, {"board": self.board, "accounts": bool(self.accounts), "secure": self.secure,
                                   "why": self.why, "sysop": session["sysop"] if session else None,
                                   "vapidKey": self.vapidKey if session else None})
        if route == ("POST", "/sysop/api/login"):
            return self.LogIn(fields)
        if session is None:
            return self.Json(401, {"error": "Log in first."})
        if route == ("POST", "/sysop/api/logout"):
            return self.LogOut(session, headers, fields)
        if route == ("GET", "/sysop/api/push"):
            return self.Json(200, {"devices": [
                {"id": d["id"], "device": d["device"], "created": d["created"], "messages": d["messages"]}
                for d in self.devices if d["sysop"] == session["sysop"]]})
        if route == ("POST", "/sysop/api/push/subscribe"):
            return self.Subscribe(session, fields)
        if route == ("POST", "/sysop/api/push/remove"):
            return self.Remove(session, fields)
        return self.Json(404, {"error": "No such request."})

    def LogIn(self, fields):
        name = fields.get("name", "")
        if not self.accounts or not self.secure:
            return self.Json(403, {"error": self.why or "No sysop account exists."})
        if self.loginStatus in LOGIN_ANSWERS:
            self.Record(kind="login", name=name, ok=False, status=self.loginStatus)
            return self.Json(self.loginStatus, {"error": LOGIN_ANSWERS[self.loginStatus]})
        account = self.accounts.get(name.lower())
        ok = (account is not None and secrets.compare_digest(account["password"], fields.get("password", "")) and
              (not account.get("code") or account["code"] == fields.get("code", "")))
        self.Record(kind="login", name=name, ok=ok)
        if not ok:
            return self.Json(401, {"error": WRONG})
        token = secrets.token_urlsafe(32)
        self.sessions[token] = {"sysop": name.lower(), "token": token}
        cookie = "%s=%s; HttpOnly; SameSite=Strict; Path=/" % (COOKIE, token)
        return self.Json(200, {"sysop": name.lower()}, [("Set-Cookie", cookie)])

    def LogOut(self, session, headers, fields):
        keep = fields.get("keepPush", "yes")
        endpoint = fields.get("endpoint", "")
        self.Record(kind="logout", keepPush=keep, endpoint=endpoint)
        if keep == "no" and endpoint:
            self.devices = [d for d in self.devices if not (d["sysop"] == session["sysop"] and d["endpoint"] == endpoint)]
        self.sessions.pop(session["token"], None)
        for console in list(self.consoles):
            if console.session is session:
                console.Close("Logged out.")
        cookie = "%s=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0" % COOKIE
        return self.Json(200, {}, [("Set-Cookie", cookie)])

    def Subscribe(self, session, fields):
        endpoint = fields.get("endpoint", "")
        p256dh = B64Decoded(fields.get("p256dh", ""))
        auth = B64Decoded(fields.get("auth", ""))
        if not endpoint.startswith("https://") or len(endpoint) > 1024:
            return self.Json(400, {"error": "The endpoint is no https address."})
        if p256dh is None or len(p256dh) != 65 or p256dh[0] != 4 or auth is None or len(auth) != 16:
            return self.Json(400, {"error": "The subscription's keys are not base64url keys of P-256 and 16 bytes."})
        if fields.get("messages") not in ("yes", "no"):
            return self.Json(400, {"error": "messages: yes or no."})
        self.devices = [d for d in self.devices if d["endpoint"] != endpoint]
        device = {"id": self.nextDevice, "sysop": session["sysop"], "endpoint": endpoint,
                  "device": fields.get("device", "")[:64], "created": int(time.time()),
                  "messages": fields["messages"] == "yes"}
        self.nextDevice += 1
        self.devices.append(device)
        self.Record(kind="subscribe", endpoint=endpoint, device=device["device"], messages=device["messages"])
        return self.Json(200, {"id": device["id"]})

    def Remove(self, session, fields):
        try:
            wanted = int(fields.get("id", ""))
        except ValueError:
            wanted = 0
        mine = [d for d in self.devices if d["id"] == wanted and d["sysop"] == session["sysop"]]
        if not mine:
            return self.Json(404, {"error": "No such device."})
        self.devices.remove(mine[0])
        self.Record(kind="remove", id=wanted)
        return self.Json(200, {})

    async def Serve(self, reader, writer):
        try:
            while True:
                head = await reader.readuntil(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                method, target, _ = lines[0].split(" ", 2)
                headers = {}
                for line in lines[1:]:
                    if ":" in line:
                        name, value = line.split(":", 1)
                        headers[name.strip().lower()] = value.strip()
                path = urllib.parse.urlsplit(target).path
                if path == "/sysop/ws":
                    self.Record(kind="http", method=method, path=path, status=101)
                    return await self.ServeConsole(head, headers, reader, writer)
                body = await reader.readexactly(int(headers.get("content-length", "0") or 0))
                status, answer_headers, answer = self.Answer(method, path, headers, body)
                self.Record(kind="http", method=method, path=path, status=status)
                if path.startswith("/sysop"):
                    answer_headers += SYSOP_HEADERS
                out = "HTTP/1.1 %d %s\r\n" % (status, http.HTTPStatus(status).phrase)
                out += "".join("%s: %s\r\n" % item for item in answer_headers)
                out += "Content-Length: %d\r\n\r\n" % len(answer)
                writer.write(out.encode("latin-1") + answer)
                await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, OSError, ValueError):
            pass
        finally:
            writer.close()

    async def ServeConsole(self, head, headers, reader, writer):
        connection = ServerConnection(subprotocols=["frundak-sysop"], max_size=64 * 1024)
        connection.receive_data(head)
        request = connection.events_received()[0]
        session = self.Session(headers)
        why = None
        if session is None:
            why = "no session"
        elif headers.get("origin") != self.origin:
            why = "origin " + headers.get("origin", "(none)")
        response = connection.reject(http.HTTPStatus.FORBIDDEN, "Forbidden\n") if why else connection.accept(request)
        if not why and response.status_code == 101 and response.headers.get("Sec-WebSocket-Protocol") != "frundak-sysop":
            why = "no subprotocol frundak-sysop"
            response = connection.reject(http.HTTPStatus.BAD_REQUEST, "The subprotocol is frundak-sysop\n")
        connection.send_response(response)
        console = Console(self, connection, writer, session)
        console.Flush()
        if why:
            self.Record(kind="ws-refused", why=why)
            writer.close()
            return
        self.consoles.add(console)
        self.Record(kind="ws-open", sysop=session["sysop"])
        console.Start()
        message = b""
        kind = OP_BINARY
        try:
            while not console.closed:
                data = await reader.read(65536)
                if not data:
                    connection.receive_eof()
                    break
                connection.receive_data(data)
                for frame in connection.events_received():
                    if frame.opcode not in (OP_TEXT, OP_BINARY, OP_CONT):
                        continue
                    kind = kind if frame.opcode == OP_CONT else frame.opcode
                    message += frame.data
                    if not frame.fin:
                        continue
                    if kind == OP_TEXT:
                        self.Record(kind="text-frame")  # the page sends binary messages only
                    else:
                        console.Input(message)
                    message = b""
                console.Flush()
                await writer.drain()
        except (OSError, asyncio.IncompleteReadError):
            pass
        finally:
            self.consoles.discard(console)
            self.Record(kind="ws-closed")
            writer.close()

    # ---- control ----

    def Control(self, method, path, query, body):
        if (method, path) == ("GET", "/events"):
            start = int(query.get("from", "0"))
            return {"events": self.events[start:], "next": len(self.events)}
        if (method, path) == ("GET", "/devices"):
            return {"devices": self.devices}
        actions = {
            "/settings": self.Settings, "/nodes": self.SetNodes, "/page": lambda b: self.Page(b, True),
            "/pageEnded": lambda b: self.Page(b, False), "/readOnly": self.SetReadOnly,
            "/bell": lambda b: self.Broadcast(type="bell"), "/bye": self.Bye,
            "/drop": lambda b: [console.Drop() for console in list(self.consoles)],
        }
        if method != "POST" or path not in actions:
            raise KeyError(path)
        actions[path](body)
        return {}

    def Settings(self, body):
        for key in ("board", "secure", "why", "vapidKey", "follow", "loginStatus"):
            if key in body:
                setattr(self, key, body[key])
        if "accounts" in body:
            self.accounts = {name.lower(): value for name, value in body["accounts"].items()}

    async def ServeControl(self, reader, writer):
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            method, target, _ = lines[0].split(" ", 2)
            length = 0
            for line in lines[1:]:
                if line.lower().startswith("content-length:"):
                    length = int(line.split(":", 1)[1])
            raw = await reader.readexactly(length)
            split = urllib.parse.urlsplit(target)
            try:
                answer = self.Control(method, split.path, dict(urllib.parse.parse_qsl(split.query)),
                                      json.loads(raw) if raw else {})
                status = 200
            except (KeyError, ValueError, TypeError) as failure:
                answer, status = {"error": repr(failure)}, 400
            data = json.dumps(answer).encode()
            writer.write(b"HTTP/1.1 %d OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                         b"Connection: close\r\n\r\n" % (status, len(data)) + data)
            await writer.drain()
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        finally:
            writer.close()


DEMO = {
    "nodes": [
        {"node": 1, "caller": "Ann Example", "address": "192.0.2.10", "way": "telnet", "state": "chat",
         "online": 754, "reason": "", "paging": False},
        {"node": 2, "caller": "Bob", "address": "198.51.100.7", "way": "web", "state": "menu",
         "online": 95, "reason": "", "paging": False},
        {"node": 3, "caller": "Carol", "address": "203.0.113.5", "way": "ssh", "state": "paging",
         "online": 302, "reason": "My upload stopped half way", "paging": True},
    ],
    "pages": [
        {"node": 3, "caller": "Carol", "when": 0, "how": "ringing"},
        {"node": 1, "caller": "Ann Example", "when": -1500, "how": "answered"},
        {"node": 2, "caller": "Dave", "when": -7300, "how": "message left"},
    ],
    "availability": "hours",
    "hours": "18:00-23:00 today",
}


async def Main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the gathered sysop page (build/web/page/sysop)")
    parser.add_argument("--port", type=int, default=0, help="the page's port on 127.0.0.1 (default: a free one)")
    parser.add_argument("--control-port", type=int, default=0, help="the control port (default: a free one)")
    parser.add_argument("--board", default="Frundak Test Board", help="the board's name")
    parser.add_argument("--demo", action="store_true", help="three nodes, one paging, and the last pages")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.page, "sysop.html")):
        parser.error("%s holds no sysop.html (build the web page first)" % options.page)
    standin = Standin(options.page, options.board)
    server = await asyncio.start_server(standin.Serve, "127.0.0.1", options.port)
    control = await asyncio.start_server(standin.ServeControl, "127.0.0.1", options.control_port)
    port = server.sockets[0].getsockname()[1]
    standin.origin = "http://127.0.0.1:%d" % port
    if options.demo:
        now = int(time.time())
        demo = json.loads(json.dumps(DEMO))
        for page in demo["pages"]:
            page["when"] += now
        standin.SetNodes(demo)
    print(json.dumps({"url": standin.origin + "/sysop",
                      "control": "http://127.0.0.1:%d" % control.sockets[0].getsockname()[1]}), flush=True)
    async with server, control:
        await asyncio.gather(server.serve_forever(), control.serve_forever())


if __name__ == "__main__":
    try:
        asyncio.run(Main())
    except KeyboardInterrupt:
        pass
