#!/usr/bin/python3
"""One transfer with Python's ftplib against an FTP server on 127.0.0.1, for tst_ftpserver_python.

Logs in, switches to TLS with a protected data channel unless --plain, runs one command and prints one
JSON object: the final reply, the seconds from the end of the data (the last block sent or received)
to that reply, and for listings the lines received. A hang shows as a socket time-out: an exception,
and a non-zero exit.

  ftps_client.py --port P --cafile CERT [--plain] [--active] [--timeout S] ACTION ARGS...
  ACTION: stor LOCAL REMOTE | appe LOCAL REMOTE | reststor OFFSET LOCAL REMOTE | retr REMOTE LOCAL
          | list [PATH] | nlst [PATH]
"""

import argparse
import ftplib
import json
import ssl
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="pw")
    parser.add_argument("--cafile", required=True)
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--active", action="store_true")
    parser.add_argument("--timeout", type=float, default=8.0)
    parser.add_argument("action")
    parser.add_argument("args", nargs="*")
    opts = parser.parse_args()

    context = ssl.create_default_context(cafile=opts.cafile)
    # A TCP close must not pass for the server's close_notify.
    context.options &= ~ssl.OP_IGNORE_UNEXPECTED_EOF
    ftp = ftplib.FTP_TLS(context=context, timeout=opts.timeout)
    ftp.connect("127.0.0.1", opts.port)
    ftp.login(opts.user, opts.password)
    if not opts.plain:
        ftp.prot_p()
    ftp.set_pasv(not opts.active)

    last = [time.monotonic()]

    def mark(_block=None):
        last[0] = time.monotonic()

    lines = []
    action, args = opts.action, opts.args
    if action in ("stor", "appe"):
        with open(args[0], "rb") as f:
            reply = ftp.storbinary("%s %s" % (action.upper(), args[1]), f, 65536, mark)
    elif action == "reststor":
        offset = int(args[0])
        with open(args[1], "rb") as f:
            f.seek(offset)
            reply = ftp.storbinary("STOR " + args[2], f, 65536, mark, rest=offset)
    elif action == "retr":
        with open(args[1], "wb") as out:
            def keep(block):
                out.write(block)
                mark()
            reply = ftp.retrbinary("RETR " + args[0], keep)
    elif action in ("list", "nlst"):
        def keep_line(line):
            lines.append(line)
            mark()
        reply = ftp.retrlines(" ".join([action.upper()] + args), keep_line)
    else:
        parser.error("unknown action " + action)
    seconds = time.monotonic() - last[0]
    ftp.quit()
    print(json.dumps({"reply": reply, "seconds": seconds, "lines": lines}))


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # the test reads the reason from stderr
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(1)
