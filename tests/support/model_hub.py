#!/usr/bin/env python3
"""A stand-in for the model hub in tests: serves the files of --root at
<any path>, with a bounded pace, a refusal, a stall or TLS. Prints
"PORT <n>" once it listens on 127.0.0.1."""

import argparse
import http.server
import os
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--rate", type=int, default=0, help="bytes per second, 0: as fast as it goes")
    parser.add_argument("--status", type=int, default=0, help="answer every request with this status")
    parser.add_argument("--stall-after", type=int, default=-1, help="send this many bytes of a body, then wait")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=120.0, help="seconds before it ends by itself")
    args = parser.parse_args()
    root = os.path.realpath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def do_GET(self):
            if args.status:
                body = b"Container policy allows only some Hugging Face models"
                self.send_response(args.status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            # /<owner>/<name>/resolve/main/<path> or plain /<path>
            path = self.path.split("?", 1)[0]
            if "/resolve/main/" in path:
                path = path.split("/resolve/main/", 1)[1]
            file = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not file.startswith(root + os.sep) or not os.path.isfile(file):
                self.send_error(404)
                return
            size = os.path.getsize(file)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            sent = 0
            started = time.monotonic()
            with open(file, "rb") as f:
                while True:
                    chunk = f.read(16384)
                    if not chunk:
                        break
                    if 0 <= args.stall_after <= sent:
                        time.sleep(args.lifetime)
                        return
                    if 0 <= args.stall_after < sent + len(chunk):
                        chunk = chunk[: args.stall_after - sent]
                    try:
                        self.wfile.write(chunk)
                        self.wfile.flush()
                    except (BrokenPipeError, ConnectionResetError):
                        return
                    sent += len(chunk)
                    if args.rate:
                        ahead = sent / args.rate - (time.monotonic() - started)
                        if ahead > 0:
                            time.sleep(ahead)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT", server.server_address[1], flush=True)
    server.timeout = 0.5
    deadline = time.monotonic() + args.lifetime
    while time.monotonic() < deadline:
        server.handle_request()
    sys.exit(0)


if __name__ == "__main__":
    main()
