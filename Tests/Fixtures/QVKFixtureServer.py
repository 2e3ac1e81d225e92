#!/usr/bin/env python3
"""A local web server for the tests: serves recorded answers and fault modes on 127.0.0.1.

Usage: QVKFixtureServer.py --answers FOLDER --log FILE

Binds a free port on 127.0.0.1, prints "port N" on its first line of output, and serves until it
is stopped. Every request is appended to the log file as one JSON line with its method, path,
query and headers, before it is answered.

Answers: the request's path names a file under the answers folder. When the path names a folder,
the first file (by name) whose name, without its extension, lists "key=value" pairs joined by "&"
that all appear in the query answers; else the folder's "default" file. ".json" files go out as
application/json, ".csv" and ".txt" as text/plain, ".html" as text/html. A path with no file of
its own but a file of its name plus ".redirect" (or a folder whose chosen file is one) answers 302
to the address that file holds, so a test can lead a request to another server.

Fault modes, by path:
  /fault/status/CODE    that status with a short text body
  /fault/empty          200 with an empty body
  /fault/errorfield     200 with a JSON body that reports an error
  /fault/html           200 with an HTML sign-in page
  /fault/stall          reads the request and never answers
  /fault/drop           sends half of the announced body, then closes the connection
  /fault/trickle        sends the announced body one byte every half second
  /redirect?to=ADDRESS  302 to that address (another host, or a refused scheme)
  /fault/maps.json      the answers folder's "maps.json": the files of a map catalogue served here
                        are asked for under /fault/<map id>/..., so a map "stall" stalls, "drop"
                        drops, "trickle" trickles and "status" with the file "503" answers 503
"""

import argparse
import json
import os
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTENT_TYPES = {".json": "application/json", ".csv": "text/plain", ".txt": "text/plain",
                 ".html": "text/html"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QVKFixture/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass  # the request log below is the only record

    def record(self, url):
        line = json.dumps({"method": self.command, "path": url.path, "query": url.query,
                           "headers": {k: v for k, v in self.headers.items()}})
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(line + "\n")

    def send_body(self, status, body, content_type="text/plain", headers=None):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        self.record(url)
        parts = [p for p in url.path.split("/") if p]
        if parts[:1] == ["fault"]:
            self.fault(parts[1:])
        elif parts == ["redirect"]:
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.send_body(302, "moved", headers={"Location": target})
        else:
            self.answer(parts, urllib.parse.parse_qsl(url.query, keep_blank_values=True))

    do_HEAD = do_GET
    do_POST = do_GET

    def fault(self, parts):
        mode = parts[0] if parts else ""
        if mode == "status" and len(parts) > 1 and parts[1].isdigit():
            self.send_body(int(parts[1]), "Service unavailable, try again later.")
        elif mode == "empty":
            self.send_body(200, "", "application/json")
        elif mode == "errorfield":
            self.send_body(200, '{"Error": "Invalid station id"}', "application/json")
        elif mode == "html":
            self.send_body(200, "<!DOCTYPE html><html><body><form>Sign in</form></body></html>",
                           "text/html")
        elif mode == "stall":
            self.server.stop.wait(60)
        elif mode == "drop":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b'{"data": [' + b" " * 40)
            self.wfile.flush()
            self.close_connection = True
        elif mode == "trickle":
            body = b'{"data": []}' + b" " * 88
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for i in range(len(body)):
                if self.server.stop.wait(0.5):
                    return
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
        elif mode == "maps.json":
            self.answer(["maps.json"], [])
        else:
            self.send_body(404, "No such fault mode.")

    def answer(self, parts, query):
        root = os.path.realpath(self.server.answers)
        path = os.path.realpath(os.path.join(root, *parts)) if parts else root
        if path != root and not path.startswith(root + os.sep):
            self.send_body(404, "Not found.")
            return
        if os.path.isdir(path):
            path = self.choose(path, set(query))
        elif not os.path.isfile(path) and os.path.isfile(path + ".redirect"):
            path = path + ".redirect"
        if path is not None and path.endswith(".redirect") and os.path.isfile(path):
            with open(path, "r", encoding="utf-8") as f:
                self.send_body(302, "moved", headers={"Location": f.read().strip()})
            return
        if path is None or not os.path.isfile(path):
            self.send_body(404, "Not found.")
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_body(200, data, CONTENT_TYPES.get(os.path.splitext(path)[1], "text/plain"))

    @staticmethod
    def choose(folder, query):
        default = None
        for name in sorted(os.listdir(folder)):
            stem = os.path.splitext(name)[0]
            if stem == "default":
                default = os.path.join(folder, name)
                continue
            pairs = set(urllib.parse.parse_qsl(stem, keep_blank_values=True))
            if pairs and pairs <= query:
                return os.path.join(folder, name)
        return default


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--answers", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.answers = args.answers
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.stop = threading.Event()
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.stop.set()


if __name__ == "__main__":
    sys.exit(main())
