#!/usr/bin/python3
"""smtp_sink: an SMTP server on loopback that keeps what it is sent, for tests and the demo.

    /usr/bin/python3 tools/smtpsink/smtp_sink.py [--host H] [--port N] [--user U --password P]
                                                  [--reject ADDR ...] [--defer ADDR ...] [--maildir DIR]
                                                  [--exit-with-parent]

Prints "smtp <host>:<port>" and "ready", then one JSON line per message received: the
connection it came on (client port), the login, envelope sender and recipient, and the
headers and body decoded by Python's own e-mail parser. With --maildir every message is also
saved as <n>.eml. With --user every client must log in (AUTH LOGIN or PLAIN) over plain text.
Needs Debian's python3-aiosmtpd.
"""
import argparse
import asyncio
import ctypes
import json
import logging
import os
import signal
import sys
import warnings
from email import message_from_bytes
from email.policy import compat32, default as default_policy

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, args):
        self.reject = {a.lower() for a in args.reject}
        self.defer = {a.lower() for a in args.defer}
        self.maildir = args.maildir
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.reject:
            return "550 5.1.1 no such mailbox"
        if address.lower() in self.defer:
            return "450 4.2.1 mailbox busy, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = message_from_bytes(raw, policy=default_policy)
        self.count += 1
        record = {
            "n": self.count,
            "connection": session.peer[1] if session.peer else None,
            "auth_mechanism": getattr(session, "sink_mechanism", None),
            "auth_login": getattr(session, "sink_login", None),
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "from": str(msg.get("From", "")),
            "reply_to": str(msg.get("Reply-To", "")),
            "to": str(msg.get("To", "")),
            "subject": str(msg.get("Subject", "")),
            "raw_subject": str(message_from_bytes(raw, policy=compat32).get("Subject", "")),
            "content_type": msg.get_content_type(),
            "charset": msg.get_content_charset(),
            "transfer_encoding": str(msg.get("Content-Transfer-Encoding", "")),
            "body": msg.get_content() if msg.get_content_maintype() == "text" else None,
        }
        if self.maildir:
            with open(os.path.join(self.maildir, "%d.eml" % self.count), "wb") as f:
                f.write(raw)
        print(json.dumps(record, ensure_ascii=False), flush=True)
        return "250 Message accepted"


def make_authenticator(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user and auth_data.password.decode() == password)
        if ok:
            session.sink_mechanism = mechanism
            session.sink_login = user
        return AuthResult(success=ok)
    return authenticate


def main():
    p = argparse.ArgumentParser(description="SMTP server on loopback that records what it gets")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--user")
    p.add_argument("--password", default="")
    p.add_argument("--reject", action="append", default=[], help="refuse this recipient (550)")
    p.add_argument("--defer", action="append", default=[], help="refuse this recipient for now (450)")
    p.add_argument("--maildir")
    p.add_argument("--exit-with-parent", action="store_true")
    args = p.parse_args()

    if args.exit_with_parent:
        ctypes.CDLL(None).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    if args.maildir:
        os.makedirs(args.maildir, exist_ok=True)

    # Plain-text AUTH is what the tests want on loopback; aiosmtpd's reminders would only clutter.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    handler = Sink(args)
    kwargs = {"auth_require_tls": False}
    if args.user:
        kwargs.update(authenticator=make_authenticator(args.user, args.password), auth_required=True)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(handler, loop=loop, **kwargs), args.host, args.port))
    port = server.sockets[0].getsockname()[1]
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, loop.stop)
    print("smtp %s:%d" % (args.host, port), flush=True)
    print("ready", flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
