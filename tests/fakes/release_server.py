#!/usr/bin/env python3
"""Stand-in for the release service and its file downloads in tests: HTTPS on 127.0.0.1.

Usage:
    release_server.py --port N --cert CERT.pem --key KEY.pem --dir D [--port-file F]

--port 0 lets the system choose a free port. Once the server listens, it prints
"listening on N" as the first line of its standard output and, with --port-file, writes N to F
(written under another name and renamed, so a reader never sees half of it).

GET /<path> answers the file D/<path>; every path that ends in "/releases/latest" answers
D/latest.json. A missing file is a 404. The delivery of a file can be shaped by a JSON file
D/<path>.how (read at each request, so a test may change it between requests) holding any of:
    "status": 503          the answer's status (the body is still the file, if there is one)
    "location": "https://..."  a Location header (with a 3xx status: a redirect)
    "omit_length": true    no Content-Length: the body ends when the connection closes
    "piece": 65536         send the body in pieces of this many bytes, each flushed on its own,
    "pause": 0.05          with this many seconds between pieces
    "stall": 30            after "stall_after" body bytes (default 0), send nothing for this
    "stall_after": 100     many seconds, then go on
    "close_after": 100     after this many body bytes, close the connection although
                           Content-Length announced the whole file
Each request is appended to D/requests.log as one JSON line: {"path": ..., "headers": {...}}.
Python 3 standard library only; the certificate and key are made by the caller.
"""

import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time

LOG_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "ReleaseStandIn/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass

    def _record(self, path):
        line = json.dumps({"path": self.path, "headers": dict(self.headers.items())})
        with LOG_LOCK:
            with open(os.path.join(self.server.root, "requests.log"), "a", encoding="utf-8") as log:
                log.write(line + "\n")

    def _file_for(self, path):
        path = path.split("?", 1)[0]
        if path.endswith("/releases/latest"):
            return os.path.join(self.server.root, "latest.json")
        relative = os.path.normpath(path.lstrip("/"))
        if relative.startswith(".."):
            return None
        return os.path.join(self.server.root, relative)

    def do_GET(self):  # noqa: N802 - the base class's name
        self._record(self.path)
        file = self._file_for(self.path)
        how = {}
        if file and os.path.isfile(file + ".how"):
            with open(file + ".how", encoding="utf-8") as f:
                how = json.load(f)
        body = None
        if file and os.path.isfile(file):
            with open(file, "rb") as f:
                body = f.read()
        status = how.get("status", 200 if body is not None else 404)
        if body is None:
            body = b""

        try:
            self.send_response(status)
            if "location" in how:
                self.send_header("Location", how["location"])
            if not how.get("omit_length"):
                self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            self._send_body(body, how)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        self.close_connection = True

    def _send_body(self, body, how):
        piece = how.get("piece") or max(len(body), 1)
        pause = how.get("pause", 0)
        stall_at = how.get("stall_after", 0) if "stall" in how else None
        close_at = how.get("close_after")
        sent = 0
        while True:
            if stall_at is not None and sent >= stall_at:
                time.sleep(how["stall"])
                stall_at = None
            if (close_at is not None and sent >= close_at) or sent >= len(body):
                return
            end = min(sent + piece, len(body))
            for limit in (stall_at, close_at):
                if limit is not None:
                    end = min(end, limit)
            self.wfile.write(body[sent:end])
            self.wfile.flush()
            sent = end
            if pause and sent < len(body):
                time.sleep(pause)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or leaves early is part of the tests, not a fault.
        print("release_server: request failed: %s" % (sys.exc_info()[1],), file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description="HTTPS stand-in for the release service")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file")
    args = parser.parse_args()

    server = Server(("127.0.0.1", args.port), Handler)
    server.root = os.path.abspath(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # The handshake runs in the handler's thread, so a client that stalls it blocks nobody else.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    Handler.setup = _handshake_then(Handler.setup)

    port = server.server_address[1]
    if args.port_file:
        temp = args.port_file + ".tmp"
        with open(temp, "w", encoding="ascii") as f:
            f.write(str(port))
        os.replace(temp, args.port_file)
    print("listening on %d" % port, flush=True)
    server.serve_forever()


def _handshake_then(setup):
    def wrapped(self):
        self.request.settimeout(30)
        try:
            self.request.do_handshake()
        except (ssl.SSLError, OSError, socket.timeout):
            self.request.close()
            raise
        setup(self)
    return wrapped


if __name__ == "__main__":
    main()
