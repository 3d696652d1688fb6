#!/usr/bin/python3
"""An SMTP server for zelsnmp's e-mail tests, over aiosmtpd.

smtp_server.py PORT OUTDIR MODE [CERT KEY]
  MODE plain   no STARTTLS offered; AUTH PLAIN/LOGIN accepted in clear
  MODE tls     STARTTLS offered with CERT/KEY; AUTH only after it
  MODE tls13   as tls, but TLS 1.3 only (and its two session tickets sent
               right after each handshake, as OpenSSL does)
  MODE silent  accepts connections and never greets
  MODE slow    as plain, but takes a second to answer the end of each message

Each message is written raw, as received, to OUTDIR/mail-N.eml with its
envelope in OUTDIR/mail-N.env ("from" line, then one "to" line per
recipient); each AUTH attempt appends "user password tls" to OUTDIR/auth.
"ready" is written to OUTDIR/ready once listening.
"""
import asyncio
import os
import socket
import ssl
import sys
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword, SMTP


port, outdir, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
count = 0


def ready():
    with open(os.path.join(outdir, "ready"), "w") as f:
        f.write("ready\n")


class Handler:
    async def handle_DATA(self, server, session, envelope):
        global count
        if mode == "slow":
            await asyncio.sleep(1)
        count += 1
        base = os.path.join(outdir, "mail-%d" % count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("from %s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                f.write("to %s\n" % rcpt)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, data):
    tls = session.ssl is not None
    if isinstance(data, LoginPassword):
        with open(os.path.join(outdir, "auth"), "a") as f:
            f.write("%s %s %s\n" % (data.login.decode(), data.password.decode(), "tls" if tls else "clear"))
        return AuthResult(success=data.login == b"gn5" and data.password == b"s3cret")
    return AuthResult(success=False)


if mode == "silent":
    listener = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    listener.bind(("::", port))
    listener.listen(16)
    ready()
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)
    sys.exit(0)

context = None
if mode in ("tls", "tls13"):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
if mode == "tls13":
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.num_tickets = 2


class Server(Controller):
    def factory(self):
        return SMTP(self.handler, tls_context=context, require_starttls=False, auth_require_tls=(context is not None),
                    authenticator=authenticator, hostname="mail.test")


# Both loopback addresses, whichever "localhost" names first.
handler = Handler()
controllers = [Server(handler, hostname=host, port=port) for host in ("127.0.0.1", "::1")]
for controller in controllers:
    controller.start()
ready()
try:
    while True:
        time.sleep(3600)
finally:
    for controller in controllers:
        controller.stop()
