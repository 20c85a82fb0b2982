#!/usr/bin/env python3
"""A scripted IMS server and WEB server for tests, speaking UDP datagrams of JSON in GBK bytes.

As the real servers do, JSON is applied to the GBK bytes: each string is converted to GBK before the
object is written, so a GBK trail byte 0x5C is escaped like any backslash; and a datagram is parsed as
it arrives, each string being converted from GBK afterwards. The "json" of a "recv" line and the
commands' objects hold the converted text.

The IMS server listens on --ims-host (127.0.0.1), the WEB server on --web-host (127.0.0.2), each on a
port the system picks. Once both are bound the script prints one line
    {"event": "ready", "ims_port": N, "web_port": M, "ims_host": ..., "web_host": ...}
and then one line for every datagram it receives:
    {"event": "recv", "server": "ims"|"web", "t": seconds, "from": ip, "port": p, "hex": ..., "json": {...}|null}
("t" is the datagram's arrival as the kernel stamped it, in seconds since the script started, so a
busy script does not squeeze the gaps between datagrams.)
Commands come as JSON lines on stdin, or from a --scenario file (a JSON array of commands) run first:
    {"cmd": "rule", "server": "ims", "type": 0, "action": "reply"|"silent",
     "reply": {...} or [{...}, ...], "delay_ms": 0, "count": -1}
        How the server answers a datagram of that "type" from now on. "count" answers (-1: all)
        before the rule is dropped and the default applies again. In reply values, "$sid" stands for
        the request's "sid", "$web_port" for the WEB server's port, "$web_host" for its address,
        "$vid" for the request's "vid".
    {"cmd": "send", "server": "web", "json": {...}} | {"hex": "..."} | {"text": "..."}
        [, "to": [ip, port]] (default: whoever last sent to that server) [, "delay_ms": N]
    {"cmd": "quit"}
With --answer-all the servers answer the sign-in, heartbeats, re-registration and queued requests
as a healthy pair of servers would; without it they stay silent until told otherwise.
"""

import argparse
import heapq
import json
import os
import selectors
import socket
import struct
import sys
import time

START = time.monotonic()
START_WALL = time.time()
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)  # Linux's number where Python names none


def now():
    return time.monotonic() - START


def arrival(ancillary):
    """Seconds since the start at which the kernel received the datagram (now when not stamped)."""
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(data) >= 16:
            sec, nsec = struct.unpack("qq", data[:16])
            return sec + nsec / 1e9 - START_WALL
    return now()


def _map_strings(value, convert):
    if isinstance(value, dict):
        return {convert(k): _map_strings(v, convert) for k, v in value.items()}
    if isinstance(value, list):
        return [_map_strings(v, convert) for v in value]
    if isinstance(value, str):
        return convert(value)
    return value


def _to_byte_chars(text):
    """The GBK bytes of text, one character per byte (so json escapes bytes, not characters)."""
    return text.encode("gbk", errors="replace").decode("latin-1")


def _from_byte_chars(text):
    """The text whose GBK bytes the characters hold; a character above U+00FF (a \\u escape of the
    sender) stands for itself."""
    out, run = [], bytearray()
    for ch in text:
        if ord(ch) <= 0xFF:
            run.append(ord(ch))
            continue
        out.append(run.decode("gbk", errors="replace"))
        run = bytearray()
        out.append(ch)
    out.append(run.decode("gbk", errors="replace"))
    return "".join(out)


def encode(obj):
    text = json.dumps(_map_strings(obj, _to_byte_chars), ensure_ascii=False, separators=(",", ":"),
                      sort_keys=True)
    return text.encode("latin-1") + b"\n"


def decode(data):
    """The object of a datagram, or None when it holds no JSON."""
    try:
        obj = json.loads(data.decode("latin-1"))
    except ValueError:
        return None
    return _map_strings(obj, _from_byte_chars)


def default_rules(web_host):
    login_answer = {
        "type": 100, "uid": 1001, "nickName": "客服一", "orgName": "示例公司", "orgKey": "k-8",
        "orgId": 8, "info": "0x0000", "webIp": web_host, "webPort": "$web_port", "version": 1,
        "url": "", "file": "", "dbServer": "", "dbName": "", "dbid": "", "dbPassword": "",
    }
    ims = {
        0: {"action": "reply", "reply": [login_answer]},
        108: {"action": "reply", "reply": [{"type": 108, "code": 1}]},
        9: {"action": "reply", "reply": [{"type": 109, "code": 1}]},
    }
    web = {
        0: {"action": "reply", "reply": [{"type": 7, "code": 0}]},
        1: {"action": "reply", "reply": [{"type": 3, "code": 0}]},
        9: {"action": "reply", "reply": [{"type": 9, "code": 0}]},
    }
    for t in (2, 3, 4, 5, 6, 11):
        web[t] = {"action": "reply", "reply": [{"type": 4, "code": 0, "sid": "$sid"}]}
    return {"ims": ims, "web": web}


class Peer:
    def __init__(self, args):
        self.sel = selectors.DefaultSelector()
        self.socks = {}
        self.last_client = {}
        self.hosts = {"ims": args.ims_host, "web": args.web_host}
        for name in ("ims", "web"):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((self.hosts[name], 0))
            s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
            s.setblocking(False)
            self.socks[name] = s
            self.sel.register(s, selectors.EVENT_READ, name)
        self.ports = {n: s.getsockname()[1] for n, s in self.socks.items()}
        self.defaults = default_rules(args.web_host) if args.answer_all else {"ims": {}, "web": {}}
        self.rules = {"ims": {}, "web": {}}
        self.timers = []
        self.seq = 0
        self.running = True
        self.stdin_buf = b""

    def emit(self, obj):
        sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
        sys.stdout.flush()

    def schedule(self, delay_ms, fn):
        if delay_ms <= 0:
            fn()  # at once, so a command is done when its datagram is on its way
            return
        self.seq += 1
        heapq.heappush(self.timers, (time.monotonic() + max(0, delay_ms) / 1000.0, self.seq, fn))

    def substitute(self, value, request):
        if isinstance(value, dict):
            return {k: self.substitute(v, request) for k, v in value.items()}
        if isinstance(value, list):
            return [self.substitute(v, request) for v in value]
        if value == "$sid":
            return request.get("sid", "") if isinstance(request, dict) else ""
        if value == "$vid":
            return request.get("vid", "") if isinstance(request, dict) else ""
        if value == "$web_port":
            return self.ports["web"]
        if value == "$web_host":
            return self.hosts["web"]
        return value

    def send(self, server, data, to):
        if to is None:
            return
        try:
            self.socks[server].sendto(data, tuple(to))
        except OSError as e:
            self.emit({"event": "error", "what": str(e)})

    def on_datagram(self, server, data, addr, t):
        self.last_client[server] = addr
        obj = decode(data)
        self.emit({"event": "recv", "server": server, "t": round(t, 6), "from": addr[0],
                   "port": addr[1], "hex": data.hex(), "json": obj})
        if not isinstance(obj, dict):
            return
        mtype = obj.get("type")
        rule = self.rules[server].get(mtype)
        if rule is not None and rule["count"] == 0:
            del self.rules[server][mtype]
            rule = None
        if rule is None:
            rule = self.defaults[server].get(mtype)
        elif rule["count"] > 0:
            rule["count"] -= 1
        if not rule or rule.get("action") != "reply":
            return
        replies = rule.get("reply", [])
        if isinstance(replies, dict):
            replies = [replies]
        for reply in replies:
            payload = encode(self.substitute(reply, obj))
            self.schedule(rule.get("delay_ms", 0), lambda p=payload: self.send(server, p, addr))

    def command(self, cmd):
        kind = cmd.get("cmd")
        if kind == "rule":
            self.rules[cmd["server"]][cmd["type"]] = {
                "action": cmd.get("action", "reply"), "reply": cmd.get("reply", []),
                "delay_ms": cmd.get("delay_ms", 0), "count": cmd.get("count", -1),
            }
        elif kind == "send":
            server = cmd["server"]
            if "hex" in cmd:
                data = bytes.fromhex(cmd["hex"])
            elif "json" in cmd:
                data = encode(cmd["json"])
            else:
                data = cmd.get("text", "").encode("gbk", errors="replace")
            to = cmd.get("to") or self.last_client.get(server)
            self.schedule(cmd.get("delay_ms", 0), lambda: self.send(server, data, to))
        elif kind == "quit":
            self.running = False
        self.emit({"event": "done", "cmd": kind})

    def read_stdin(self):
        chunk = os.read(sys.stdin.fileno(), 65536)
        if not chunk:
            self.running = False
            return
        self.stdin_buf += chunk
        while b"\n" in self.stdin_buf:
            line, self.stdin_buf = self.stdin_buf.split(b"\n", 1)
            if line.strip():
                try:
                    self.command(json.loads(line.decode("utf-8")))
                except (ValueError, KeyError) as e:
                    self.emit({"event": "error", "what": str(e)})

    def run(self, scenario):
        for cmd in scenario:
            self.command(cmd)
        self.sel.register(sys.stdin, selectors.EVENT_READ, "stdin")
        self.emit({"event": "ready", "ims_port": self.ports["ims"], "web_port": self.ports["web"],
                   "ims_host": self.hosts["ims"], "web_host": self.hosts["web"]})
        while self.running:
            timeout = None
            if self.timers:
                timeout = max(0.0, self.timers[0][0] - time.monotonic())
            for key, _ in self.sel.select(timeout):
                if key.data == "stdin":
                    self.read_stdin()
                else:
                    try:
                        data, ancillary, _, addr = key.fileobj.recvmsg(65536, 1024)
                    except OSError:
                        continue
                    self.on_datagram(key.data, data, addr, arrival(ancillary))
            while self.timers and self.timers[0][0] <= time.monotonic():
                _, _, fn = heapq.heappop(self.timers)
                fn()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--ims-host", default="127.0.0.1")
    parser.add_argument("--web-host", default="127.0.0.2")
    parser.add_argument("--answer-all", action="store_true")
    parser.add_argument("--scenario", help="a JSON file holding a list of commands to run first")
    args = parser.parse_args()
    scenario = []
    if args.scenario:
        with open(args.scenario, encoding="utf-8") as f:
            scenario = json.load(f)
    Peer(args).run(scenario)


if __name__ == "__main__":
    main()
