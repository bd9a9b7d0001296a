#!/usr/bin/python3
"""Loopback HTTP origin for the transfer tests and benchmarks.

  /files/NAME      the file NAME from <root>/www, with its length, Last-Modified
                   and an ETag; honours Range (one "bytes=N-" or "N-M" range)
                   with If-Range. Query options (combinable):
                     cut=N      each reply sends at most N body bytes, then
                                closes the connection (a link that breaks)
                     norange=1  ignores Range: always 200 with the whole body
                     rate=B     sends about B bytes per second
                     halfonly=1 answers every GET with 206 and the file's
                                first half, asked for or not (a broken cache)
                   A file NAME.cut or NAME.rate beside NAME (holding a number)
                   gives the same option to every request for NAME, for
                   callers that cannot add a query (the update loop).
  /missing         404
  /status/N        an empty reply with status N (a server in trouble: 503)
  /cut/N           announces 2*N bytes, sends N, then closes the connection
  /stall/N         announces N+1000 bytes, sends N, then sends nothing more
  /nolength/N      N bytes without a Content-Length (the connection close ends them)
  /redirect        302 to /files/a.bin
Every reply of /files/ appends "path<TAB>status<TAB>body bytes sent" to
<root>/sent.log, so a test can add up what crossed the wire.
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
import urllib.parse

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
                self._serve_file(path, body)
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
            elif kind == "status":
                self._head(int(arg), 0)
            elif kind == "redirect":
                self._head(302, 0, [("Location", "/files/a.bin")])
            else:
                self._not_found(body)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def _serve_file(self, path, body):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        for option in ("cut", "rate"):
            if option not in query and os.path.isfile(path + "." + option):
                with open(path + "." + option) as f:
                    query[option] = [f.read().strip()]
        cut = int(query.get("cut", ["0"])[0])
        rate = int(query.get("rate", ["0"])[0])
        honour_range = query.get("norange", ["0"])[0] != "1"
        with open(path, "rb") as f:
            st = os.fstat(f.fileno())
            size = st.st_size
            etag = '"%x-%x"' % (st.st_mtime_ns, size)
            last_modified = self.date_time_string(int(st.st_mtime))
            first, last = 0, size - 1
            status = 200
            wanted = self.headers.get("Range")
            if_range = self.headers.get("If-Range")
            if query.get("halfonly", ["0"])[0] == "1" and size > 1:
                wanted, if_range = "bytes=0-%d" % (size // 2 - 1), None
            if honour_range and wanted and (if_range is None or if_range in (etag, last_modified)):
                asked = wanted.strip()
                if asked.startswith("bytes=") and "," not in asked:
                    a, _, b = asked[6:].partition("-")
                    if a.isdigit():
                        first = int(a)
                        last = min(int(b), size - 1) if b.isdigit() else size - 1
                        if first >= size:
                            self._head(416, 0, [("Content-Range", "bytes */%d" % size)])
                            return self._sent(416, 0)
                        status = 206
            length = last - first + 1 if size else 0
            extra = [("Content-Type", "application/octet-stream"), ("Last-Modified", last_modified),
                     ("ETag", etag), ("Accept-Ranges", "bytes")]
            if status == 206:
                extra.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
            self._head(status, length, extra)
            sent = 0
            if body:
                f.seek(first)
                left = length if not cut else min(length, cut)
                chunk = 1 << 20 if not rate else max(1, rate // 10)
                try:
                    if not rate:
                        # The kernel copies the file, as real origins do, so
                        # on a loopback benchmark the server takes little of
                        # the machine the client also runs on.
                        self.wfile.flush()
                        while left > 0:
                            n = self.connection.sendfile(f, first + sent, min(chunk, left))
                            if not n:
                                break
                            sent += n
                            left -= n
                    while left > 0:
                        data = f.read(min(chunk, left))
                        if not data:
                            break
                        self.wfile.write(data)
                        sent += len(data)
                        left -= len(data)
                        if rate:
                            self.wfile.flush()
                            time.sleep(len(data) / rate)
                finally:
                    self._sent(status, sent)
                if cut and cut < length:
                    self.wfile.flush()
                    self.close_connection = True

    def _sent(self, status, n):
        with log_lock, open(os.path.join(root, "sent.log"), "a") as f:
            f.write("%s\t%d\t%d\n" % (self.path, status, n))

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
