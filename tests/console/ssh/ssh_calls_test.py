#!/usr/bin/env python3
"""SSH callers, scripted on paramiko and OpenSSH's client against the real board: the host keys, every
way in, each refused request, the limits on callers who never log in or ask too much, the busy notice,
the legacy algorithms, the handshake's acknowledgements and a caller who reads nothing. Each case starts
a board of its own on free ports in a fresh data folder.

Usage: ssh_calls_test.py HOST_PROGRAM PLUGIN CONFIG_FOLDER [unittest arguments]
Exits 77 (skipped) when paramiko or ssh is missing."""

import fcntl
import logging
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import queue
import tempfile
import termios
import threading
import time
import unittest

try:
    import paramiko
except ImportError:
    print("skipped: paramiko is not installed (Debian: python3-paramiko)")
    sys.exit(77)
if shutil.which("ssh") is None:
    print("skipped: OpenSSH's client is not installed (Debian: openssh-client)")
    sys.exit(77)

HOST, PLUGIN, CONFIG = sys.argv[1:4]
NAME_PROMPT = b"What is your name?"
BUSY = b"Every node is busy just now."
PATIENCE = 15  # seconds for anything that should come at once, on a loaded machine
LEGACY = ["-o", "KexAlgorithms=diffie-hellman-group14-sha1", "-o", "HostKeyAlgorithms=ssh-rsa",
          "-o", "Ciphers=aes128-cbc", "-o", "MACs=hmac-sha1"]
KERBEROS_OID = b"\x06\x09\x2a\x86\x48\x86\xf7\x12\x01\x02\x02"


def eventually(condition, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
    return True


class Board:
    """frundak-host as a headless board with SSH on a free port."""

    def __init__(self, *extra, data=None, config=CONFIG):
        self.data = data or tempfile.mkdtemp(prefix="frundak-ssh-")
        self.started_at = len(self.log())  # a data folder used before holds an earlier board's log
        self.output = open(os.path.join(self.data, "board.out"), "wb")
        self.process = subprocess.Popen(
            [HOST, "--config", config, "--data", self.data, "--plugin", PLUGIN, "--spin-ns", "0",
             "--listen", "127.0.0.1:0", "--ssh", "127.0.0.1:0", *extra],
            stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT)
        self.ssh_port = 0
        started = eventually(lambda: self._read_port() or self.process.poll() is not None)
        if not started or self.ssh_port == 0:
            raise AssertionError("the board did not start: " + self.text_output() + self.log())

    def _read_port(self):
        match = re.search(r"SSH on 127\.0\.0\.1:(\d+)", self.log()[self.started_at:])
        if match:
            self.ssh_port = int(match.group(1))
        return self.ssh_port != 0

    def log(self):
        try:
            with open(os.path.join(self.data, "frundak-host.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def node_lines(self, pid):
        """The host log's lines of the node that took the call with this pid."""
        log = self.log()
        match = re.search(r"Node (\d+): SSH call from \S+ \(pid %d\)" % pid, log)
        if not match:
            return []
        node = "node %s: " % match.group(1)
        start = log.index(match.group(0))
        return [line.split(node, 1)[1] for line in log[start:].splitlines() if node in line]

    def last_node_pid(self):
        pids = re.findall(r"SSH call from \S+ \(pid (\d+)\)", self.log())
        return int(pids[-1]) if pids else 0

    def text_output(self):
        with open(os.path.join(self.data, "board.out"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(PATIENCE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()


def client(port, **auth):
    ssh = paramiko.SSHClient()
    ssh.set_missing_host_key_policy(paramiko.AutoAddPolicy())
    auth.setdefault("password", "any")  # paramiko's client never tries "none" by itself
    ssh.connect("127.0.0.1", port, username=auth.pop("username", "caller"), look_for_keys=False,
                allow_agent=False, timeout=PATIENCE, banner_timeout=PATIENCE, auth_timeout=PATIENCE, **auth)
    return ssh


def read_until(channel, text, patience=PATIENCE):
    received = b""
    deadline = time.monotonic() + patience
    channel.settimeout(0.2)
    while text not in received and time.monotonic() < deadline:
        try:
            data = channel.recv(4096)
        except socket.timeout:
            continue
        if not data:
            break
        received += data
    return received


def closed_by_peer(sock, patience):
    """Whether the board closes the connection within the patience (what it sent is read out)."""
    sock.settimeout(patience)
    try:
        while sock.recv(4096):
            pass
        return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def send(transport, *fields):
    """A message of the caller's own making: a byte, then strings, booleans (True, False) and ints."""
    message = paramiko.Message()
    message.add_byte(fields[0])
    for field in fields[1:]:
        if isinstance(field, bool):
            message.add_boolean(field)
        elif isinstance(field, int):
            message.add_int(field)
        else:
            message.add_string(field)
    transport._send_user_message(message)


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))


class StallingSocket:
    """A socket for paramiko whose reading can be stopped (the client then takes nothing the board
    sends, as a caller who stops reading), and which notes when the board took nothing of what it sent
    for paramiko's 0.1 s (a send that timed out)."""

    def __init__(self, sock):
        self.sock = sock
        self.reading = threading.Event()
        self.reading.set()
        self.refused = threading.Event()

    def recv(self, size):
        if not self.reading.wait(self.sock.gettimeout() or 0.1):
            raise socket.timeout()
        return self.sock.recv(size)

    def send(self, data):
        try:
            return self.sock.send(data)
        except socket.timeout:
            self.refused.set()
            raise

    def __getattr__(self, name):
        return getattr(self.sock, name)


class SshCase(unittest.TestCase):
    board_options = ("--nodes", "4")

    def setUp(self):
        self.board = Board(*self.board_options)
        self.addCleanup(shutil.rmtree, self.board.data, True)
        self.addCleanup(self.board.stop)

    def shell(self, **auth):
        ssh = client(self.board.ssh_port, **auth)
        self.addCleanup(ssh.close)
        channel = ssh.get_transport().open_session()
        channel.get_pty(term="ansi", width=80, height=25)
        channel.invoke_shell()
        return ssh, channel


class HostKeys(SshCase):
    def test_are_made_private_logged_with_their_fingerprints_and_never_replaced(self):
        files = [os.path.join(self.board.data, name) for name in ("ssh_host_ed25519_key", "ssh_host_rsa_key")]
        for path in files:
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600, path)
        log = self.board.log()
        self.assertRegex(log, r"SSH host key ED25519 SHA256:\S+")
        self.assertRegex(log, r"SSH host key RSA SHA256:\S+")
        transport = paramiko.Transport(("127.0.0.1", self.board.ssh_port))
        transport.start_client(timeout=PATIENCE)
        offered = transport.get_remote_server_key()
        transport.close()
        import base64, hashlib
        fingerprint = "SHA256:" + base64.b64encode(hashlib.sha256(offered.asbytes()).digest()).decode().rstrip("=")
        self.assertIn(fingerprint, log)

        before = [open(path, "rb").read() for path in files]
        self.board.stop()
        again = Board(data=self.board.data)
        self.addCleanup(again.stop)
        self.assertEqual([open(path, "rb").read() for path in files], before)
        self.assertNotIn("Made the SSH host key", again.log()[len(log):])

    def test_a_key_others_can_read_is_made_private_again_and_logged(self):
        path = os.path.join(self.board.data, "ssh_host_rsa_key")
        before = open(path, "rb").read()
        self.board.stop()
        os.chmod(path, 0o644)
        again = Board(data=self.board.data)
        self.addCleanup(again.stop)
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
        self.assertIn("The SSH host key %s was readable by others (mode 0644): made it 0600" % path, again.log())
        self.assertEqual(open(path, "rb").read(), before)

    def test_a_key_the_board_cannot_read_stops_it_with_the_file_named(self):
        data = tempfile.mkdtemp(prefix="frundak-ssh-")
        self.addCleanup(shutil.rmtree, data, True)
        with open(os.path.join(data, "ssh_host_rsa_key"), "w") as f:
            f.write("not a key\n")
        result = subprocess.run([HOST, "--config", CONFIG, "--data", data, "--plugin", PLUGIN, "--listen",
                                 "127.0.0.1:0", "--ssh", "127.0.0.1:0"], stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=PATIENCE)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("ssh_host_rsa_key", result.stderr)
        self.assertIn("no private key", result.stderr)
        self.assertEqual(open(os.path.join(data, "ssh_host_rsa_key")).read(), "not a key\n")


class WaysIn(SshCase):
    def test_every_way_in_reaches_the_name_prompt(self):
        key = paramiko.Ed25519Key.from_private_key_file(os.path.join(self.board.data, "ssh_host_ed25519_key"))
        ways = {
            "no authentication": lambda t: t.auth_none("ann"),
            "a password": lambda t: t.auth_password("ann", "Secret-Word-42"),
            "keyboard-interactive": lambda t: t.auth_interactive("ann", lambda *prompts: []),
            "a public key": lambda t: t.auth_publickey("ann", key),
        }
        for how, authenticate in ways.items():
            with self.subTest(how):
                transport = paramiko.Transport(("127.0.0.1", self.board.ssh_port))
                self.addCleanup(transport.close)
                transport.start_client(timeout=PATIENCE)
                authenticate(transport)
                self.assertTrue(transport.is_authenticated())
                channel = transport.open_session()
                channel.get_pty(term="ansi")
                channel.invoke_shell()
                self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
                transport.close()
                self.assertTrue(eventually(lambda: f"SSH caller in ({how}" in self.board.log()), self.board.log())
        self.assertNotIn("Secret-Word-42", self.board.log())


class OfferedName(SshCase):
    def test_offers_a_valid_user_name_for_enter_and_lets_the_caller_type_another(self):
        cases = [  # (user name, what the prompt offers, what is typed, the name the menu greets)
            ("ann", b"(Enter for ann)", b"\r", b"Hello, ann."),
            ("ann", b"(Enter for ann)", b"   \r", b"Hello, ann."),
            ("ann", b"(Enter for ann)", b"Bob\r", b"Hello, Bob."),
            ("x" * 36, None, b"Bob\r", b"Hello, Bob."),
            ("caf\u00e9", None, b"Bob\r", b"Hello, Bob."),
            ("   ", None, b"\r", b"A name of 1 to 35 letters, please."),
        ]
        for user, offer, typed, answer in cases:
            with self.subTest(user=user, typed=typed):
                ssh, channel = self.shell(username=user)
                prompt = read_until(channel, NAME_PROMPT)
                prompt += read_until(channel, b"\x1b[", patience=0.5)  # the colour that follows
                self.assertIn(NAME_PROMPT, prompt)
                if offer is None:
                    self.assertNotIn(b"(Enter for", prompt)
                else:
                    self.assertIn(offer, prompt)
                channel.send(typed)
                self.assertIn(answer, read_until(channel, answer))
                ssh.close()


class Refusals(SshCase):
    def test_refuses_every_request_on_the_session_channel_but_a_pty_and_a_shell(self):
        refused = {
            "exec": lambda channel: channel.exec_command("ls"),
            "the subsystem sftp": lambda channel: channel.invoke_subsystem("sftp"),
            "X11": lambda channel: channel.request_x11(),
        }
        for what, request in refused.items():
            with self.subTest(what):
                ssh = client(self.board.ssh_port)
                channel = ssh.get_transport().open_session()
                # paramiko closes a channel whose request was refused; the node then ends the call, and
                # paramiko may see the connection's end first.
                with self.assertRaises((paramiko.SSHException, EOFError)):
                    request(channel)
                ssh.close()
        log = self.board.log()
        self.assertIn("SSH: refused exec", log)
        self.assertIn("SSH: refused the subsystem sftp", log)
        self.assertIn("SSH: refused the channel request x11-req", log)
        self.assertNotIn("crash", log)

    def test_refuses_a_second_channel_and_forwarding_while_the_call_goes_on(self):
        ssh, channel = self.shell()
        transport = ssh.get_transport()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
        refused = {
            "a second session": lambda: transport.open_session(),
            "port forwarding": lambda: transport.request_port_forward("127.0.0.1", 0),
            "a direct TCP channel": lambda: transport.open_channel("direct-tcpip", ("127.0.0.1", 22),
                                                                   ("127.0.0.1", 5000)),
        }
        for what, request in refused.items():
            with self.subTest(what):
                with self.assertRaises(paramiko.SSHException):
                    request()
        channel.send(b"Ann\r")
        self.assertIn(b"Hello, Ann.", read_until(channel, b"Hello, Ann."))

    def test_lets_a_caller_go_after_three_refused_authentications(self):
        # gssapi-with-mic is not offered: refused before libssh's GSSAPI code runs (which leaked), and
        # counted like any other way in the board does not offer.
        methods = {"hostbased": [], "gssapi-with-mic": [1, KERBEROS_OID]}
        for method, fields in methods.items():
            with self.subTest(method):
                sock = socket.create_connection(("127.0.0.1", self.board.ssh_port), timeout=PATIENCE)
                transport = paramiko.Transport(sock)
                self.addCleanup(transport.close)
                transport.start_client(timeout=PATIENCE)
                pid = self.board.last_node_pid()
                request = paramiko.Message()
                request.add_byte(paramiko.common.cMSG_SERVICE_REQUEST)
                request.add_string("ssh-userauth")
                transport._send_message(request)
                for _ in range(3):
                    attempt = paramiko.Message()
                    attempt.add_byte(paramiko.common.cMSG_USERAUTH_REQUEST)
                    for field in ["mallory", "ssh-connection", method, *fields]:
                        attempt.add_int(field) if isinstance(field, int) else attempt.add_string(field)
                    transport._send_message(attempt)
                self.assertTrue(eventually(lambda: not transport.is_active()))
                lines = lambda: "\n".join(self.board.node_lines(pid))
                self.assertTrue(eventually(lambda: "refused 3 times and let go" in lines()), lines())
                self.assertIn("SSH: refused the authentication method " + method, lines())
                # The node ends as a call does (a sanitizer's leak report would fail it).
                self.assertTrue(eventually(lambda: re.search(r"Node \d+ ended: .*, lost line\n",
                                                             self.board.log()[self.board.log().index(
                                                                 "(pid %d)" % pid):])), self.board.log())

    def test_answers_a_public_key_with_a_bad_signature_at_once(self):
        key = paramiko.Ed25519Key.from_private_key_file(os.path.join(self.board.data, "ssh_host_ed25519_key"))
        signs = key.sign_ssh_data

        def badly(data, algorithm=None):
            signature = bytearray(signs(data, algorithm).asbytes())
            signature[-1] ^= 0xFF
            return paramiko.Message(bytes(signature))

        key.sign_ssh_data = badly
        transport = paramiko.Transport(("127.0.0.1", self.board.ssh_port))
        self.addCleanup(transport.close)
        transport.start_client(timeout=PATIENCE)
        pid = self.board.last_node_pid()
        transport.auth_timeout = PATIENCE  # below the board's login limit: a request left unanswered shows
        with self.assertRaises(paramiko.SSHException) as raised:
            transport.auth_publickey("mallory", key)
        self.assertNotIn("timeout", str(raised.exception).lower())
        self.assertFalse(transport.is_authenticated())
        lines = lambda: "\n".join(self.board.node_lines(pid))
        self.assertTrue(eventually(lambda: "SSH: refused a public key with a bad signature" in lines()), lines())
        self.assertNotIn("SSH caller in", lines())

    def test_a_flood_of_refused_requests_after_the_login_ends_the_call_in_a_few_lines(self):
        floods = {
            "exec": lambda transport, channel: send(transport, paramiko.common.cMSG_CHANNEL_REQUEST,
                                                    channel.remote_chanid, "exec", False, "ls"),
            "a second session channel": lambda transport, channel: send(
                transport, paramiko.common.cMSG_CHANNEL_OPEN, "session", 1000 + channel.chanid, 65536, 32768),
        }
        paramiko_log = logging.getLogger("paramiko.transport")  # a line for each refused channel
        self.addCleanup(paramiko_log.setLevel, paramiko_log.level)
        paramiko_log.setLevel(logging.CRITICAL)
        for what, request in floods.items():
            with self.subTest(what):
                ssh, channel = self.shell()
                self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
                transport = ssh.get_transport()
                pid = self.board.last_node_pid()
                for _ in range(500):
                    if not transport.is_active():
                        break
                    try:
                        request(transport, channel)
                    except (EOFError, OSError, paramiko.SSHException):
                        break
                self.assertTrue(eventually(lambda: not transport.is_active()))
                lines = lambda: self.board.node_lines(pid)
                self.assertTrue(eventually(lambda: "Carrier lost" in lines() or
                                           "The caller's line failed" in lines()), lines())
                self.assertIn("The SSH caller was refused 10 requests after the login and let go", lines())
                refusals = [line for line in lines() if line.startswith("SSH: refused")]
                self.assertEqual(refusals, ["SSH: refused " + what,
                                            "SSH: refused 9 more requests within %s s: %s 9" % (
                                                re.search(r"within (\S+) s", refusals[-1]).group(1), what)])
                ssh.close()

    def test_names_a_request_of_a_kind_it_does_not_know(self):
        ssh, channel = self.shell()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
        transport = ssh.get_transport()
        pid = self.board.last_node_pid()
        probes = ["simple@putty.projects.tartarus.org"] + ["winadj@putty.projects.tartarus.org"] * 30
        for name in probes + ["frobnicate@example.com"]:  # no reply asked: paramiko closes a refused channel
            send(transport, paramiko.common.cMSG_CHANNEL_REQUEST, channel.remote_chanid, name, False)
        send(transport, paramiko.common.cMSG_GLOBAL_REQUEST, "twiddle@example.com", False)
        # The probes are not counted: the call goes on.
        channel.send(b"Ann\r")
        self.assertIn(b"Hello, Ann.", read_until(channel, b"Hello, Ann."))
        ssh.close()
        lines = lambda: self.board.node_lines(pid)
        self.assertTrue(eventually(lambda: "Carrier lost" in lines()), lines())
        for probe in probes[:2]:
            self.assertEqual(lines().count("SSH: refused the channel request %s (a client's probe: answered, "
                                           "not counted)" % probe), 1, lines())
        self.assertIn("SSH: refused the channel request frobnicate@example.com", lines())
        # The second of the burst, in the line the burst ends with.
        self.assertTrue(any(re.fullmatch(r"SSH: refused 1 more request within \S+ s: the global request "
                                         r"twiddle@example\.com 1", line) for line in lines()), lines())


class Limits(SshCase):
    board_options = ("--nodes", "8")

    def test_closes_a_fifth_call_from_one_address_while_four_have_not_logged_in(self):
        waiting = [socket.create_connection(("127.0.0.1", self.board.ssh_port)) for _ in range(4)]
        for sock in waiting:
            self.addCleanup(sock.close)
        self.assertTrue(eventually(lambda: self.board.log().count("SSH call from") == 4), self.board.log())
        fifth = socket.create_connection(("127.0.0.1", self.board.ssh_port))
        self.addCleanup(fifth.close)
        self.assertTrue(closed_by_peer(fifth, PATIENCE))
        self.assertTrue(eventually(lambda: "have not logged in yet" in self.board.log()), self.board.log())
        # Once one of them has gone, another may come.
        waiting.pop().close()
        self.assertTrue(eventually(lambda: " ended: " in self.board.log()), self.board.log())
        ssh, channel = self.shell()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))

    def test_drops_a_silent_and_a_slow_client_after_twenty_seconds(self):
        silent = socket.create_connection(("127.0.0.1", self.board.ssh_port))
        slow = socket.create_connection(("127.0.0.1", self.board.ssh_port))
        self.addCleanup(silent.close)
        self.addCleanup(slow.close)
        started = time.monotonic()
        slow.sendall(b"SSH-2.0-Slow\r\n")
        for byte in b"\x00\x00\x01":  # the start of a packet, a byte every few seconds
            time.sleep(3)
            slow.sendall(bytes([byte]))
        self.assertTrue(closed_by_peer(silent, 40))
        self.assertTrue(closed_by_peer(slow, 40))
        took = time.monotonic() - started
        self.assertGreaterEqual(took, 19)
        self.assertEqual(self.board.log().count("did not log in within 20 s"), 2, self.board.log())


class Busy(SshCase):
    board_options = ("--nodes", "1")

    def test_tells_a_caller_past_the_nodes_after_the_handshake_and_closes(self):
        ssh, channel = self.shell()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
        second, busy = self.shell()
        said = read_until(busy, b"call again", patience=PATIENCE)
        self.assertIn(BUSY, said)
        self.assertTrue(eventually(lambda: busy.closed))
        self.assertTrue(eventually(lambda: "told every node is busy" in self.board.log()), self.board.log())
        channel.send(b"Ann\r")  # the first caller's call goes on
        self.assertIn(b"Hello, Ann.", read_until(channel, b"Hello, Ann."))


class Handshake(SshCase):
    def test_acknowledges_the_clients_key_exchange_at_once(self):
        """A client whose KEXINIT is not acknowledged at once (a delayed ACK, 40 ms on Linux) holds its
        next small packet until it is: every SSH call waited that long in its key exchange."""

        def acknowledged_after():
            sock = socket.create_connection(("127.0.0.1", self.board.ssh_port), timeout=PATIENCE)
            with sock:
                sock.sendall(b"SSH-2.0-Probe\r\n")
                received = b""
                while b"\r\n" not in received:
                    received += sock.recv(4096)
                packet = received.partition(b"\r\n")[2]
                while len(packet) < 4 or len(packet) < 4 + struct.unpack(">I", packet[:4])[0]:
                    packet += sock.recv(4096)
                # The node's own KEXINIT, sent back as the client's, right after the node's came.
                sock.sendall(packet[:4 + struct.unpack(">I", packet[:4])[0]])
                sent = time.monotonic()
                while fcntl.ioctl(sock, termios.TIOCOUTQ, b"\0\0\0\0") != b"\0\0\0\0":
                    if time.monotonic() - sent > 1:
                        break
                return time.monotonic() - sent

        fastest = min(acknowledged_after() for _ in range(5))
        self.assertLess(fastest, 0.02)


class Backlog(SshCase):
    def test_reads_no_more_requests_while_its_answers_wait_for_a_caller_who_reads_nothing(self):
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # what waits is the node's, not the kernel's
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
        raw.connect(("127.0.0.1", self.board.ssh_port))
        sock = StallingSocket(raw)
        transport = paramiko.Transport(sock)
        self.addCleanup(transport.close)
        transport.start_client(timeout=PATIENCE)
        transport.auth_password("ann", "any")
        channel = transport.open_session()
        channel.get_pty(term="ansi")
        channel.invoke_shell()
        self.assertIn(NAME_PROMPT, read_until(channel, NAME_PROMPT))
        pid = self.board.last_node_pid()
        before = resident_kb(pid)

        sock.reading.clear()
        flooded = threading.Event()
        # Keepalives, which libssh answers itself (48 bytes each): more answers than the kernel holds for
        # the node's socket at most, so that only the node could hold the rest.
        with open("/proc/sys/net/ipv4/tcp_wmem") as wmem:
            requests = int(wmem.read().split()[2]) * 2 // 48 + 50000

        def flood():
            try:
                for _ in range(requests):
                    send(transport, paramiko.common.cMSG_GLOBAL_REQUEST, "keepalive@openssh.com", True)
                flooded.set()
            except (EOFError, OSError, paramiko.SSHException):
                pass  # the test is over

        threading.Thread(target=flood, daemon=True).start()
        self.assertTrue(eventually(lambda: flooded.is_set() or sock.refused.is_set(), PATIENCE * 4))
        grown = resident_kb(pid) - before
        self.assertFalse(flooded.is_set(), "the node took every request while its answers waited")
        self.assertLess(grown, 2048, "the node grew by %d kB" % grown)

        sock.reading.set()  # the caller reads again: every request is answered, and the call goes on
        self.assertTrue(eventually(flooded.is_set, PATIENCE * 4))
        channel.send(b"Ann\r")
        self.assertIn(b"Hello, Ann.", read_until(channel, b"Hello, Ann.", PATIENCE * 2))


def make_key(folder, name):
    """An Ed25519 key made by ssh-keygen, as paramiko reads it."""
    path = os.path.join(folder, name)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path], check=True)
    return paramiko.Ed25519Key.from_private_key_file(path)


def fingerprint(key):
    import base64, hashlib
    return "SHA256:" + base64.b64encode(hashlib.sha256(key.asbytes()).digest()).decode().rstrip("=")


class KeyProbe(paramiko.auth_handler.AuthHandler):
    """Offers public keys without a signature, as OpenSSH does before it signs with one, and tells each
    answer: "acceptable" (SSH_MSG_USERAUTH_PK_OK, which has the number of keyboard-interactive's info
    request) or "refused" with the ways in the board names."""

    def __init__(self, transport, user):
        super().__init__(transport)
        self.user = user
        self.answers = queue.Queue()
        self.service = threading.Event()
        transport.auth_handler = self
        request = paramiko.Message()
        request.add_byte(paramiko.common.cMSG_SERVICE_REQUEST)
        request.add_string("ssh-userauth")
        transport._send_message(request)
        if not self.service.wait(PATIENCE):
            raise AssertionError("no answer to the service request")

    def _service_accepted(self, m):
        self.service.set()

    def _acceptable(self, m):
        self.answers.put(("acceptable", None))

    def _refused(self, m):
        self.answers.put(("refused", m.get_list()))

    _client_handler_table = {
        paramiko.common.MSG_SERVICE_ACCEPT: _service_accepted,
        paramiko.common.MSG_USERAUTH_INFO_REQUEST: _acceptable,
        paramiko.common.MSG_USERAUTH_FAILURE: _refused,
    }

    def offer(self, key):
        request = paramiko.Message()
        request.add_byte(paramiko.common.cMSG_USERAUTH_REQUEST)
        for field in (self.user, "ssh-connection", "publickey", False, key.get_name(), key.asbytes()):
            request.add_boolean(field) if isinstance(field, bool) else request.add_string(field)
        self.transport._send_message(request)
        return self.answers.get(timeout=PATIENCE)


class SysopKeys(unittest.TestCase):
    """With a key listed in sysop_keys: only that key, signed, gets the sysop's console; every other way
    in still gets a caller's name prompt without a prompt of its own."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="frundak-ssh-keys-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        config = os.path.join(self.folder, "config")
        shutil.copytree(CONFIG, config)
        self.sysop = make_key(self.folder, "sysop")
        self.others = [make_key(self.folder, "other%d" % i) for i in range(5)]
        keys = os.path.join(config, "sysop_keys")
        with open(keys, "w") as f:
            f.write("%s %s sysop@laptop\n" % (self.sysop.get_name(), self.sysop.get_base64()))
        os.chmod(keys, 0o600)
        self.board = Board(config=config)
        self.addCleanup(shutil.rmtree, self.board.data, True)
        self.addCleanup(self.board.stop)

    def transport(self):
        transport = paramiko.Transport(("127.0.0.1", self.board.ssh_port))
        self.addCleanup(transport.close)
        transport.start_client(timeout=PATIENCE)
        return transport

    def first_screen(self, transport, text):
        channel = transport.open_session()
        channel.get_pty(term="xterm", width=80, height=25)
        channel.invoke_shell()
        return read_until(channel, text)

    def test_a_probe_of_the_sysops_key_lets_nobody_in_and_a_password_after_it_is_a_callers(self):
        transport = self.transport()
        self.assertEqual(KeyProbe(transport, "ann").offer(self.sysop), ("acceptable", None))
        transport.auth_password("ann", "Any-Word-42")
        self.assertIn(NAME_PROMPT, self.first_screen(transport, NAME_PROMPT))
        log = self.board.log()
        self.assertIn('SSH caller in (a password, user name "ann")', log)
        self.assertNotIn("SSH sysop in", log)

    def test_refuses_none_and_other_keys_without_counting_them_and_lets_the_caller_in_without_a_key(self):
        transport = self.transport()
        with self.assertRaises(paramiko.BadAuthenticationType) as refused:
            transport.auth_none("ann")
        self.assertEqual(refused.exception.allowed_types, ["publickey", "keyboard-interactive", "password"])
        probe = KeyProbe(transport, "ann")
        for key in self.others:  # more than the three refusals that end a call
            self.assertEqual(probe.offer(key), ("refused", ["publickey", "keyboard-interactive", "password"]))
        transport.auth_interactive("ann", lambda *prompts: [])
        self.assertIn(NAME_PROMPT, self.first_screen(transport, NAME_PROMPT))
        log = self.board.log()
        self.assertIn('SSH caller in (keyboard-interactive, user name "ann")', log)
        self.assertNotIn("refused", log)

    def test_a_signed_key_gets_the_console_only_when_it_is_the_sysops(self):
        cases = [  # (key, what its first screen shows, the log's line)
            (self.others[0], NAME_PROMPT, "SSH caller in (a public key %s, " % fingerprint(self.others[0])),
            (self.sysop, b"Frundak sysop console",
             "SSH sysop in by the key %s (sysop_keys line 1, sysop@laptop)" % fingerprint(self.sysop)),
        ]
        for key, shown, logged in cases:
            with self.subTest(logged):
                transport = self.transport()
                transport.auth_publickey("ann", key)  # signed at once, without a probe first
                self.assertIn(shown, self.first_screen(transport, shown))
                self.assertIn(logged, self.board.log())
                transport.close()


def openssh(port, *options):
    """OpenSSH's client without a pty, its input left open: what it printed until the name prompt (or
    its end), and whether it was still connected then."""
    process = subprocess.Popen(
        ["ssh", "-T", "-p", str(port), "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "ConnectTimeout=10", *options,
         "127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.set_blocking(process.stdout.fileno(), False)
    printed = b""
    deadline = time.monotonic() + PATIENCE
    while NAME_PROMPT not in printed and process.poll() is None and time.monotonic() < deadline:
        printed += process.stdout.read() or b""
        time.sleep(0.05)
    connected = process.poll() is None
    process.kill()
    _, errors = process.communicate()
    return printed, connected, errors


class Legacy(unittest.TestCase):
    def test_refuses_an_old_client_unless_the_legacy_algorithms_are_on(self):
        for extra, served in (((), False), (("--ssh-legacy",), True)):
            with self.subTest(legacy=served):
                board = Board(*extra)
                self.addCleanup(shutil.rmtree, board.data, True)
                self.addCleanup(board.stop)
                printed, connected, errors = openssh(board.ssh_port, *LEGACY)
                if served:
                    self.assertIn(NAME_PROMPT, printed, errors)
                else:
                    self.assertFalse(connected)
                    self.assertNotIn(NAME_PROMPT, printed)
                    self.assertIn(b"no matching", errors)
                board.stop()


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]], verbosity=2)
