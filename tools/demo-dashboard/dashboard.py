#!/usr/bin/env python3
"""A stand-in for the web dashboard: a small local HTTPS server, for trying Zentrova and testing it.

Serves the two pages the program knows:
  /login/app.php    a sign-in form (any name and password; sets a session cookie)
  /sending/app.php  (and /sending/sent, the view it moves to with "upload_push_state")
                    the sending page: <input type=file id="customFile"> inside "pdfchooser",
                    a "druckauftrag-badge" hidden at first, and a Send button that posts the
                    form with the selected file to /sending/upload, where it is stored; the
                    answer is a page that describes what arrived (a navigation, as a user's
                    sending is). A bare POST of the file's bytes (X-File-Name: its name) is
                    stored too, and answered with the description in JSON.

The certificate is self-signed, made with openssl at start, so the program must be run with
  QTWEBENGINE_CHROMIUM_FLAGS='--host-resolver-rules="MAP <host> 127.0.0.1:<port>" --ignore-certificate-errors'

Standard output carries one JSON object per line, flushed at once:
  {"event": "listening", "port": 40123, "host": "...", "upload_dir": "...", "spki": "..."}   always the
                                             first line; spki: the SHA-256 of its certificate's public
                                             key, in Base64 (for --ignore-certificate-errors-spki-list)
  {"event": "request", "method": "GET", "path": "/login/app.php", "user_agent": "...", "time": 1700000000.1}
  {"event": "upload", "name": "document.pdf", "type": "application/pdf", "size": 3, "sha256": "...",
   "stored": "/path/of/the/copy"}
  {"event": "control", "settings": {...}}   after each control command
  {"event": "attached", "name": "document.pdf", "size": 1234}   with report_attached: the sending
                                             page shows a file as attached (its badge shown, its
                                             field holding the file)
  {"event": "refused", "reason": "..."}      a connection that ended in its TLS handshake (a
                                             browser that does not trust the certificate)
  {"event": "loaded", "path": "/login/app.php", "time": 1700000000.123}   with --report-loads:
                                             a page's load event, as the server's clock saw it

Behaviour is set by flags at start and can be changed while running, by a JSON object POSTed to
/_control or (with --control-stdin) written as one line to standard input:
  {"delays": {"/login/app.php": 3}}          answer that path only after so many seconds (0 removes)
  {"redirect_sending": "https://elsewhere.example/x"}   or null: send the sending page elsewhere
  {"omit": ["customFile"]}                   ids left out of the sending page ("customFile",
                                             "pdfchooser", "druckauftrag-badge")
  {"autosend": true}                         the sending page presses Send by itself as soon as its
                                             file field holds a file (for tests of the whole road)
  {"send_by": "form"}                        how Send sends: "form" posts the form and answers with a
                                             page (the default); the others upload the file from the
                                             page (a bare POST, no new document) and then
                                             "upload_reset_badge": hide the badge and show the
                                             chooser again, the file left in its field;
                                             "upload_clear_field": empty the file field, nothing else;
                                             "upload_push_state": move to a "sent" view with
                                             history.pushState; "upload_keep": change nothing but a
                                             line of text (a page only a navigation moves on from)
  {"link_clicks": 1}                         the sending page's "Send another document" link is
                                             clicked by the page itself, as a user would, each time
                                             this number changes (the page asks every 250 ms)
  {"send_clicks": 1}                         likewise its Send button
  {"reset": true}                            forget the recorded requests and uploads
  {"report_attached": true}                  the sending page reports the file it shows as attached
                                             (to /_attached, not recorded as a request)
  {"report_loads": true}                     pages report their load event (to /_loaded, not
                                             recorded as a request): for timing page loads
  {"fail": {"/sending/app.php": 500}}        answer that path with this error status, or with
                                             "close": close the connection without an answer
                                             (null removes); the request is still recorded
  {"require_signin": true}                   the sending page redirects to the login page until the
                                             browser has signed in (a session cookie)
  {"certificate": "other"}                   or "own": present another self-signed certificate, with a
                                             key of its own, from the next connection on (a browser that
                                             accepts only the own certificate's key refuses it)
  {"autosignin": "alice"}                    or null: the login page signs in by itself with this
                                             name, through its own form, as a user would (it asks
                                             every 200 ms, so an open login page follows too)
GET /_control returns {"settings": ..., "requests": [...], "uploads": [...]}. Control requests
are not recorded.
"""

HOW_TO_CONTROL = """How to set a control while it runs, e.g. to make Send upload from the page and move on:
  curl -k https://127.0.0.1:PORT/_control -d '{"send_by": "upload_push_state"}'
  curl -k https://127.0.0.1:PORT/_control -d '{"autosend": true, "send_by": "form"}'
(PORT: the "port" of its first output line; tools/run.sh prints it as "served on 127.0.0.1:PORT"),
or, started with --control-stdin, one such object a line on standard input.
curl -k https://127.0.0.1:PORT/_control shows the settings in force."""

import argparse
import base64
import hashlib
import html
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.cookies import SimpleCookie
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_HOST = "dashboard.zentrova.example"
OMITTABLE = ("customFile", "pdfchooser", "druckauftrag-badge")
SEND_MODES = ("form", "upload_reset_badge", "upload_clear_field", "upload_push_state", "upload_keep")

PAGE_STYLE = """
body { font-family: sans-serif; margin: 0; background: #f4f6f8; color: #1d2730; }
header { background: #24425e; color: white; padding: 14px 28px; font-size: 20px; }
main { max-width: 640px; margin: 40px auto; background: white; padding: 28px 32px;
       border-radius: 8px; box-shadow: 0 1px 4px rgba(0,0,0,.15); }
label { display: block; margin: 12px 0 4px; }
input[type=text], input[type=password] { width: 100%; padding: 8px; box-sizing: border-box; }
button { margin-top: 18px; padding: 9px 22px; background: #24425e; color: white; border: 0;
         border-radius: 4px; font-size: 15px; cursor: pointer; }
#druckauftrag-badge { margin: 14px 0; padding: 10px 14px; background: #e3f4e6; color: #1f6b32;
                      border-radius: 4px; }
#result { margin-top: 16px; font-family: monospace; word-break: break-all; }
"""


class Dashboard:
    """The settings and the record shared by all request threads."""

    def __init__(self, host, upload_dir, delays, redirect_sending, omit, report_loads=False):
        self.host = host
        self.upload_dir = upload_dir
        self.lock = threading.Lock()
        self.settings = {"delays": dict(delays), "redirect_sending": redirect_sending, "omit": list(omit),
                         "autosend": False, "report_loads": report_loads, "fail": {},
                         "require_signin": False, "autosignin": None, "send_by": "form", "link_clicks": None,
                         "send_clicks": None, "report_attached": False, "certificate": "own"}
        self.requests = []
        self.uploads = []

    def emit(self, event):
        line = json.dumps(event)
        with self.lock:
            sys.stdout.write(line + "\n")
            sys.stdout.flush()

    def control(self, command):
        with self.lock:
            if command.get("reset"):
                self.requests.clear()
                self.uploads.clear()
            for path, seconds in (command.get("delays") or {}).items():
                if seconds:
                    self.settings["delays"][path] = float(seconds)
                else:
                    self.settings["delays"].pop(path, None)
            for path, failure in (command.get("fail") or {}).items():
                if failure == "close" or isinstance(failure, int):
                    self.settings["fail"][path] = failure
                else:
                    self.settings["fail"].pop(path, None)
            if "redirect_sending" in command:
                self.settings["redirect_sending"] = command["redirect_sending"]
            if "omit" in command:
                self.settings["omit"] = [name for name in command["omit"] if name in OMITTABLE]
            if "require_signin" in command:
                self.settings["require_signin"] = bool(command["require_signin"])
            if "autosignin" in command:
                self.settings["autosignin"] = command["autosignin"] or None
            if command.get("send_by") in SEND_MODES:
                self.settings["send_by"] = command["send_by"]
            for clicks in ("link_clicks", "send_clicks"):
                if clicks in command:
                    self.settings[clicks] = command[clicks]
            if "autosend" in command:
                self.settings["autosend"] = bool(command["autosend"])
            if command.get("certificate") in ("own", "other"):
                self.settings["certificate"] = command["certificate"]
            if "report_loads" in command:
                self.settings["report_loads"] = bool(command["report_loads"])
            if "report_attached" in command:
                self.settings["report_attached"] = bool(command["report_attached"])
            settings = json.loads(json.dumps(self.settings))
        self.emit({"event": "control", "settings": settings})
        return settings

    def snapshot(self):
        with self.lock:
            return json.loads(json.dumps(
                {"settings": self.settings, "requests": self.requests, "uploads": self.uploads}))

    def settings_snapshot(self):
        """The settings alone: a page's request must not cost more with every request recorded
        before it (a soak records tens of thousands)."""
        with self.lock:
            return json.loads(json.dumps(self.settings))

    def record_request(self, method, path, user_agent):
        entry = {"event": "request", "method": method, "path": path, "user_agent": user_agent,
                 "time": time.time()}
        with self.lock:
            self.requests.append(entry)
        self.emit(entry)

    def store_upload(self, name, content_type, body):
        # Only the base name, and only harmless characters, reach the file system.
        safe = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(name)) or "upload"
        with self.lock:
            number = len(self.uploads) + 1
        stored = os.path.join(self.upload_dir, f"{number:04d}-{safe}")
        with open(stored, "wb") as file:
            file.write(body)
        entry = {"event": "upload", "name": name, "type": content_type, "size": len(body),
                 "sha256": hashlib.sha256(body).hexdigest(), "stored": stored}
        with self.lock:
            self.uploads.append(entry)
        self.emit(entry)
        return entry


# Reports the page's load event, which comes when QtWebEngine's loadFinished does.
LOAD_REPORTER = """<script>addEventListener("load", function () {
  navigator.sendBeacon("/_loaded?path=" + encodeURIComponent(location.pathname));
});</script>"""


# Tells the dashboard once per file what the sending page shows as attached, so tests can see
# what a user sees in the page before anything is sent.
ATTACH_REPORTER = """<script>(function () {
  var reported = null;
  setInterval(function () {
    var input = document.getElementById("customFile");
    var badge = document.getElementById("druckauftrag-badge");
    var file = input && input.files.length === 1 ? input.files[0] : null;
    var shown = badge && getComputedStyle(badge).display !== "none";
    if (!file || !shown || file === reported) return;
    reported = file;
    navigator.sendBeacon("/_attached?name=" + encodeURIComponent(file.name) + "&size=" + file.size);
  }, 100);
})();</script>"""


def login_page(message="", report_loads=False):
    reporter = LOAD_REPORTER if report_loads else ""
    notice = f"<p>{html.escape(message)}</p>" if message else ""
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>Dashboard - Sign in</title><style>{PAGE_STYLE}</style></head>
<body><header>Demo dashboard</header>
<main id="login">
<h1>Sign in</h1>
{notice}
<form method="post" action="/login/app.php">
<label for="user">Name</label><input type="text" id="user" name="user" autocomplete="username">
<label for="password">Password</label><input type="password" id="password" name="password">
<button type="submit">Sign in</button>
</form>
</main>{AUTOSIGNIN_SCRIPT}{reporter}</body></html>"""


# Signs in through the form, as the user's click on "Sign in" does, once the test asks for it.
AUTOSIGNIN_SCRIPT = """<script>
setInterval(function () {
  fetch("/_control").then(function (r) { return r.json(); }).then(function (state) {
    var user = state.settings.autosignin;
    if (user && !document.body.dataset.signingIn) {
      document.body.dataset.signingIn = "1";
      document.getElementById("user").value = user;
      document.forms[0].submit();
    }
  }).catch(function () {});
}, 200);
</script>"""


# The program selects the file by script and sends no change event, so the page watches.
AUTOSEND_SCRIPT = """
var autosend = setInterval(function () {
  var input = document.getElementById("customFile");
  if (input && input.files.length > 0) { clearInterval(autosend); document.getElementById("send").click(); }
}, 100);
"""


def sent_page(entry):
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>Dashboard - Sent</title><style>{PAGE_STYLE}</style></head>
<body><header>Demo dashboard</header>
<main id="sent">
<h1>Document sent</h1>
<p id="result">Sent {html.escape(entry["name"])} ({html.escape(entry["type"])}, {entry["size"]} bytes,
SHA-256 {entry["sha256"]})</p>
<p><a href="/sending/app.php">Send another document</a></p>
</main></body></html>"""


def form_file(content_type, body):
    """(name, type, bytes) of the first file in a multipart/form-data body, or None."""
    boundary = re.search(r'boundary="?([^";]+)"?', content_type)
    if not boundary:
        return None
    for part in body.split(b"--" + boundary.group(1).encode())[1:]:
        if part.startswith(b"--"):
            break
        head, separator, content = part.partition(b"\r\n\r\n")
        headers = head.decode("utf-8", "replace")
        name = re.search(r'filename="([^"]*)"', headers)
        if not separator or not name:
            continue
        part_type = re.search(r"(?im)^content-type:[ \t]*([^\r\n]*)", headers)
        # The part ends with the line break before the next delimiter.
        return (urllib.parse.unquote(name.group(1)), part_type.group(1).strip() if part_type else "",
                content[:-2] if content.endswith(b"\r\n") else content)
    return None


# Send without a new document: the page uploads the file itself, then shows that it was sent in
# the way its mode says. The field is read when Send is pressed, as any page's script would.
UPLOAD_SCRIPT = """
document.getElementById("sending-form").addEventListener("submit", function (event) {
  event.preventDefault();
  var input = document.getElementById("customFile");
  if (!input || input.files.length === 0) return;
  var file = input.files[0];
  fetch("/sending/upload", {method: "POST", body: file,
                            headers: {"Content-Type": file.type, "X-File-Name": encodeURIComponent(file.name)}})
    .then(function (response) { return response.json(); })
    .then(function (sent) {
      document.getElementById("result").textContent =
        "Sent " + sent.name + " (" + sent.type + ", " + sent.size + " bytes, SHA-256 " + sent.sha256 + ")";
      var badge = document.getElementById("druckauftrag-badge");
      var chooser = document.getElementById("pdfchooser");
      if (SEND_BY === "upload_reset_badge") {
        if (badge) badge.style.display = "none";
        if (chooser) chooser.style.display = "";
      } else if (SEND_BY === "upload_clear_field") {
        input.value = "";
      } else if (SEND_BY === "upload_push_state") {
        history.pushState({view: "sent"}, "", "/sending/sent");
        document.getElementById("sending").hidden = true;
        document.getElementById("sent-view").hidden = false;
      }
    })
    .catch(function (error) { document.getElementById("result").textContent = "Sending failed: " + error; });
});
"""

def clicker_script(setting, element_id, seen):
    """Clicks the element each time the test changes the setting, as the user's click would; Send
    only once the file field holds a file, as a user would wait for it."""
    return f"""
(function () {{
  var seen = {json.dumps(seen)}, pending = false;
  function ready() {{
    var input = document.getElementById("customFile");
    return {json.dumps(element_id)} !== "send" || (input && input.files.length > 0);
  }}
  setInterval(function () {{
    fetch("/_control").then(function (r) {{ return r.json(); }}).then(function (state) {{
      if (state.settings.{setting} !== seen) {{
        seen = state.settings.{setting};
        pending = true;
      }}
      if (pending && ready()) {{
        pending = false;
        document.getElementById({json.dumps(element_id)}).click();
      }}
    }}).catch(function () {{}});
  }}, 250);
}})();
"""


def sending_page(user, omit, autosend=False, report_loads=False, send_by="form", link_clicks=None,
                 send_clicks=None, report_attached=False):
    chooser_input = "" if "customFile" in omit else (
        '<input type="file" id="customFile" name="customFile" accept="application/pdf">')
    chooser = "" if "pdfchooser" in omit else (
        f'<div id="pdfchooser"><label for="customFile">Choose a PDF to send</label>{chooser_input}</div>')
    if "pdfchooser" in omit:
        chooser = chooser_input
    badge = "" if "druckauftrag-badge" in omit else (
        '<div id="druckauftrag-badge" style="display:none">Print job attached</div>')
    greeting = f"<p>Signed in as {html.escape(user)}</p>" if user else "<p>Not signed in</p>"
    return f"""<!doctype html>
<html><head><meta charset="utf-8"><title>Dashboard - Send</title><style>{PAGE_STYLE}</style></head>
<body><header>Demo dashboard</header>
<main id="sending">
<h1>Send a document</h1>
{greeting}
<form id="sending-form" method="post" action="/sending/upload" enctype="multipart/form-data">
{chooser}
{badge}
<button type="submit" id="send">Send</button>
</form>
<div id="result"></div>
<p><a id="another" href="/sending/app.php">Send another document</a></p>
</main>
<main id="sent-view" hidden><h1>Document sent</h1></main>
<script>
var SEND_BY = {json.dumps(send_by)};
document.getElementById("sending-form").addEventListener("submit", function (event) {{
  var input = document.getElementById("customFile");
  if (!input || input.files.length === 0) {{
    event.preventDefault();
    document.getElementById("result").textContent = "No file selected";
  }}
}});
{UPLOAD_SCRIPT if send_by != "form" else ""}
{AUTOSEND_SCRIPT if autosend else ""}
{clicker_script("link_clicks", "another", link_clicks) if link_clicks is not None else ""}
{clicker_script("send_clicks", "send", send_clicks) if send_clicks is not None else ""}
</script>
{LOAD_REPORTER if report_loads else ""}
{ATTACH_REPORTER if report_attached else ""}
</body></html>"""


class Server(ThreadingHTTPServer):
    """Tells of connections that end in their TLS handshake, which otherwise leave no trace."""

    daemon_threads = True

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.open_connections = set()
        self.connections_lock = threading.Lock()

    def close_other_connections(self, keep):
        """Ends the connections a browser keeps open, so that its next request makes a new one
        (and meets the certificate in force then)."""
        with self.connections_lock:
            others = [connection for connection in self.open_connections if connection is not keep]
        for connection in others:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def get_request(self):
        try:
            return super().get_request()
        except ssl.SSLError as error:
            self.dashboard.emit({"event": "refused", "reason": error.reason or str(error)})
            raise


class Handler(BaseHTTPRequestHandler):
    server_version = "DemoDashboard/1.0"
    protocol_version = "HTTP/1.1"

    @property
    def dashboard(self):
        return self.server.dashboard

    def setup(self):
        super().setup()
        with self.server.connections_lock:
            self.server.open_connections.add(self.connection)

    def finish(self):
        with self.server.connections_lock:
            self.server.open_connections.discard(self.connection)
        super().finish()

    def log_message(self, format, *args):
        # Standard output is the event stream; the default access log would only clutter stderr.
        pass

    def path_only(self):
        return urllib.parse.urlsplit(self.path).path

    def begin(self, method):
        """Records the request and applies its delay. Returns the path, or None when the request
        has been answered with a failure already."""
        path = self.path_only()
        if path.startswith("/_control") or path in ("/_loaded", "/_attached"):
            return path
        self.dashboard.record_request(method, path, self.headers.get("User-Agent", ""))
        settings = self.dashboard.settings_snapshot()
        delay = settings["delays"].get(path)
        if delay:
            time.sleep(delay)
        failure = settings["fail"].get(path)
        if failure == "close":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return None
        if failure:
            self.close_connection = True
            self.send_body(failure, f"Error {failure}", "text/plain", [("Connection", "close")])
            return None
        return path

    def send_body(self, status, body, content_type, headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def send_json(self, status, value):
        self.send_body(status, json.dumps(value), "application/json")

    def redirect(self, location, headers=()):
        self.send_body(303 if self.command == "POST" else 302, "", "text/plain",
                       [("Location", location), *headers])

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def session_user(self):
        cookie = SimpleCookie(self.headers.get("Cookie", ""))
        morsel = cookie.get("demo_user")
        return urllib.parse.unquote(morsel.value) if morsel else ""

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = self.begin("GET")
        if path is None:
            return
        if path == "/_control":
            self.send_json(200, self.dashboard.snapshot())
        elif path in ("/", "/login/app.php"):
            report_loads = self.dashboard.settings_snapshot()["report_loads"]
            self.send_body(200, login_page(report_loads=report_loads), "text/html; charset=utf-8")
        # A single-page application's server answers the address of each of its views, which the
        # page moved to with history.pushState, with the application: a reload stays in it.
        elif path in ("/sending/app.php", "/sending/sent"):
            settings = self.dashboard.settings_snapshot()
            if settings["redirect_sending"]:
                self.redirect(settings["redirect_sending"])
            elif settings["require_signin"] and not self.session_user():
                self.redirect("/login/app.php")
            else:
                self.send_body(200, sending_page(self.session_user(), settings["omit"], settings["autosend"],
                                                 settings["report_loads"], settings["send_by"],
                                                 settings["link_clicks"], settings["send_clicks"],
                                                 settings["report_attached"]),
                               "text/html; charset=utf-8")
        else:
            self.send_body(404, "Not found", "text/plain")

    def do_POST(self):
        path = self.begin("POST")
        if path is None:
            return
        body = self.read_body()
        if path == "/_loaded":
            received = time.time()
            page = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("path", [""])[0]
            self.dashboard.emit({"event": "loaded", "path": page, "time": received})
            self.send_body(204, b"", "text/plain")
        elif path == "/_attached":
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.dashboard.emit({"event": "attached", "name": query.get("name", [""])[0],
                                 "size": int(query.get("size", ["-1"])[0])})
            self.send_body(204, b"", "text/plain")
        elif path == "/_control":
            try:
                command = json.loads(body or b"{}")
            except ValueError:
                self.send_json(400, {"error": "not JSON"})
                return
            self.dashboard.control(command)
            if "certificate" in command:
                self.server.close_other_connections(self.connection)
            self.send_json(200, self.dashboard.snapshot())
        elif path == "/login/app.php":
            form = urllib.parse.parse_qs(body.decode("utf-8", "replace"))
            user = (form.get("user") or [""])[0].strip()
            if not user:
                self.send_body(200, login_page("Please enter a name."), "text/html; charset=utf-8")
                return
            cookie = f"demo_user={urllib.parse.quote(user)}; Path=/; Secure; HttpOnly; Max-Age=86400"
            self.redirect("/sending/app.php", [("Set-Cookie", cookie)])
        elif path == "/sending/upload":
            content_type = self.headers.get("Content-Type", "")
            if content_type.startswith("multipart/form-data"):
                sent = form_file(content_type, body)
                if sent is None:
                    self.send_body(400, "No file in the form", "text/plain")
                    return
                entry = self.dashboard.store_upload(*sent)
                self.send_body(200, sent_page(entry), "text/html; charset=utf-8")
                return
            name = urllib.parse.unquote(self.headers.get("X-File-Name", "upload"))
            entry = self.dashboard.store_upload(name, content_type, body)
            self.send_json(200, {key: entry[key] for key in ("name", "type", "size", "sha256")})
        else:
            self.send_body(404, "Not found", "text/plain")


def make_certificate(folder, host, prefix=""):
    key = os.path.join(folder, prefix + "key.pem")
    certificate = os.path.join(folder, prefix + "certificate.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "7",
         "-keyout", key, "-out", certificate, "-subj", f"/CN={host}",
         "-addext", f"subjectAltName=DNS:{host},IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return certificate, key


def spki_hash(certificate):
    """The SHA-256 of the certificate's public key (its SubjectPublicKeyInfo), in Base64."""
    key = subprocess.run(["openssl", "x509", "-in", certificate, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=key, check=True,
                         capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def read_control_lines(dashboard):
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            dashboard.control(json.loads(line))
        except ValueError:
            dashboard.emit({"event": "error", "message": "control line is not JSON"})
    # The parent has gone; a test fixture must not outlive its test.
    os.kill(os.getpid(), signal.SIGTERM)


def parse_delay(text):
    path, _, seconds = text.partition("=")
    if not path.startswith("/") or not seconds:
        raise argparse.ArgumentTypeError("expected PATH=SECONDS, e.g. /login/app.php=3")
    return path, float(seconds)


def main():
    # The whole description: the controls are set while it runs, so --help is where they are named.
    parser = argparse.ArgumentParser(description=__doc__, epilog=HOW_TO_CONTROL,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    parser.add_argument("--host", default=DEFAULT_HOST, help="host name the certificate is made for")
    parser.add_argument("--upload-dir", help="where sent files are stored (default: a temporary folder)")
    parser.add_argument("--delay", action="append", type=parse_delay, default=[], metavar="PATH=SECONDS",
                        help="answer PATH only after SECONDS (repeatable)")
    parser.add_argument("--redirect-sending", metavar="URL", help="redirect the sending page to URL")
    parser.add_argument("--omit", action="append", choices=OMITTABLE, default=[],
                        help="leave this element out of the sending page (repeatable)")
    parser.add_argument("--report-loads", action="store_true",
                        help="pages report their load event (an event line \"loaded\")")
    parser.add_argument("--control-stdin", action="store_true",
                        help="read control commands from standard input; end when it closes")
    args = parser.parse_args()

    workdir = tempfile.mkdtemp(prefix="demo-dashboard-")

    def stop(*_):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        certificate, key = make_certificate(workdir, args.host)
        other_certificate, other_key = make_certificate(workdir, args.host, "other-")
        upload_dir = args.upload_dir or os.path.join(workdir, "uploads")
        os.makedirs(upload_dir, exist_ok=True)

        other_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        other_context.load_cert_chain(other_certificate, other_key)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        # No resumed sessions: each connection shows the certificate in force, which a browser
        # resuming an earlier session would never see.
        for each in (context, other_context):
            each.options |= ssl.OP_NO_TICKET
            each.num_tickets = 0
        server = Server(("127.0.0.1", args.port), Handler)

        def choose_certificate(connection, _name, _context):
            if server.dashboard.snapshot()["settings"]["certificate"] == "other":
                connection.context = other_context

        context.sni_callback = choose_certificate
        server.socket = context.wrap_socket(server.socket, server_side=True)
        server.dashboard = Dashboard(args.host, upload_dir, dict(args.delay), args.redirect_sending,
                                     args.omit, args.report_loads)
        server.dashboard.emit({"event": "listening", "port": server.server_address[1],
                               "host": args.host, "upload_dir": upload_dir, "spki": spki_hash(certificate)})
        if args.control_stdin:
            threading.Thread(target=read_control_lines, args=(server.dashboard,), daemon=True).start()
        server.serve_forever()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
