#!/usr/bin/env python3
"""The demo's simulated servers: an IMS server on 127.0.0.1 and a WEB server on 127.0.0.2 that play a
small web site with a few visitors, so that Velmora can be tried on one machine.

    demo_site.py --program-dir DIR --build-dir BUILD --source-dir SRC [--max-seconds N]

It lays out DIR as a program folder of its own (the executable and the run-time folders copied from
BUILD; ini/System.ini naming the demo servers and the SQLite3 ODBC driver; xml/ files only where DIR
has none), creates DIR/organisation.db with a few left messages when it is missing, binds both
servers on ports the system picks, writes the IMS port into DIR/ini/System.ini and prints
    READY <ims port>
Then it answers the sign-in, heartbeats, re-registration and the agent's requests, and plays the
site: visitors arrive and browse, one starts a conversation and answers the agent's lines, one
leaves. It ends on SIGTERM, when its standard input closes, or after --max-seconds.

Datagrams are JSON applied to GBK bytes, as the servers do it: a string's GBK bytes go into the
JSON text with only the quotation mark, the backslash and control bytes escaped.
"""

import argparse
import os
import re
import selectors
import shutil
import socket
import sqlite3
import sys
import time

ORG_ID = 8
ORG_ID_TEXT = "8"
AGENT_NUMBER = "1001"
PASSWORD = "demo123"
AGENT_UID = 1001
NICKNAME = "客服小林"
ORG_NAME = "星河贸易有限公司"

# ---------------------------------------------------------------------------------------------- wire


def _json_bytes(value):
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, int):
        return str(value).encode()
    if isinstance(value, str):
        out = bytearray(b'"')
        for b in value.encode("gbk", errors="replace"):
            if b == 0x22:
                out += b'\\"'
            elif b == 0x5C:
                out += b"\\\\"
            elif b < 0x20:
                out += b"\\u%04x" % b
            else:
                out.append(b)
        out += b'"'
        return bytes(out)
    if isinstance(value, dict):
        items = [_json_bytes(str(k)) + b":" + _json_bytes(v) for k, v in sorted(value.items())]
        return b"{" + b",".join(items) + b"}"
    raise TypeError(type(value))


def encode(obj):
    return _json_bytes(obj) + b"\n"


def _from_ansi(value):
    if isinstance(value, str):
        return value.encode("latin-1", errors="replace").decode("gbk", errors="replace")
    if isinstance(value, dict):
        return {k: _from_ansi(v) for k, v in value.items()}
    if isinstance(value, list):
        return [_from_ansi(v) for v in value]
    return value


def decode(data):
    import json
    try:
        obj = json.loads(data.decode("latin-1"))
    except ValueError:
        return None
    return _from_ansi(obj) if isinstance(obj, dict) else None


# ----------------------------------------------------------------------------------- program folder


def copy_tree(src, dst, overwrite):
    for root, _, files in os.walk(src):
        rel = os.path.relpath(root, src)
        os.makedirs(os.path.join(dst, rel), exist_ok=True)
        for name in files:
            target = os.path.join(dst, rel, name)
            if overwrite or not os.path.exists(target):
                shutil.copy2(os.path.join(root, name), target)


def lay_out(program_dir, build_dir):
    os.makedirs(program_dir, exist_ok=True)
    # Copied, not linked: the program finds its folder through /proc/self/exe.
    shutil.copy2(os.path.join(build_dir, "Velmora"), os.path.join(program_dir, "Velmora"))
    for folder in ("res", "image", "Bin"):
        copy_tree(os.path.join(build_dir, folder), os.path.join(program_dir, folder), overwrite=True)
    copy_tree(os.path.join(build_dir, "xml"), os.path.join(program_dir, "xml"), overwrite=False)
    for folder in ("ini", "Users", "Log", "s_org"):
        os.makedirs(os.path.join(program_dir, folder), exist_ok=True)


def write_ini(program_dir, ims_port):
    path = os.path.join(program_dir, "ini", "System.ini")
    text = ("[ims]\r\nip=127.0.0.1\r\nport=%d\r\n[url]\r\nregister=\r\nforget=\r\ninformation=\r\n"
            "[platform]\r\ncodepage=CP936\r\nodbcdriver=SQLite3\r\n" % ims_port)
    tmp = path + ".new"
    with open(tmp, "wb") as f:
        f.write(text.encode("ascii"))
    os.replace(tmp, path)


def local_version(program_dir):
    try:
        with open(os.path.join(program_dir, "xml", "Version.xml"), "rb") as f:
            m = re.search(rb"<VERSION>\s*(\d+)", f.read())
        return int(m.group(1)) if m else 0
    except OSError:
        return 0


LEFT_MESSAGES = [
    (1, "王先生", "13800000001", "wang@example.com", "发货时间", "请问下单后多久发货？", "2026-12-15 10:21:00", 1),
    (2, "李女士", "13800000002", "li@example.com", "退换货", "收到的杯子有裂纹，怎么换？", "2026-12-16 14:05:00", 1),
    (3, "赵同学", "13800000003", "zhao@example.com", "发票", "可以开增值税发票吗？", "2026-12-16 18:40:00", 0),
]


def make_org_database(path, schema):
    if os.path.exists(path):
        return
    tmp = path + ".new"
    if os.path.exists(tmp):
        os.remove(tmp)
    db = sqlite3.connect(tmp)
    with open(schema, encoding="utf-8") as f:
        db.executescript(f.read())
    db.executemany("insert into leave_message (id, organ_id, name, phone, email, theme, content, time, statu)"
                   " values (?, %d, ?, ?, ?, ?, ?, ?, ?)" % ORG_ID, LEFT_MESSAGES)
    db.execute("insert into orgUser (id, orgUser_name, phone, orguser_pwd) values (?, ?, ?, ?)",
               (AGENT_UID, NICKNAME, "", PASSWORD))
    db.commit()
    db.close()
    os.replace(tmp, path)


# --------------------------------------------------------------------------------------------- site

VISITORS = [
    # vid, address, page title, url
    (1365000000001, "上海市", "首页 - 星河贸易", "http://shop.example.com/"),
    (1365000000002, "杭州市", "陶瓷杯 - 星河贸易", "http://shop.example.com/cup"),
    (1365000000003, "北京市", "配送说明 - 星河贸易", "http://shop.example.com/delivery"),
    (1365000000004, "广州市", "茶具套装 - 星河贸易", "http://shop.example.com/tea"),
]

ANSWERS = [
    "好的，谢谢！[face:1]",
    "那周末能送到吗？",
    "明白了，我下单试试。",
    "再见[face:13]",
]


class Site:
    def __init__(self, args):
        self.args = args
        self.sel = selectors.DefaultSelector()
        self.socks = {}
        for name, host in (("ims", "127.0.0.1"), ("web", "127.0.0.2")):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind((host, 0))
            s.setblocking(False)
            self.socks[name] = s
            self.sel.register(s, selectors.EVENT_READ, name)
        self.ports = {n: s.getsockname()[1] for n, s in self.socks.items()}
        self.client = {}
        self.timers = []
        self.seq = 0
        self.signed_in = False
        self.story_started = False
        self.talking = set()
        self.answer_no = {}

    # timers -----------------------------------------------------------------------------------
    def later(self, seconds, fn):
        self.seq += 1
        self.timers.append((time.monotonic() + seconds, self.seq, fn))
        self.timers.sort()

    # sending ----------------------------------------------------------------------------------
    def send(self, server, obj):
        to = self.client.get(server)
        if to is None:
            return
        try:
            self.socks[server].sendto(encode(obj), to)
        except OSError:
            pass

    def event(self, etype, vid, **fields):
        self.seq += 1
        now = time.localtime()
        msg = {"type": etype, "code": 0, "sid": "demo-%d-%d" % (os.getpid(), self.seq), "vid": vid,
               "time": "%d-%d-%d %02d:%02d:%02d" % (now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour,
                                                    now.tm_min, now.tm_sec)}
        msg.update(fields)
        self.send("web", msg)

    def arrive(self, index):
        vid, address, title, url = VISITORS[index]
        self.event(0, vid, state=0, ip="10.0.%d.%d" % (index, 20 + index), address=address, title=title,
                   url=url, count=1 + index, vName="", uName="", uId=0, vInfo_i=0, text="")

    def page(self, index, title, url):
        self.event(5, VISITORS[index][0], title=title, url=url, state=0)

    def state(self, vid, new_state, serving=True):
        self.event(1, vid, state=new_state, uId=AGENT_UID if serving else 0,
                   uName=NICKNAME if serving else "", vName="", text="")

    def say(self, vid, text):
        self.event(8, vid, state=3, text=text, uId=AGENT_UID, uName=NICKNAME, vName="")

    # the story --------------------------------------------------------------------------------
    def start_story(self):
        if self.story_started:
            return
        self.story_started = True
        v1, v2, v3, v4 = (v[0] for v in VISITORS)
        self.later(2, lambda: self.arrive(0))
        self.later(4, lambda: self.arrive(1))
        self.later(6, lambda: self.arrive(2))
        self.later(8, lambda: self.page(0, "新品上架 - 星河贸易", "http://shop.example.com/new"))
        self.later(10, lambda: self.page(1, "陶瓷杯 - 规格", "http://shop.example.com/cup/spec"))
        # Visitor 2 asks for a conversation and writes first.
        self.later(12, lambda: self.start_talk(v2))
        self.later(13, lambda: self.say(v2, "您好，请问陶瓷杯有现货吗？"))
        self.later(25, lambda: self.arrive(3))
        # Visitor 3 leaves the site.
        self.later(40, lambda: self.state(v3, 5, serving=False))

    def start_talk(self, vid):
        self.talking.add(vid)
        self.state(vid, 3)

    def answer(self, vid):
        n = self.answer_no.get(vid, 0)
        if n >= len(ANSWERS) or vid not in self.talking:
            return
        self.answer_no[vid] = n + 1
        self.say(vid, ANSWERS[n])

    # receiving --------------------------------------------------------------------------------
    def on_ims(self, msg, addr):
        t = msg.get("type")
        if t == 0:
            ok = (str(msg.get("orgname", "")) == ORG_ID_TEXT and str(msg.get("jopnumber", "")) == AGENT_NUMBER
                  and str(msg.get("pwd", "")) == PASSWORD)
            if not ok:
                self.send("ims", {"type": 100, "uid": 0, "info": "0x0002"})
                return
            self.send("ims", {
                "type": 100, "uid": AGENT_UID, "nickName": NICKNAME, "orgName": ORG_NAME, "orgKey": "demo-key",
                "orgId": ORG_ID, "info": "0x0000", "webIp": "127.0.0.2", "webPort": self.ports["web"],
                "version": local_version(self.args.program_dir), "url": "", "file": "",
                "dbServer": "127.0.0.1", "dbName": "organisation.db",
                "dbid": "demo", "dbPassword": "demo"})
        elif t == 108:
            self.send("ims", {"type": 108, "code": 1})
        elif t == 9:
            self.send("ims", {"type": 109, "code": 1})

    def on_web(self, msg, addr):
        t = msg.get("type")
        sid = msg.get("sid", "")
        vid_text = str(msg.get("vid", ""))
        vid = int(vid_text) if vid_text.isdigit() else 0
        if t == 0:
            self.send("web", {"type": 7, "code": 0})
            self.signed_in = True
            self.start_story()
        elif t == 1:
            self.send("web", {"type": 3, "code": 0})
        elif t == 9:
            self.send("web", {"type": 9, "code": 0})
        elif t in (2, 3, 4, 5, 6, 11):
            self.send("web", {"type": 4, "code": 0, "sid": sid})
            if t == 2 and vid:  # invited: the visitor accepts after a moment
                self.state(vid, 1)
                self.later(2, lambda: self.start_talk(vid))
                self.later(4, lambda: self.say(vid, "你好，我想了解一下茶具套装。"))
            elif t == 3 and vid:
                self.later(1, lambda: self.start_talk(vid))
            elif t == 4 and vid:
                self.later(2, lambda: self.answer(vid))
            elif t == 5 and vid:
                self.talking.discard(vid)
                self.later(1, lambda: self.state(vid, 4))

    def run(self):
        deadline = time.monotonic() + self.args.max_seconds
        self.sel.register(sys.stdin, selectors.EVENT_READ, "stdin")
        while time.monotonic() < deadline:
            timeout = 1.0
            if self.timers:
                timeout = min(timeout, max(0.0, self.timers[0][0] - time.monotonic()))
            for key, _ in self.sel.select(timeout):
                if key.data == "stdin":
                    if not os.read(sys.stdin.fileno(), 4096):
                        return
                    continue
                try:
                    data, addr = key.fileobj.recvfrom(2048)
                except OSError:
                    continue
                msg = decode(data)
                if msg is None:
                    continue
                self.client[key.data] = addr
                (self.on_ims if key.data == "ims" else self.on_web)(msg, addr)
            while self.timers and self.timers[0][0] <= time.monotonic():
                _, _, fn = self.timers.pop(0)
                fn()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--max-seconds", type=float, default=4 * 3600)
    args = parser.parse_args()
    args.program_dir = os.path.abspath(args.program_dir)
    lay_out(args.program_dir, os.path.abspath(args.build_dir))
    make_org_database(os.path.join(args.program_dir, "organisation.db"),
                      os.path.join(args.source_dir, "tests", "data", "organisation.sql"))
    site = Site(args)
    write_ini(args.program_dir, site.ports["ims"])
    print("READY %d" % site.ports["ims"], flush=True)
    try:
        site.run()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
