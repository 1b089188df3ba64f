"""An HTTP stand-in on loopback that records what comes: for the page hook's recipes, in place of the
services they post to. It prints its port on the first line, then one line a request of tab-separated
KEY=VALUE pairs (method, path, each header as h-NAME in lower case, the body as UTF-8 and a form's fields
as f-NAME, with backslash, tab, CR and LF written \\, \\t, \\r and \\n) and answers 200 with
{"ok": true}. It ends when its input closes."""
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

LOCK = threading.Lock()


def escaped(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        fields = [("method", self.command), ("path", self.path)]
        fields += [("h-" + name.lower(), value) for name, value in self.headers.items()]
        fields.append(("body", escaped(body.decode("utf-8", "replace"))))
        if self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
            for name, values in parse_qs(body.decode("ascii", "replace"), keep_blank_values=True).items():
                fields.append(("f-" + escaped(name), escaped(values[0])))
        line = "\t".join("%s=%s" % field for field in fields)
        with LOCK:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        answer = b'{"ok": true}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    do_GET = do_POST


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
