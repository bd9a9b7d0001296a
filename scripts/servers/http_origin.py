#!/usr/bin/python3
"""Loopback HTTP origin for the transfer tests and benchmarks.

  /files/NAME      the file NAME from <root>/www, with its length
  /missing         404
  /cut/N           announces 2*N bytes, sends N, then closes the connection
  /stall/N         announces N+1000 bytes, sends N, then sends nothing more
  /nolength/N      N bytes without a Content-Length (the connection close ends them)
  /redirect        302 to /files/a.bin
Every request is appended to <root>/requests.log as one line, method and
path then each header as "Name: value", separated by tabs, so a test can
see what was (or was not) sent.
The chosen port is written to <root>/http.port once the socket listens.
With <root>/tls.crt and <root>/tls.key present, the same paths are also
served over TLS (a self-signed certificate) on the port in <root>/https.port.
"""
import http.server
import os
import shutil
import ssl
import sys
import threading
import time

root = sys.argv[1]
www = os.path.join(root, "www")
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def _record(self):
        fields = [self.command + " " + self.path] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
        with log_lock, open(os.path.join(root, "requests.log"), "a") as f:
            f.write("\t".join(fields) + "\n")

    def _head(self, code, length=None, extra=()):
        self.send_response(code)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()

    def do_HEAD(self):
        self._serve(body=False)

    def do_GET(self):
        self._serve(body=True)

    def _serve(self, body):
        self._record()
        parts = self.path.split("?")[0].strip("/").split("/")
        kind, arg = parts[0], "/".join(parts[1:])
        try:
            if kind == "files":
                path = os.path.realpath(os.path.join(www, arg))
                if not path.startswith(os.path.realpath(www) + os.sep) or not os.path.isfile(path):
                    return self._not_found(body)
                st = os.stat(path)
                self._head(200, st.st_size, [("Content-Type", "application/octet-stream"),
                                             ("Last-Modified", self.date_time_string(int(st.st_mtime)))])
                if body:
                    with open(path, "rb") as f:
                        shutil.copyfileobj(f, self.wfile, 1 << 20)
            elif kind == "cut":
                n = int(arg)
                self._head(200, 2 * n)
                if body:
                    self.wfile.write(b"c" * n)
                    self.wfile.flush()
                self.close_connection = True
            elif kind == "stall":
                n = int(arg)
                self._head(200, n + 1000)
                if body:
                    self.wfile.write(b"s" * n)
                    self.wfile.flush()
                    time.sleep(600)
            elif kind == "nolength":
                n = int(arg)
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                if body:
                    self.wfile.write(b"n" * n)
                self.close_connection = True
            elif kind == "redirect":
                self._head(302, 0, [("Location", "/files/a.bin")])
            else:
                self._not_found(body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def _not_found(self, body):
        text = b"not found"
        self._head(404, len(text), [("Content-Type", "text/plain")])
        if body:
            self.wfile.write(text)


def listen(port_name, tls=False):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(root, "tls.crt"), os.path.join(root, "tls.key"))
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(root, port_name)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    return server


os.makedirs(www, exist_ok=True)
if os.path.exists(os.path.join(root, "tls.crt")):
    tls_server = listen("https.port", tls=True)
    threading.Thread(target=tls_server.serve_forever, daemon=True).start()
server = listen("http.port")
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
