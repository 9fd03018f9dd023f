#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""domectl onvif, against a client nobody here wrote: the npm onvif package
(pinned, installed into the build's own folder) connects, is refused with a
wrong password, lists the profiles, moves, stops, goes to a preset, makes a
timed move and asks the status, while the exact frames are read at the other
end of a pseudo-terminal. Around it, with plain requests: the faults, the
users file's refusals, replays, and discovery by a unicast probe (the
multicast group is joined on the loopback interface only; nothing leaves
this machine)."""

import argparse
import base64
import datetime
import hashlib
import http.client
import json
import os
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "web"))
from serve_support import LIMIT, Line, free_port  # noqa: E402

CLIENT_VERSION = "0.8.1"
# The second client, node-onvif, pinned the same way.
SECOND_CLIENT = ("node-onvif", "0.1.7")
HERE = os.path.dirname(os.path.abspath(__file__))
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
DIGEST_TYPE = ("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
               "#PasswordDigest")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", file=sys.stderr)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def install_client(folder):
    """npm's onvif and node-onvif packages, pinned, in a folder of the build's own."""
    wanted = [("onvif", CLIENT_VERSION), SECOND_CLIENT]
    missing = []
    for name, version in wanted:
        package = os.path.join(folder, "node_modules", name, "package.json")
        if os.path.exists(package):
            with open(package, encoding="utf-8") as text:
                if json.load(text)["version"] == version:
                    continue
        missing.append(f"{name}@{version}")
    if missing:
        # Both at once: npm drops what the folder's package.json does not name.
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error"] +
                       [f"{name}@{version}" for name, version in wanted] + ["--prefix", folder],
                       check=True, timeout=300)


class Client:
    """The npm client, one call at a time (onvif_client.js)."""

    def __init__(self, folder):
        self.process = subprocess.Popen(["node", os.path.join(HERE, "onvif_client.js"), folder],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.count = 0

    def call(self, op, args=None, options=None):
        self.count += 1
        request = {"op": op, "id": self.count}
        if args is not None:
            request["args"] = args
        if options is not None:
            request["options"] = options
        self.process.stdin.write(json.dumps(request) + "\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + 3 * LIMIT
        while True:
            ready, _, _ = select.select([self.process.stdout], [], [],
                                        max(0, deadline - time.monotonic()))
            if not ready:
                raise AssertionError(f"the client did not answer {op} within {3 * LIMIT} s")
            answer = json.loads(self.process.stdout.readline())
            if answer["id"] == self.count:
                return answer["error"], answer["result"]

    def close(self):
        # A client that died has closed its end already.
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            self.process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Device:
    """domectl onvif ARGS, until stop()."""

    def __init__(self, command, arguments):
        self.port = free_port()
        self.process = subprocess.Popen(
            command + ["onvif", "--listen", f"127.0.0.1:{self.port}"] + arguments,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 2 * LIMIT)
        line = self.process.stdout.readline().decode() if ready else ""
        expected = f"serving ONVIF on http://127.0.0.1:{self.port}/onvif/device_service\n"
        if line != expected:
            self.process.kill()
            raise AssertionError(f"onvif said {line!r}, errors {self.process.stderr.read()!r}")

    def soap(self, body, header="", headers=None, path="/onvif/device_service", method="POST"):
        """(status, headers, text) of one SOAP request."""
        envelope = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
                    f"<s:Header>{header}</s:Header><s:Body>{body}</s:Body></s:Envelope>")
        return self.raw(envelope.encode(), headers, path, method)

    def raw(self, data, headers=None, path="/onvif/device_service", method="POST"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=LIMIT)
        try:
            sent = {"Host": f"127.0.0.1:{self.port}",
                    "Content-Type": "application/soap+xml; charset=utf-8"}
            sent.update(headers or {})
            connection.request(method, path, data, sent)
            response = connection.getresponse()
            return (response.status, {k.lower(): v for k, v in response.getheaders()},
                    response.read().decode())
        finally:
            connection.close()

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        try:
            status = self.process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = None
        errors = self.process.stderr.read().decode()
        self.process.stdout.close()
        self.process.stderr.close()
        return status, errors


def token(user, password, created=None, nonce=None):
    """A WS-Security UsernameToken header, digested as the standard says."""
    nonce = nonce or os.urandom(16)
    created = created or datetime.datetime.now(datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%S.000Z")
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode())
                              .digest()).decode()
    return (f'<Security xmlns="{WSSE}"><UsernameToken><Username>{user}</Username>'
            f'<Password Type="{DIGEST_TYPE}">{digest}</Password>'
            f"<Nonce>{base64.b64encode(nonce).decode()}</Nonce>"
            f"<Created>{created}</Created></UsernameToken></Security>")


PTZ = 'xmlns="http://www.onvif.org/ver20/ptz/wsdl"'
MEDIA = 'xmlns="http://www.onvif.org/ver10/media/wsdl"'
DEVICE = 'xmlns="http://www.onvif.org/ver10/device/wsdl"'


def fault_subcodes(text):
    return re.findall(r"<env:Value>([^<]*)</env:Value>", text)


def test_users_file(command, folder):
    """The users file as ssh takes a key: the owner's alone, or refused."""
    cases = [
        ("open", "admin:secret\n", 0o644, 1, "its passwords are open to others (mode 0644)"),
        ("empty", "# nobody\n\n", 0o600, 2, "no users"),
        ("broken", "admin\n", 0o600, 2, "line 1: expected name:password"),
    ]
    for name, text, mode, status, message in cases:
        path = os.path.join(folder, f"users-{name}")
        with open(path, "w", encoding="utf-8") as users:
            users.write(text)
        os.chmod(path, mode)
        run = subprocess.run(command + ["onvif", "--no-discovery", "--users", path,
                                        "--listen", f"127.0.0.1:{free_port()}"],
                             capture_output=True, text=True, timeout=LIMIT)
        check(run.returncode == status and message in run.stderr,
              f"users file {name}: status {run.returncode}, {run.stderr!r}")


def test_lines(command, users):
    """Two lines in one device: each dome's frames on its own line only, and
    Ctrl-C stopping what moved on each."""
    first, second = Line(), Line()
    device = Device(command, ["--line", f"1={first.path}", "--line", f"7={second.path}",
                              "--users", users, "--no-discovery"])
    try:
        status, _, text = device.soap(f"<GetProfiles {MEDIA}/>",
                                      token("operator", "s3cret:with:colons"))
        check(status == 200 and re.findall(r'Profiles token="([^"]+)"', text) ==
              ["profile_1", "profile_7"], f"a profile per dome of both lines: {status}")
        first.read(0.3)
        second.read(0.3)
        status, _, _ = device.soap(
            f"<ContinuousMove {PTZ}><ProfileToken>profile_7</ProfileToken><Velocity>"
            '<PanTilt xmlns="http://www.onvif.org/ver10/schema" x="1" y="0"/></Velocity>'
            "</ContinuousMove>", token("operator", "s3cret:with:colons"))
        frames = second.read(LIMIT, until="07 C0 82 63 54")
        check(status == 200 and "07 C0 82 63 54" in frames, f"dome 7 east on its line: {frames}")
        check(first.read(0.3) == "", "nothing on the other line")
    finally:
        status, errors = device.stop()
        stops = second.read(LIMIT, until="07 83 76")
        check(status == 0 and "07 83 76" in stops, f"Ctrl-C stopped dome 7: {status} {stops}")
        first.close()
        second.close()


def probe(port, types="dn:NetworkVideoTransmitter", scopes=""):
    """A unicast WS-Discovery Probe to 127.0.0.1; the answer or None."""
    message = (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<e:Envelope xmlns:e="http://www.w3.org/2003/05/soap-envelope" '
        'xmlns:w="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
        'xmlns:d="http://schemas.xmlsoap.org/ws/2005/04/discovery" '
        'xmlns:dn="http://www.onvif.org/ver10/network/wsdl"><e:Header>'
        "<w:MessageID>uuid:0a6dc791-2be6-4991-9af1-454778a1917a</w:MessageID>"
        "<w:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
        "<w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
        f"</e:Header><e:Body><d:Probe><d:Types>{types}</d:Types>"
        f"{f'<d:Scopes>{scopes}</d:Scopes>' if scopes else ''}</d:Probe></e:Body></e:Envelope>")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sender:
        sender.bind(("127.0.0.1", 0))
        sender.settimeout(1)
        sender.sendto(message.encode(), ("127.0.0.1", port))
        try:
            return sender.recvfrom(65536)[0].decode()
        except socket.timeout:
            return None


def group_listener(port):
    """The discovery group joined on the loopback interface alone; None where
    the system takes no group on it (then Hello and Bye go unheard here)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("239.255.255.250", port))
        listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                            socket.inet_aton("239.255.255.250") + socket.inet_aton("127.0.0.1"))
    except OSError as refused:
        print(f"note: no multicast group on the loopback interface ({refused}): "
              "Hello and Bye are not checked")
        listener.close()
        return None
    listener.settimeout(LIMIT)
    return listener


def heard(listener, action):
    """The next announcement of the group listener, if it is that action."""
    if listener is None:
        return True
    try:
        text = listener.recvfrom(65536)[0].decode()
    except socket.timeout:
        return False
    return f"discovery/{action}</wsa:Action>" in text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--domectl", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--client-folder", required=True)
    arguments = parser.parse_args()
    command = [arguments.domectl, "--library", arguments.driver]
    install_client(arguments.client_folder)

    with tempfile.TemporaryDirectory() as folder:
        test_users_file(command, folder)
        users = os.path.join(folder, "users")
        with open(users, "w", encoding="utf-8") as text:
            text.write("# who may steer\noperator:s3cret:with:colons\nviewer:second\n")
        os.chmod(users, 0o600)

        line = Line()
        discovery_port = free_udp_port()
        listener = group_listener(discovery_port)
        device = Device(command, ["--port", line.path, "--address", "1,2", "--users", users,
                                  "--discovery-port", str(discovery_port), "--move-timeout", "1",
                                  "--stream", "1=rtsp://10.0.0.20/channel1",
                                  "--stream", "2=rtsp://10.0.0.20/channel2"])
        client = None
        try:
            client = Client(arguments.client_folder)
            check(heard(listener, "Hello"), "Hello on the group at the start")
            run_device(device, client, line, users, discovery_port)
        finally:
            if client is not None:
                client.close()
            # Ctrl-C stops what moved: dome 2 pans west at the end of run_device.
            status, errors = device.stop()
            check(status == 0, f"exit status {status} after Ctrl-C, errors {errors!r}")
            stops = line.read(LIMIT, until="02 83 7B")
            check("02 83 7B" in stops, f"Ctrl-C stopped dome 2's pan: {stops}")
            check(heard(listener, "Bye"), "Bye on the group at the end")
            if listener is not None:
                listener.close()
            line.close()
        test_lines(command, users)
    if failures:
        print(f"{len(failures)} checks failed", file=sys.stderr)
        return 1
    print("domectl onvif: every check passed")
    return 0


def run_device(device, client, line, users, discovery_port):
    port = device.port
    # Discovery: a unicast probe is answered with the service's address.
    answer = probe(discovery_port) or ""
    xaddrs = re.search(r"<wsd:XAddrs>([^<]*)</wsd:XAddrs>", answer)
    check(xaddrs and xaddrs.group(1) == f"http://127.0.0.1:{port}/onvif/device_service",
          f"ProbeMatches names the device service: {answer[:300]!r}")
    check("<wsa:RelatesTo>uuid:0a6dc791-2be6-4991-9af1-454778a1917a</wsa:RelatesTo>" in answer,
          "ProbeMatches relates to the probe")
    check("onvif://www.onvif.org/type/ptz" in answer, "the scopes name a PTZ device")
    check(probe(discovery_port, types="dn:Printer") is None, "a probe for printers is not answered")
    check(probe(discovery_port, types="", scopes="onvif://www.onvif.org/name/domectl") is not None,
          "a probe by our name is answered")

    where = {"hostname": "127.0.0.1", "port": port}
    # A wrong password is refused. (This client's HTTP Digest calls back with
    # the 401 before its second try, so HTTP Digest is tested with Python's
    # own client below.)
    error, _ = client.call("connect", options=dict(where, username="operator", password="wrong"))
    check(error and "password is wrong" in error, f"a wrong password is refused: {error}")
    check_http_digest(port)

    error, result = client.call("connect", options=dict(where, username="operator",
                                                         password="s3cret:with:colons"))
    check(error is None, f"connects with the right password: {error}")
    if error:
        return
    check(result["profiles"] == ["profile_1", "profile_2"], f"one profile per dome: {result}")
    check(result["uri"]["ptz"] == f"http://127.0.0.1:{port}/onvif/ptz_service",
          f"the PTZ service's address: {result['uri']}")
    check(result["activeSource"]["ptz"]["token"] == "ptz_1", f"dome 1's PTZ: {result}")

    error, uri = client.call("getStreamUri", {"protocol": "RTSP", "profileToken": "profile_2"})
    check(not error and uri["uri"] == "rtsp://10.0.0.20/channel2", f"stream of dome 2: {uri}")
    error, _ = client.call("getSnapshotUri", {})
    check(error and "no snapshot URI for dome 1" in error, f"no snapshot configured: {error}")
    error, info = client.call("getDeviceInformation")
    check(not error and "SpeedDome Ultra" in info["model"] and
          info["firmwareVersion"].startswith("domectl "), f"device information: {info}")

    # Half speed west on dome 1: speed 49 on the line, then the stop of pan alone.
    line.read(0.3)
    error, _ = client.call("continuousMove", {"x": -0.5, "y": 0, "zoom": 0})
    frames = line.read(LIMIT, until="01 C0 81 31 8D")
    check(not error and "01 C0 81 31 8D" in frames, f"half speed west: {error} {frames}")
    error, status = client.call("getStatus", {})
    check(not error and status["moveStatus"] == {"panTilt": "MOVING", "zoom": "IDLE"},
          f"status while panning: {error} {status}")
    error, _ = client.call("stop", {"panTilt": True, "zoom": "false"})
    frames = line.read(LIMIT, until="01 83 7C")
    check(not error and "01 83 7C" in frames, f"Stop of pan and tilt: {error} {frames}")
    error, status = client.call("getStatus", {})
    check(not error and status["moveStatus"]["panTilt"] == "IDLE", f"idle after Stop: {status}")

    # Presets: the capabilities document's 7, and table A's command.
    error, presets = client.call("getPresets", {})
    check(not error and sorted(presets) == [str(n) for n in range(1, 8)], f"presets: {presets}")
    line.read(0.2)
    error, _ = client.call("gotoPreset", {"preset": "3"})
    frames = line.read(LIMIT, until="01 B6 49")
    check(not error and "01 B6 49" in frames, f"GotoPreset 3: {error} {frames}")

    # A timed move: full speed north on dome 2 for 0.5 s, stopped by itself.
    line.read(0.2)
    started = time.monotonic()
    error, _ = client.call("continuousMove", {"profileToken": "profile_2", "x": 0, "y": 1,
                                              "zoom": 0, "timeout": 500})
    frames = line.read(3, until="02 86 78")
    took = time.monotonic() - started
    check(not error and "02 C0 84 63 57" in frames and frames.endswith("02 86 78"),
          f"full speed north then its stop: {error} {frames}")
    check(0.4 < took < 1.5, f"the timed move stopped after {took:.2f} s, not about 0.5 s")

    # Without a Timeout, --move-timeout (1 s here) bounds it: ONVIF clients
    # do not renew.
    line.read(0.2)
    started = time.monotonic()
    error, _ = client.call("continuousMove", {"x": 0, "y": 0, "zoom": 1})
    frames = line.read(4, until="01 8C 73")
    took = time.monotonic() - started
    check(not error and frames.startswith("01 8A 75") and frames.endswith("01 8C 73"),
          f"zoom in, then its stop: {frames}")
    check(0.9 < took < 2.5, f"a move without Timeout stopped after {took:.2f} s, not 1 s")

    # The second client: it connects, and its move of a second stops by itself.
    line.read(0.2)
    started = time.monotonic()
    second = subprocess.run(["node", os.path.join(HERE, "node_onvif_client.js"),
                             client_folder_of(client), f"http://127.0.0.1:{port}/onvif/device_service",
                             "operator", "s3cret:with:colons"],
                            capture_output=True, text=True, timeout=3 * LIMIT)
    answer = json.loads(second.stdout or "{}")
    frames = line.read(3, until="01 83 7C")
    took = time.monotonic() - started
    check(answer.get("error") is None and answer.get("profile") == "profile_1" and
          answer.get("stream") == "rtsp://10.0.0.20/channel1", f"node-onvif connects: {answer}")
    check("01 C0 81 31 8D" in frames and frames.endswith("01 83 7C") and took < 3,
          f"node-onvif's move west, stopped after its second: {frames} in {took:.2f} s")

    check_faults(device, users)

    # One hand at a time: the latest move of any client is the one held.
    other = Client(client_folder_of(client))
    try:
        other.call("connect", options=dict(where, username="operator",
                                           password="s3cret:with:colons"))
        line.read(0.2)
        client.call("continuousMove", {"profileToken": "profile_2", "x": -1, "y": 0,
                                       "timeout": 30000})
        other.call("continuousMove", {"profileToken": "profile_2", "x": 1, "y": 0,
                                      "timeout": 30000})
        frames = line.read(LIMIT, until="02 C0 82 63 59")
        check("02 C0 82 63 59" in frames, f"the second client's east replaces west: {frames}")
        error, status = client.call("getStatus", {"profileToken": "profile_2"})
        check(status["moveStatus"]["panTilt"] == "MOVING", f"dome 2 moving: {status}")
    finally:
        other.close()
    # Another user is refused while the dome is held, and nothing is sent; a
    # Stop is never refused, and then the other user may steer.
    viewer = lambda: token("viewer", "second")  # noqa: E731
    west = (f"<ContinuousMove {PTZ}><ProfileToken>profile_2</ProfileToken><Velocity>"
            '<PanTilt xmlns="http://www.onvif.org/ver10/schema" x="-1" y="0"/></Velocity>'
            "<Timeout>PT30S</Timeout></ContinuousMove>")
    status, _, text = device.soap(west, viewer())
    check(status == 409 and "dome 2 is steered by the ONVIF user operator" in text,
          f"another user's move while dome 2 is held: {status} {text[-200:]!r}")
    check("02 C0 81" not in line.read(0.3), "the refused move sent nothing")
    status, _, _ = device.soap(f"<Stop {PTZ}><ProfileToken>profile_2</ProfileToken></Stop>",
                               viewer())
    frames = line.read(LIMIT, until="02 83 7B")
    check(status == 200 and "02 83 7B" in frames, f"another user's Stop: {status} {frames}")
    status, _, _ = device.soap(west, viewer())
    frames = line.read(LIMIT, until="02 C0 81 63 5A")
    check(status == 200 and "02 C0 81 63 5A" in frames, f"then the other user steers: {frames}")
    # Dome 2 is left panning west: Ctrl-C must stop it (main).


def check_http_digest(port):
    """HTTP Digest as Python's own client does it, and a replayed count."""
    import urllib.error
    import urllib.request
    url = f"http://127.0.0.1:{port}/onvif/media_service"
    body = ('<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>'
            f'<GetProfiles {MEDIA}/></s:Body></s:Envelope>').encode()
    for password, expected in (("s3cret:with:colons", 200), ("wrong", 403)):
        manager = urllib.request.HTTPPasswordMgrWithDefaultRealm()
        manager.add_password(None, url, "operator", password)
        opener = urllib.request.build_opener(urllib.request.HTTPDigestAuthHandler(manager))
        request = urllib.request.Request(url, body, {"Content-Type": "application/soap+xml"})
        try:
            with opener.open(request, timeout=LIMIT) as answer:
                status, text = answer.status, answer.read().decode()
        except urllib.error.HTTPError as refused:
            status, text = refused.code, refused.read().decode()
        check(status == expected and ('token="profile_2"' in text) == (expected == 200),
              f"HTTP Digest with password {password!r}: {status} {text[-200:]!r}")

    # The same nonce and count twice: the second is a replay.
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=LIMIT)
    connection.request("POST", "/onvif/media_service", b"", {"Host": f"127.0.0.1:{port}"})
    challenge = connection.getresponse()
    challenge.read()
    nonce = re.search(r'nonce="([^"]+)"', challenge.getheader("WWW-Authenticate")).group(1)
    md5 = lambda text: hashlib.md5(text.encode()).hexdigest()  # noqa: E731
    ha1 = md5("operator:domectl onvif:s3cret:with:colons")
    ha2 = md5("POST:/onvif/media_service")
    response = md5(f"{ha1}:{nonce}:00000001:4a5b:auth:{ha2}")
    authorization = (f'Digest username="operator", realm="domectl onvif", nonce="{nonce}", '
                     f'uri="/onvif/media_service", qop=auth, nc=00000001, cnonce="4a5b", '
                     f'response="{response}"')
    statuses = []
    for _ in range(2):
        connection.request("POST", "/onvif/media_service", body,
                           {"Host": f"127.0.0.1:{port}", "Authorization": authorization,
                            "Content-Type": "application/soap+xml"})
        answer = connection.getresponse()
        statuses.append((answer.status, "replayed" in answer.read().decode()))
    connection.close()
    check(statuses == [(200, False), (403, True)], f"a replayed digest count: {statuses}")


def client_folder_of(client):
    return client.process.args[2]


def check_faults(device, users):
    """Plain requests: each fault the standard names, and what is open."""
    password = "s3cret:with:colons"
    good = lambda: token("operator", password)  # noqa: E731
    old = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=10)
           ).strftime("%Y-%m-%dT%H:%M:%SZ")
    cases = [
        # (what, body, header, extra headers, status, subcodes that must appear)
        ("open date and time", f"<GetSystemDateAndTime {DEVICE}/>", "", {}, 200, []),
        ("no credentials", f"<GetProfiles {MEDIA}/>", "", {}, 401, ["ter:NotAuthorized"]),
        ("a token ten minutes old", f"<GetProfiles {MEDIA}/>",
         token("operator", password, created=old), {}, 400, ["ter:NotAuthorized"]),
        ("an unknown user", f"<GetProfiles {MEDIA}/>", token("root", password), {}, 400,
         ["ter:NotAuthorized"]),
        ("an action not served", f"<SystemReboot {DEVICE}/>", good(), {}, 500,
         ["env:Receiver", "ter:ActionNotSupported"]),
        ("a service not served", '<GetEventProperties xmlns="http://www.onvif.org/ver10/events/'
         'wsdl"/>', good(), {}, 500, ["ter:ActionNotSupported"]),
        ("SetPreset: no way to store one",
         f"<SetPreset {PTZ}><ProfileToken>profile_1</ProfileToken></SetPreset>", good(), {},
         500, ["ter:ActionNotSupported"]),
        ("an unknown profile", f"<GetStatus {PTZ}><ProfileToken>profile_9</ProfileToken>"
         "</GetStatus>", good(), {}, 400, ["ter:InvalidArgVal", "ter:NoProfile"]),
        ("a velocity beyond 1", f"<ContinuousMove {PTZ}><ProfileToken>profile_1</ProfileToken>"
         '<Velocity><PanTilt xmlns="http://www.onvif.org/ver10/schema" x="2" y="0"/></Velocity>'
         "</ContinuousMove>", good(), {}, 400, ["ter:InvalidArgVal"]),
        ("a preset beyond 7", f"<GotoPreset {PTZ}><ProfileToken>profile_1</ProfileToken>"
         "<PresetToken>8</PresetToken></GotoPreset>", good(), {}, 400, ["ter:NoToken"]),
        ("a page's request", f"<GetSystemDateAndTime {DEVICE}/>", "",
         {"Origin": "http://example.com"}, 403, []),
    ]
    for what, body, header, headers, status, subcodes in cases:
        got, answer_headers, text = device.soap(body, header, headers)
        codes = fault_subcodes(text)
        check(got == status and all(code in codes for code in subcodes),
              f"{what}: HTTP {got} {codes}, expected {status} {subcodes}: {text[-300:]!r}")
        if status == 401:
            check(answer_headers.get("www-authenticate", "").startswith(
                'Digest realm="domectl onvif", qop="auth", nonce="'),
                f"{what}: a digest challenge: {answer_headers}")

    # Malformed requests are the Sender's fault, HTTP 400, whatever they hold.
    for what, data in [("not XML", b"<s:Envelope"), ("no envelope", b"<a/>"),
                       ("SOAP 1.1", b'<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/'
                                    b'envelope/"><s:Body/></s:Envelope>'),
                       ("a document type", b'<!DOCTYPE x [<!ENTITY a "aaaa">]><s:Envelope '
                                           b'xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
                                           b"<s:Body>&a;</s:Body></s:Envelope>"),
                       ("bytes", bytes(range(256)))]:
        got, _, text = device.raw(data)
        check(got == 400 and "env:Sender" in fault_subcodes(text), f"{what}: HTTP {got} {text!r}")
    got, _, _ = device.raw(b"", method="GET")
    check(got == 405, f"GET: HTTP {got}")

    # The same token twice: the second is a replay.
    header = good()
    first = device.soap(f"<GetNodes {PTZ}/>", header)
    second = device.soap(f"<GetNodes {PTZ}/>", header)
    check(first[0] == 200 and second[0] == 400 and "replayed" in second[2],
          f"a replayed token: {first[0]} then {second[0]} {second[2][-200:]!r}")


if __name__ == "__main__":
    sys.exit(main())
