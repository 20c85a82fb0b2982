#!/usr/bin/env python3
"""The demo's simulated servers: an IMS server on 127.0.0.1 and a WEB server on 127.0.0.2 that play a
living web site, so that Velmora can be tried on one machine.

    demo_site.py --program-dir DIR --build-dir BUILD --source-dir SRC
                 [--time-scale N] [--interval-divisor N] [--seed N] [--max-seconds N]

It lays out DIR as a program folder of its own (the executable and the run-time folders copied from
BUILD; ini/System.ini naming the demo servers and the SQLite3 ODBC driver; xml/ files, among them a
few groups of canned phrases in xml/message.xml, only where DIR has none), creates DIR/organisation.db
with the agent and a few left messages when it is missing, binds both servers on ports the system
picks, writes the IMS port into DIR/ini/System.ini and prints
    READY <ims port>
Then it answers the sign-in (checking the password, and naming the nickname, that the organisation
database holds at that moment, so changes made in the settings pages hold), the heartbeats, the
re-registration and the agent's requests, and plays the site for as long as it runs: a new visitor
every 20 to 60 seconds, some of them returning ones (visit count 2, 3 ...); visitors browse pages,
some ask for a conversation, write and answer the agent, give up after ten minutes of silence, and
leave. Every visitor event carries the visitor's whole data, and every present visitor is reported
again at least every two and a half minutes, as a server that keeps its visitors does. An event the
client has not acknowledged is sent again a few times.

Every datagram the servers receive is written as one line to DIR/servers.log (a fresh file each run;
passwords are never written).

--time-scale N (1 to 1000) runs the site N times faster and writes [platform] intervaldivisor=N into
ini/System.ini, so that the program's own intervals shrink alike (for tests). --interval-divisor N
(1 to 1000, for tests) writes that divisor instead: the program's connection watchdog and sign-in
waits, divided as much as the site is sped up, would leave less than a busy machine may stall. --seed
makes the visitors' choices repeatable. The servers end on SIGTERM, when standard input closes, or
after --max-seconds, each time after handling the datagrams already received; standard input is
watched only where it can be (not /dev/null or a file).

Datagrams are JSON applied to GBK bytes, as the servers do it: a string's GBK bytes go into the
JSON text with only the quotation mark, the backslash and control bytes escaped.
"""

import argparse
import heapq
import json
import os
import random
import re
import selectors
import shutil
import signal
import socket
import sqlite3
import sys
import time
from urllib.parse import quote
from xml.sax.saxutils import quoteattr

ORG_ID = 8
ORG_ID_TEXT = "8"
AGENT_NUMBER = "1001"
AGENT_UID = 1001
# The agent's first password and nickname; the organisation database holds the current ones.
PASSWORD = "demo123"
NICKNAME = "客服小林"
ORG_NAME = "星河贸易有限公司"
LOG_NAME = "servers.log"

# Real seconds before an event that the client has not acknowledged goes again, and how often.
RESEND_AFTER = 1.0
RESEND_TRIES = 5

# The site's pace, in seconds of site time.
ARRIVAL_GAP = (20, 60)
STAY = (120, 900)
PAGE_GAP = (30, 120)
REFRESH_EVERY = 150  # well inside the client's ten minutes of idle time
RETURN_AWAY = 12 * 60  # returning visitors come back after the client has forgotten them
RETURN_SHARE = 1 / 3
ASK_SHARE = 0.25
MAX_OPEN_CONVERSATIONS = 2  # beyond that visitors do not ask: the one agent is busy
ASK_AFTER = (30, 120)
ANSWER_DELAY = (3, 8)
NUDGE_AFTER = 4 * 60
GIVE_UP_AFTER = 10 * 60
LEAVE_AFTER_CHAT = (60, 180)

# Visitor states as the server reports them.
ON_SITE, INVITED, REFUSED, TALKING, ENDED, LEFT, ACTIVE = 0, 1, 2, 3, 4, 5, 6
IN_CONVERSATION = (TALKING, ACTIVE)
SERVED = (INVITED, TALKING, ENDED, ACTIVE)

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
    try:
        obj = json.loads(data.decode("latin-1"))
    except ValueError:
        return None
    return _from_ansi(obj) if isinstance(obj, dict) else None


def describe(msg):
    """One line for the log: the type, the info text, then every other key that is set (never the
    password)."""
    parts = ["type=%s" % json.dumps(msg.get("type")), "info=%s" % json.dumps(msg.get("info", ""), ensure_ascii=False)]
    for key in sorted(msg):
        value = msg[key]
        if key in ("type", "info", "pwd") or value in ("", -1, None):
            continue
        parts.append("%s=%s" % (key, json.dumps(value, ensure_ascii=False)))
    return " ".join(parts)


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


def write_file(path, data):
    tmp = path + ".new"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def write_ini(program_dir, ims_port, divisor):
    text = ("[ims]\r\nip=127.0.0.1\r\nport=%d\r\n[url]\r\nregister=\r\nforget=\r\ninformation=\r\n"
            "[platform]\r\ncodepage=CP936\r\nodbcdriver=SQLite3\r\n" % ims_port)
    if divisor > 1:
        text += "intervaldivisor=%d\r\n" % divisor
    write_file(os.path.join(program_dir, "ini", "System.ini"), text.encode("ascii"))


PHRASES = [
    ("问候", ["您好，很高兴为您服务，请问有什么可以帮您？", "请稍等，我帮您查一下。", "感谢您的耐心等待。"]),
    ("商品", ["这款目前有现货，下单后当天发货。", "陶瓷杯有白色、蓝色和灰色三种颜色。", "茶具套装满199元包邮。"]),
    ("配送与发票", ["江浙沪一般两天内送到，其他地区三到五天。", "周末也正常发货。", "可以开发票，下单时填写抬头即可。"]),
    ("结束", ["还有其他问题可以随时联系我们。", "感谢您的咨询，祝您购物愉快！"]),
]


def write_phrases(program_dir):
    """The demo agent's canned phrases, only where the folder has none (the agent's edits hold)."""
    path = os.path.join(program_dir, "xml", "message.xml")
    if os.path.exists(path):
        return
    lines = ['<?xml version="1.0" encoding="UTF-8"?>']
    for group, phrases in PHRASES:
        lines.append("<MSG msgType=%s>" % quoteattr(group))
        lines += ["    <ITEM msgContext=%s/>" % quoteattr(p) for p in phrases]
        lines.append("</MSG>")
    write_file(path, ("\n".join(lines) + "\n").encode("utf-8"))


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


def read_agent(db_path):
    """The agent's (password, nickname) as the organisation database holds them now: None when it has
    no such agent. Raises sqlite3.Error when the database cannot be read."""
    db = sqlite3.connect("file:%s?mode=ro" % quote(db_path), uri=True, timeout=2)
    try:
        row = db.execute("select orguser_pwd, orgUser_name from orgUser where id = ?", (AGENT_UID,)).fetchone()
    finally:
        db.close()
    if row is None:
        return None
    return ("" if row[0] is None else str(row[0])), (str(row[1]) if row[1] else NICKNAME)


class ServerLog:
    def __init__(self, path):
        self.file = open(path, "w", encoding="utf-8", buffering=1)

    def line(self, server, text):
        now = time.time()
        self.file.write("%s.%03d %s %s\n" % (time.strftime("%H:%M:%S", time.localtime(now)),
                                             int(now * 1000) % 1000, server.upper(), text))


# --------------------------------------------------------------------------------------------- site

ADDRESSES = ["上海市", "杭州市", "北京市", "广州市", "深圳市", "南京市", "成都市", "武汉市", "苏州市", "西安市",
             "天津市", "重庆市", "厦门市", "长沙市"]

PAGES = [
    ("首页 - 星河贸易", "http://shop.example.com/"),
    ("陶瓷杯 - 星河贸易", "http://shop.example.com/cup"),
    ("陶瓷杯 - 规格", "http://shop.example.com/cup/spec"),
    ("配送说明 - 星河贸易", "http://shop.example.com/delivery"),
    ("茶具套装 - 星河贸易", "http://shop.example.com/tea"),
    ("新品上架 - 星河贸易", "http://shop.example.com/new"),
    ("保温杯 - 星河贸易", "http://shop.example.com/flask"),
    ("购物车 - 星河贸易", "http://shop.example.com/cart"),
    ("关于我们 - 星河贸易", "http://shop.example.com/about"),
]

QUESTIONS = [
    "您好，请问陶瓷杯有现货吗？",
    "你好，茶具套装包邮吗？",
    "请问周末可以发货吗？",
    "你好，保温杯有几种颜色？",
    "请问可以开发票吗？",
]

ANSWERS = [
    "好的，谢谢！[face:1]",
    "那周末能送到吗？",
    "明白了，我下单试试。",
    "有优惠券吗？",
    "大概几天能到？",
    "可以货到付款吗？",
    "好的，我再看看。",
    "颜色可以选吗？",
    "嗯嗯，了解了[face:13]",
]

INVITED_GREETING = "你好，我想了解一下茶具套装。"
ACTIVE_GREETING = "你好！"
NUDGE = "您好，还在吗？"
GOODBYE = "先不聊了，再见[face:13]"


def hms():
    return time.strftime("%H:%M:%S")


class Visitor:
    def __init__(self, vid, ip, address, count):
        self.vid = vid
        self.ip = ip
        self.address = address
        self.count = count
        self.state = LEFT
        self.arrived = ""  # when this visit began: the "time" of every event, as the visitor's record holds it
        self.title, self.url = PAGES[0]
        self.visit = 0  # grows at each arrival and departure: timers of an earlier visit lapse
        self.talk = 0  # grows at each line and at each start and end of a conversation
        self.answers = 0
        self.left_at = 0.0

    @property
    def present(self):
        return self.state != LEFT


class Site:
    def __init__(self, program_dir, scale=1, seed=None, log=None):
        self.program_dir = program_dir
        self.scale = scale
        self.rng = random.Random(seed)
        self.log = log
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
        self.timers = []  # heap of (due, seq, fn) in monotonic seconds
        self.seq = 0
        self.now = time.monotonic()  # the site's clock: a timer's due time while it runs
        self.nickname = NICKNAME
        self.on_line = False  # an agent is signed in and has been heard from since
        self.opened = False
        self.visitors = []
        self.away = []  # visitors who left, in the order they left
        self.pending = {}  # events not yet acknowledged: key -> [due, tries left, bytes, sid]
        self.requests_seen = set()  # the sids of the agent's requests
        self.stopping = False

    # clock and timers --------------------------------------------------------------------------
    def later(self, seconds, fn):
        self.seq += 1
        heapq.heappush(self.timers, (self.now + seconds / self.scale, self.seq, fn))

    def for_visit(self, v, seconds, fn):
        """Runs fn after `seconds` of site time unless the visitor has arrived or left meanwhile."""
        visit = v.visit
        self.later(seconds, lambda: fn() if v.visit == visit else None)

    def between(self, bounds):
        return self.rng.uniform(*bounds)

    # sending -----------------------------------------------------------------------------------
    def send(self, server, obj):
        to = self.client.get(server)
        if to is None:
            return None
        data = encode(obj)
        self.send_bytes(server, data)
        return data

    def send_bytes(self, server, data):
        try:
            self.socks[server].sendto(data, self.client[server])
        except OSError:
            pass

    def report(self, etype, v, text=""):
        """One visitor event with the visitor's whole data, kept until the client acknowledges it."""
        if not self.on_line:
            return
        self.seq += 1
        sid = "demo-%d-%d" % (os.getpid(), self.seq)
        served = v.state in SERVED
        data = self.send("web", {
            "type": etype, "code": 0, "sid": sid, "vid": v.vid, "state": v.state,
            "time": v.arrived, "ip": v.ip, "address": v.address,
            "count": v.count, "title": v.title, "url": v.url, "vName": "", "vInfo_i": 0, "text": text,
            "uId": AGENT_UID if served else 0, "uName": self.nickname if served else ""})
        if data is None:
            return
        # Each event carries the whole visitor, so only the newest one of a kind needs to arrive;
        # every chat line does.
        key = sid if etype == 8 else ("page" if etype == 5 else "info", v.vid)
        self.pending[key] = [time.monotonic() + RESEND_AFTER, RESEND_TRIES, data, sid]

    def acknowledged(self, sid):
        for key, entry in list(self.pending.items()):
            if entry[3] == sid:
                del self.pending[key]

    def resend_due(self):
        now = time.monotonic()
        for key, entry in list(self.pending.items()):
            if entry[0] > now:
                continue
            if entry[1] <= 0:
                del self.pending[key]
                continue
            entry[0] = now + RESEND_AFTER
            entry[1] -= 1
            self.send_bytes("web", entry[2])

    # visitors ----------------------------------------------------------------------------------
    def new_visitor(self, address=None, count=1):
        v = Visitor(1365000000001 + len(self.visitors),
                    "10.%d.%d.%d" % (self.rng.randint(1, 254), self.rng.randint(0, 254), self.rng.randint(1, 254)),
                    address or self.rng.choice(ADDRESSES), count)
        self.visitors.append(v)
        return v

    def arrive(self, v, page=None, may_ask=True):
        if v.present:
            return
        v.visit += 1
        v.state = ON_SITE
        v.arrived = hms()
        v.title, v.url = page or self.rng.choice(PAGES)
        self.report(0, v)
        self.for_visit(v, self.between(PAGE_GAP), lambda: self.browse(v))
        self.for_visit(v, REFRESH_EVERY, lambda: self.refresh(v))
        self.for_visit(v, self.between(STAY), lambda: self.stay_over(v))
        if may_ask and self.rng.random() < ASK_SHARE:
            self.for_visit(v, self.between(ASK_AFTER), lambda: self.ask(v))

    def browse(self, v, page=None):
        if v.state == ON_SITE:  # a visitor who is talking or being invited stays on its page
            v.title, v.url = page or self.rng.choice([p for p in PAGES if p[1] != v.url])
            self.report(5, v)
        if page is None:
            self.for_visit(v, self.between(PAGE_GAP), lambda: self.browse(v))

    def refresh(self, v):
        self.report(0, v)
        self.for_visit(v, REFRESH_EVERY, lambda: self.refresh(v))

    def stay_over(self, v):
        if v.state in IN_CONVERSATION or v.state == INVITED:
            return  # leaves after the conversation
        self.leave(v)

    def leave(self, v):
        if not v.present:
            return
        v.state = LEFT
        self.report(1, v)
        v.visit += 1
        v.talk += 1
        v.left_at = self.now
        self.away.append(v)

    def next_arrival(self):
        returning = [v for v in self.away if self.now - v.left_at >= RETURN_AWAY / self.scale]
        if returning and self.rng.random() < RETURN_SHARE:
            v = returning[0]
            self.away.remove(v)
            v.count += 1
        else:
            v = self.new_visitor()
        self.arrive(v)
        self.later(self.between(ARRIVAL_GAP), self.next_arrival)

    # conversations -----------------------------------------------------------------------------
    def ask(self, v):
        busy = sum(1 for w in self.visitors if w.state in IN_CONVERSATION or w.state == INVITED)
        if self.on_line and v.state == ON_SITE and busy < MAX_OPEN_CONVERSATIONS:
            self.start_talk(v, TALKING)
            self.for_visit(v, self.between((2, 5)), lambda: self.say(v, self.rng.choice(QUESTIONS)))

    def start_talk(self, v, state):
        v.state = state
        v.answers = 0
        self.report(1, v)
        self.heard(v)

    def say(self, v, text, resets_silence=True):
        if v.state not in IN_CONVERSATION:
            return
        self.report(8, v, text)
        if resets_silence:
            self.heard(v)

    def heard(self, v):
        """A line was written: the visitor nudges after a while of silence and gives up later."""
        v.talk += 1
        talk = v.talk
        self.for_visit(v, NUDGE_AFTER, lambda: self.say(v, NUDGE, resets_silence=False) if v.talk == talk else None)
        self.for_visit(v, GIVE_UP_AFTER, lambda: self.give_up(v) if v.talk == talk else None)

    def give_up(self, v):
        self.say(v, GOODBYE, resets_silence=False)
        self.end_talk(v)

    def end_talk(self, v):
        if v.state not in IN_CONVERSATION:
            return
        v.state = ENDED
        self.report(1, v)
        v.state = ON_SITE  # later reports: on the site, no longer talking
        v.talk += 1
        self.for_visit(v, self.between(LEAVE_AFTER_CHAT), lambda: self.leave(v))

    def answer(self, v):
        if v.state not in IN_CONVERSATION:
            return
        text = ANSWERS[v.answers] if v.answers < len(ANSWERS) else self.rng.choice(ANSWERS)
        v.answers += 1
        self.say(v, text)

    def invited(self, v):
        if v.state not in (ON_SITE, REFUSED, ENDED):
            return
        v.state = INVITED
        self.report(1, v)
        self.for_visit(v, 2, lambda: self.accept(v, TALKING, INVITED_GREETING))

    def accept(self, v, state, greeting):
        if v.state in IN_CONVERSATION or not v.present:
            return
        self.start_talk(v, state)
        self.for_visit(v, self.between((2, 5)), lambda: self.say(v, greeting))

    # the opening minute, after the first sign-in -------------------------------------------------
    def open_site(self):
        self.opened = True
        v1 = self.new_visitor("上海市", 1)
        v2 = self.new_visitor("杭州市", 2)
        v3 = self.new_visitor("北京市", 3)
        v4 = self.new_visitor("广州市", 4)
        self.later(2, lambda: self.arrive(v1, PAGES[0]))
        self.later(4, lambda: self.arrive(v2, PAGES[1], may_ask=False))
        self.later(6, lambda: self.arrive(v3, PAGES[3], may_ask=False))
        self.later(8, lambda: self.browse(v1, PAGES[5]))
        self.later(10, lambda: self.browse(v2, PAGES[2]))
        # Visitor 2 asks for a conversation and writes first.
        self.later(12, lambda: self.start_talk(v2, TALKING))
        self.later(13, lambda: self.say(v2, QUESTIONS[0]))
        self.later(25, lambda: self.arrive(v4, PAGES[4]))
        # Visitor 3 leaves the site.
        self.later(40, lambda: self.leave(v3))
        self.later(60, self.next_arrival)

    def agent_heard(self):
        """The agent's first heartbeat after a sign-in: it is on line and learns who is on the site."""
        if self.on_line:
            return
        self.on_line = True
        if not self.opened:
            self.open_site()
            return
        for v in self.visitors:
            if v.present:
                self.report(0, v)

    def agent_gone(self):
        self.on_line = False
        self.pending.clear()
        for v in self.visitors:  # the agent's conversations end with its session
            if v.state in SERVED and v.present:
                v.state = ON_SITE
                v.talk += 1
                self.for_visit(v, self.between(LEAVE_AFTER_CHAT), lambda v=v: self.leave(v))

    # receiving ---------------------------------------------------------------------------------
    def on_ims(self, msg):
        t = msg.get("type")
        if t == 0:
            try:
                agent = read_agent(os.path.join(self.program_dir, "organisation.db"))
            except sqlite3.Error as e:
                self.log_line("ims", "organisation database unreadable, no answer: %s" % e)
                return
            if (agent is None or str(msg.get("orgname", "")) != ORG_ID_TEXT
                    or str(msg.get("jopnumber", "")) != AGENT_NUMBER or str(msg.get("pwd", "")) != agent[0]):
                self.send("ims", {"type": 100, "uid": 0, "info": "0x0002"})
                return
            self.nickname = agent[1]
            self.send("ims", {
                "type": 100, "uid": AGENT_UID, "nickName": self.nickname, "orgName": ORG_NAME,
                "orgKey": "demo-key", "orgId": ORG_ID, "info": "0x0000", "webIp": "127.0.0.2",
                "webPort": self.ports["web"], "version": local_version(self.program_dir), "url": "", "file": "",
                "dbServer": "127.0.0.1", "dbName": "organisation.db",
                "dbid": "demo", "dbPassword": "demo"})
        elif t == 108:
            self.send("ims", {"type": 108, "code": 1})
        elif t == 9:
            self.send("ims", {"type": 109, "code": 1})

    def on_web(self, msg):
        t = msg.get("type")
        sid = msg.get("sid", "")
        vid_text = str(msg.get("vid", ""))
        v = self.visitor(int(vid_text)) if vid_text.isdigit() else None
        if t == 0:
            self.agent_gone()  # a new session: nothing of the last one is pending
            self.send("web", {"type": 7, "code": 0})
        elif t == 1:
            self.send("web", {"type": 3, "code": 0})
            self.agent_heard()
        elif t == 9:
            self.send("web", {"type": 9, "code": 0})
        elif t == 7:
            self.agent_gone()
        elif t == 8:
            self.acknowledged(sid)
        elif t in (2, 3, 4, 5, 6, 11):
            self.send("web", {"type": 4, "code": 0, "sid": sid})
            if sid in self.requests_seen:  # the client sent it again: acknowledged, done once
                return
            self.requests_seen.add(sid)
            if t == 11 and msg.get("uName"):
                self.nickname = msg["uName"]
            elif v is not None and v.present:
                self.request(t, v)

    def request(self, t, v):
        if t == 2:
            self.invited(v)
        elif t == 3 and v.state in (ON_SITE, REFUSED, ENDED):
            self.for_visit(v, 1, lambda: self.accept(v, ACTIVE, ACTIVE_GREETING))
        elif t == 4 and v.state in IN_CONVERSATION:
            self.heard(v)
            self.for_visit(v, self.between(ANSWER_DELAY), lambda: self.answer(v))
        elif t == 5:
            self.for_visit(v, 1, lambda: self.end_talk(v))
        elif t == 6:
            self.report(6, v)

    def visitor(self, vid):
        index = vid - 1365000000001
        return self.visitors[index] if 0 <= index < len(self.visitors) else None

    def log_line(self, server, text):
        if self.log is not None:
            self.log.line(server, text)

    def receive(self, server):
        """Handles the datagrams waiting on one server's socket."""
        while True:
            try:
                data, addr = self.socks[server].recvfrom(65536)
            except OSError:
                return
            msg = decode(data)
            if msg is None:
                self.log_line(server, "%d bytes, not a JSON object" % len(data))
                continue
            self.log_line(server, describe(msg))
            self.client[server] = addr
            self.now = time.monotonic()
            (self.on_ims if server == "ims" else self.on_web)(msg)

    # main loop ---------------------------------------------------------------------------------
    def stop(self, *_):
        self.stopping = True

    def run(self, max_seconds, stdin_fd=None):
        wake_r, wake_w = os.pipe()
        os.set_blocking(wake_r, False)
        os.set_blocking(wake_w, False)
        signal.set_wakeup_fd(wake_w)
        signal.signal(signal.SIGTERM, self.stop)
        self.sel.register(wake_r, selectors.EVENT_READ, "signal")
        if stdin_fd is not None:
            try:
                self.sel.register(stdin_fd, selectors.EVENT_READ, "stdin")
            except (OSError, ValueError):
                pass  # /dev/null or a file: nothing to watch, the servers end on SIGTERM or the time limit
        deadline = time.monotonic() + max_seconds
        while not self.stopping and time.monotonic() < deadline:
            timeout = 0.5 if not self.pending else RESEND_AFTER / 4
            if self.timers:
                timeout = min(timeout, max(0.0, self.timers[0][0] - time.monotonic()))
            for key, _ in self.sel.select(timeout):
                if key.data == "signal":
                    os.read(wake_r, 64)
                elif key.data == "stdin":
                    if not os.read(stdin_fd, 4096):
                        self.stopping = True
                else:
                    self.receive(key.data)
            while self.timers and self.timers[0][0] <= time.monotonic():
                self.now, _, fn = heapq.heappop(self.timers)
                fn()
            self.resend_due()
        for server in self.socks:  # what arrived before the end (the logout) is still handled
            self.receive(server)


def stdin_descriptor():
    """Standard input's descriptor, or None when the process has none (closed at the start)."""
    try:
        return sys.stdin.fileno()
    except (AttributeError, ValueError, OSError):
        return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--time-scale", type=int, default=1, choices=range(1, 1001), metavar="1..1000")
    parser.add_argument("--interval-divisor", type=int, default=None, choices=range(1, 1001), metavar="1..1000")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--max-seconds", type=float, default=4 * 3600)
    args = parser.parse_args()
    program_dir = os.path.abspath(args.program_dir)
    lay_out(program_dir, os.path.abspath(args.build_dir))
    make_org_database(os.path.join(program_dir, "organisation.db"),
                      os.path.join(args.source_dir, "tests", "data", "organisation.sql"))
    write_phrases(program_dir)
    site = Site(program_dir, args.time_scale, args.seed, ServerLog(os.path.join(program_dir, LOG_NAME)))
    write_ini(program_dir, site.ports["ims"], args.interval_divisor or args.time_scale)
    print("READY %d" % site.ports["ims"], flush=True)
    try:
        site.run(args.max_seconds, stdin_descriptor())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
