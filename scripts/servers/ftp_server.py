#!/usr/bin/python3
"""Loopback FTP server (pyftpdlib) with the two download servers' accounts.

  ftp_server.py ROOT THROTTLE_BYTES_PER_SECOND [CUT_BYTES]
Accounts: USER1/PASS1 with home ROOT/first, USER2/PASS2 with home
ROOT/second (from the environment, so no password is on a command line).
THROTTLE 0 means unthrottled. CUT_BYTES (0 or missing: never) closes every
download's data connection after that many bytes, answering 426: a link that
breaks. Each download is logged in ROOT/ftp.log with "bytes=N" (what was sent).
The chosen port goes to ROOT/ftp.port.
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

root, throttle = sys.argv[1], int(sys.argv[2])
cut = int(sys.argv[3]) if len(sys.argv) > 3 else 0
auth = DummyAuthorizer()
for n, home in (("1", "first"), ("2", "second")):
    os.makedirs(os.path.join(root, home), exist_ok=True)
    auth.add_user(os.environ["FTP_USER" + n], os.environ["FTP_PASS" + n], os.path.join(root, home), perm="elr")


class Throttled(ThrottledDTPHandler):
    write_limit = throttle


base_dtp = Throttled if throttle > 0 else DTPHandler


class Cutting(base_dtp):
    def use_sendfile(self):
        return False  # every byte goes through send(), which counts them

    def send(self, data):
        left = cut - self.tot_bytes_sent
        if left <= 0:
            self.handle_close()
            return 0
        result = base_dtp.send(self, data[:left])
        if self.tot_bytes_sent >= cut:
            self.handle_close()
        return result


class Handler(FTPHandler):
    authorizer = auth
    dtp_handler = Cutting if cut > 0 else base_dtp
    permit_foreign_addresses = False
    auth_failed_timeout = 0


logging.basicConfig(filename=os.path.join(root, "ftp.log"), level=logging.INFO)
server = FTPServer(("127.0.0.1", 0), Handler)
port_file = os.path.join(root, "ftp.port")
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.socket.getsockname()[1]))
os.replace(port_file + ".tmp", port_file)
server.serve_forever(handle_exit=True)
