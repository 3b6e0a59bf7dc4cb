#!/usr/bin/env python3
"""Local servers for the URL loading tests, bound to 127.0.0.1 on a free port.

  url_servers.py http  ROOT LOG            plain HTTP (also answers as a proxy)
  url_servers.py https ROOT LOG CERT KEY   the same over TLS
  url_servers.py ftp   ROOT                FTP with the user "user", password "secret"

The port goes to standard output as the first line. The server stops when its standard input
closes or after a minute, whichever comes first. ROOT holds the files served; LOG receives one
line per request: the path, then the Authorization and Proxy-Authorization headers.

HTTP paths: /FILE serves ROOT/FILE; /status/N/FILE serves it with status N; /redirect/URL
answers 302 to URL; /short/FILE announces more bytes than it sends; /stall/FILE sends half,
then waits; /slow/FILE sends 4 KB chunks with pauses; /auth/FILE asks for Basic user:secret.
"""
import base64
import http.server
import os
import ssl
import sys
import threading
import time


def stop_when_told(shutdown):
    def watch():
        sys.stdin.read()
        shutdown()

    threading.Thread(target=watch, daemon=True).start()
    threading.Timer(60, shutdown).start()


def serve_http(root, log, context=None):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def body_of(self, name):
            with open(os.path.join(root, name), "rb") as f:
                return f.read()

        def send(self, status, body, length=None, headers=()):
            self.send_response(status)
            self.send_header("Content-Type", "image/png" if body[:4] == b"\x89PNG" else "image/x-any")
            self.send_header("Content-Length", str(len(body) if length is None else length))
            for key, value in headers:
                self.send_header(key, value)
            self.end_headers()

        def do_GET(self):
            path = self.path
            if path.startswith("http://") or path.startswith("https://"):
                path = "/" + path.split("/", 3)[3]  # asked as a proxy
            with open(log, "a") as f:
                f.write("%s|%s|%s\n" % (path, self.headers.get("Authorization", ""),
                                        self.headers.get("Proxy-Authorization", "")))
            parts = path.split("/")
            try:
                if parts[1] == "status":
                    body = self.body_of(parts[3])
                    self.send(int(parts[2]), body)
                    self.wfile.write(body)
                elif parts[1] == "redirect":
                    target = "/".join(parts[2:]).replace("http:/", "http://", 1).replace(
                        "https:/", "https://", 1)
                    self.send(302, b"", headers=[("Location", target)])
                elif parts[1] == "short":
                    body = self.body_of(parts[2])
                    self.send(200, body, length=len(body) + 100)
                    self.wfile.write(body)
                    self.close_connection = True
                elif parts[1] == "stall":
                    body = self.body_of(parts[2])
                    self.send(200, body)
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                    time.sleep(5)
                    self.close_connection = True
                elif parts[1] == "slow":
                    body = self.body_of(parts[2])
                    self.send(200, body)
                    for i in range(0, len(body), 4096):
                        self.wfile.write(body[i : i + 4096])
                        self.wfile.flush()
                        time.sleep(0.02)
                elif parts[1] == "auth":
                    expected = "Basic " + base64.b64encode(b"user:secret").decode()
                    if self.headers.get("Authorization") != expected:
                        self.send(401, b"", headers=[("WWW-Authenticate", 'Basic realm="t"')])
                        return
                    body = self.body_of(parts[2])
                    self.send(200, body)
                    self.wfile.write(body)
                else:
                    body = self.body_of(parts[1])
                    self.send(200, body)
                    self.wfile.write(body)
            except (FileNotFoundError, IndexError):
                self.send(404, b"")
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    stop_when_told(server.shutdown)
    server.serve_forever()


def serve_ftp(root):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging

    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user("user", "secret", root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    stop_when_told(lambda: os._exit(0))
    server.serve_forever(timeout=0.2)


def main():
    mode = sys.argv[1]
    if mode == "ftp":
        serve_ftp(sys.argv[2])
    elif mode == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        serve_http(sys.argv[2], sys.argv[3], context)
    else:
        serve_http(sys.argv[2], sys.argv[3])
    os._exit(0)


if __name__ == "__main__":
    main()
