#!/usr/bin/env python3
"""Local HTTPS (and plain HTTP) server for the update-check tests.

    update_server.py --dir DIR

Generates a self-signed certificate for 127.0.0.1/localhost in DIR, listens on
two free ports of 127.0.0.1 (HTTPS and plain HTTP) and writes
"HTTPS_PORT HTTP_PORT" to DIR/ports once both are ready. Every request is
appended to DIR/hits as "https PATH" or "http PATH"; the slow route adds
"stalled PATH" once it has stopped sending and "closed PATH" when the client
hangs up. Exits by itself when its parent process goes away.

Routes (both servers):
    /files/NAME          DIR/files/NAME with its Content-Length, or 404
    /late/NAME           /files/NAME after a second of silence (a check that
                         is still running when its caller looks, and then ends)
    /hop/N/TARGET        302 to /hop/(N-1)/TARGET, the last hop to /TARGET (https)
    /to-http/TARGET      302 to http://127.0.0.1:HTTP_PORT/TARGET
    /declared-large      Content-Length 600000 and that many bytes
    /endless             a body without length that does not end (64 MB cap)
    /slow                Content-Length 1000, ten bytes, then silence until
                         the client closes (at most 120 s)
"""

import argparse
import http.server
import os
import select
import ssl
import subprocess
import sys
import threading
import time

lock = threading.Lock()
ports = {}


def record(directory, line):
    with lock:
        with open(os.path.join(directory, "hits"), "a") as f:
            f.write(line + "\n")
            f.flush()


def make_handler(directory, label):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def redirect(self, location):
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()

        def do_GET(self):
            path = self.path
            record(directory, label + " " + path)
            try:
                self.route(path)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass

        def route(self, path):
            https_base = "https://127.0.0.1:%d" % ports["https"]

            if path.startswith("/late/"):
                time.sleep(1.0)
                path = "/files/" + path[len("/late/"):]

            if path.startswith("/files/"):
                name = os.path.basename(path[len("/files/"):])
                file = os.path.join(directory, "files", name)
                if not os.path.isfile(file):
                    self.send_error(404)
                    return
                with open(file, "rb") as f:
                    body = f.read()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            elif path.startswith("/hop/"):
                parts = path.split("/", 3)  # "", "hop", N, TARGET
                n = int(parts[2])
                target = parts[3] if len(parts) > 3 else ""
                if n > 1:
                    self.redirect("%s/hop/%d/%s" % (https_base, n - 1, target))
                else:
                    self.redirect("%s/%s" % (https_base, target))

            elif path.startswith("/to-http/"):
                self.redirect("http://127.0.0.1:%d/%s" % (ports["http"], path[len("/to-http/"):]))

            elif path == "/declared-large":
                size = 600000
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                chunk = b" " * 65536
                sent = 0
                while sent < size:
                    n = min(len(chunk), size - sent)
                    self.wfile.write(chunk[:n])
                    sent += n

            elif path == "/endless":
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.end_headers()
                chunk = b" " * 65536
                for _ in range(1024):
                    self.wfile.write(chunk)

            elif path == "/slow":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b'{"schemaV')
                self.wfile.flush()
                record(directory, "stalled " + path)
                sock = self.connection
                deadline = time.time() + 120
                while time.time() < deadline:
                    readable, _, _ = select.select([sock], [], [], 0.1)
                    if readable:
                        try:
                            data = sock.recv(1)
                        except ssl.SSLWantReadError:
                            continue
                        except (ssl.SSLError, OSError):
                            data = b""
                        if not data:
                            break
                record(directory, "closed " + path)

            else:
                self.send_error(404)

    return Handler


def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    args = parser.parse_args()
    directory = args.dir
    os.makedirs(os.path.join(directory, "files"), exist_ok=True)

    cert, key = make_certificate(directory)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(directory, "https"))
    secure.daemon_threads = True
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(directory, "http"))
    plain.daemon_threads = True

    ports["https"] = secure.server_address[1]
    ports["http"] = plain.server_address[1]

    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()

    temporary = os.path.join(directory, "ports.tmp")
    with open(temporary, "w") as f:
        f.write("%d %d\n" % (ports["https"], ports["http"]))
    os.replace(temporary, os.path.join(directory, "ports"))

    parent = os.getppid()
    deadline = time.time() + 900
    while os.getppid() == parent and time.time() < deadline:
        time.sleep(0.2)
    sys.exit(0)


if __name__ == "__main__":
    main()
