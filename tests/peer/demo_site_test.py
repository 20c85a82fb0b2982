#!/usr/bin/env python3
"""The demo site's servers as a client sees them: the sign-in checked against the organisation
database at each attempt, and half an hour of the site, run many times faster, with every visitor
event carrying the visitor's whole data."""

import os
import re
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("VELMORA_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(SOURCE, "scripts", "demo_site.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import demo_site  # noqa: E402  (the servers' own wire form: JSON applied to GBK bytes)

SCALE = 100  # site seconds per real second
AGENT = 1001
# What the client sees of the site's pace is measured in real time: a busy machine may hold either
# process up for a second or two, which is this many seconds of site time.
SLACK = 2 * SCALE
# The latest an answer to the client's line may come, in site seconds.
ANSWER_BOUND = demo_site.ANSWER_DELAY[1] + SLACK


class DemoSite:
    """demo_site.py laid out in a folder of its own from a stand-in build folder, and one client."""

    def __init__(self, seed=7, stdin=subprocess.PIPE, options=()):
        self.tmp = tempfile.TemporaryDirectory()
        build = os.path.join(self.tmp.name, "build")
        for sub in ("res", "image", "Bin", "xml"):
            os.makedirs(os.path.join(build, sub))
        open(os.path.join(build, "Velmora"), "wb").close()
        self.dir = os.path.join(self.tmp.name, "demo")
        self.process = subprocess.Popen(
            [sys.executable, SCRIPT, "--program-dir", self.dir, "--build-dir", build, "--source-dir", SOURCE,
             "--time-scale", str(SCALE), "--seed", str(seed), "--max-seconds", "120", *options],
            stdin=stdin, stdout=subprocess.PIPE)
        ready = self.process.stdout.readline().split()
        if len(ready) != 2 or ready[0] != b"READY":
            raise RuntimeError("the demo site did not start")
        self.ims = ("127.0.0.1", int(ready[1]))
        self.web = None
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sent = 0
        self.last_sent = None

    def close(self):
        """Ends the servers (they handle what they have received first)."""
        if self.process.poll() is None:
            if self.process.stdin:
                self.process.stdin.close()
            else:
                self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.sock.close()
        self.tmp.cleanup()

    def send(self, to, obj):
        self.sock.sendto(demo_site.encode(obj), to)
        self.sent += 1
        self.last_sent = obj

    def receive(self, timeout):
        self.sock.settimeout(timeout)
        try:
            return demo_site.decode(self.sock.recvfrom(65536)[0])
        except socket.timeout:
            return None

    def answer(self, to, obj, wanted_type):
        self.send(to, obj)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            msg = self.receive(deadline - time.monotonic())
            if msg is not None and msg.get("type") == wanted_type:
                return msg
        raise AssertionError("no answer of type %d" % wanted_type)

    def sign_in(self, password):
        return self.answer(self.ims, {"type": 0, "info": "客服登陆", "orgname": "8", "jopnumber": "1001",
                                      "pwd": password, "sid": "s-%d" % self.sent}, 100)

    def set_agent(self, password, nickname):
        db = sqlite3.connect(os.path.join(self.dir, "organisation.db"))
        db.execute("update orgUser set orguser_pwd = ?, orgUser_name = ? where id = ?", (password, nickname, AGENT))
        db.commit()
        db.close()

    def log_lines(self):
        with open(os.path.join(self.dir, demo_site.LOG_NAME), encoding="utf-8") as f:
            return f.read().splitlines()


class SignInTest(unittest.TestCase):
    def test_each_sign_in_reads_the_agent_from_the_organisation_database(self):
        site = DemoSite()
        try:
            first = site.sign_in("demo123")
            self.assertEqual((first["uid"], first["info"], first["nickName"]), (AGENT, "0x0000", "客服小林"))
            site.set_agent("新密码9", "小林")  # as the settings pages write them
            cases = [("demo123", 0, "0x0002", None), ("新密码9", AGENT, "0x0000", "小林")]
            for password, uid, info, nickname in cases:
                answer = site.sign_in(password)
                self.assertEqual((answer["uid"], answer["info"], answer.get("nickName")), (uid, info, nickname))
            log = site.log_lines()
            self.assertEqual(len(log), 3)
            self.assertFalse([line for line in log if "demo123" in line or "新密码9" in line or "pwd" in line])

            with open(os.path.join(site.dir, "ini", "System.ini"), encoding="ascii", newline="") as f:
                self.assertIn("intervaldivisor=%d\r\n" % SCALE, f.read())
            with open(os.path.join(site.dir, "xml", "message.xml"), encoding="utf-8") as f:
                self.assertGreaterEqual(len(re.findall(r'<MSG msgType="[^"]+">\s*<ITEM msgContext=', f.read())), 3)
        finally:
            site.close()


    def test_a_test_may_divide_the_programs_intervals_less_than_the_site_is_sped_up(self):
        site = DemoSite(options=("--interval-divisor", "10"))
        try:
            with open(os.path.join(site.dir, "ini", "System.ini"), encoding="ascii", newline="") as f:
                self.assertEqual(re.findall(r"intervaldivisor=\d+\r\n", f.read()), ["intervaldivisor=10\r\n"])
        finally:
            site.close()

    def test_input_on_dev_null_leaves_the_servers_running_until_sigterm(self):
        site = DemoSite(stdin=subprocess.DEVNULL)  # as started by hand in the background
        try:
            self.assertEqual(site.sign_in("demo123")["uid"], AGENT)
            self.assertIsNone(site.process.poll())
            site.process.terminate()
            self.assertEqual(site.process.wait(10), 0)
        finally:
            site.close()


class LiveSiteTest(unittest.TestCase):
    """Half an hour of the site: the client signs in, acknowledges every event but the first chat
    line, and writes twice to each visitor who writes to it."""

    @classmethod
    def setUpClass(cls):
        site = DemoSite()
        try:
            cls.run_site(site)
            site.process.stdin.close()
            site.process.wait(10)
            cls.log = site.log_lines()
            cls.sent = site.sent
            cls.last_sent = site.last_sent
        finally:
            site.close()

    @classmethod
    def run_site(cls, site):
        signed_in = site.sign_in("demo123")
        site.web = ("127.0.0.2", signed_in["webPort"])
        site.answer(site.web, {"type": 0, "info": "客服登陆"}, 7)
        heartbeat = {"type": 1, "info": "WEB心跳", "uid": AGENT}
        site.send(site.web, heartbeat)  # on line: the site opens
        start = time.monotonic()
        cls.events = []  # (site seconds since the start, event)
        cls.lines_to = []  # (site seconds, vid) of the client's chat lines
        cls.unacknowledged = None
        written = {}
        # Which acknowledgements the site has taken: those sent before a heartbeat it has answered (it
        # reads in order). An event may go again before its acknowledgement is taken, as when a busy
        # machine holds either side up past the resend interval; a copy that comes after was sent
        # with the acknowledgement in hand. One heartbeat at a time, so the answers count them.
        heartbeats, answered, untaken = 1, 0, False
        acked_before = {}  # sid -> heartbeats sent before its first acknowledgement
        cls.sent_after_ack = []
        while time.monotonic() - start < 30 * 60 / SCALE:
            msg = site.receive(0.05)
            if msg is not None and msg.get("type") == 3:
                answered += 1
            if untaken and answered == heartbeats:
                site.send(site.web, heartbeat)
                heartbeats, untaken = heartbeats + 1, False
            if msg is None or msg.get("type") not in (0, 1, 5, 6, 8):
                continue
            at = (time.monotonic() - start) * SCALE
            repeated = any(m["sid"] == msg["sid"] for _, m in cls.events)
            cls.events.append((at, msg))
            if acked_before.get(msg["sid"], answered) < answered:
                cls.sent_after_ack.append(msg["sid"])
            if cls.unacknowledged is None and msg["type"] == 8:
                cls.unacknowledged = msg["sid"]
            if msg["sid"] != cls.unacknowledged:
                site.send(site.web, {"type": 8, "info": "消息确认", "sid": msg["sid"], "uid": AGENT})
                acked_before.setdefault(msg["sid"], heartbeats)
                untaken = True
            if (msg["type"] == 8 and not repeated and written.get(msg["vid"], 0) < 2
                    and msg["text"] not in (demo_site.NUDGE, demo_site.GOODBYE)):
                written[msg["vid"]] = written.get(msg["vid"], 0) + 1
                line = {"type": 4, "info": "UDP消息", "sid": "line-%d" % site.sent, "vid": str(msg["vid"]),
                        "text": "您好", "uid": AGENT}
                site.send(site.web, line)
                site.send(site.web, line)  # sent again before the acknowledgement, as the client may
                cls.lines_to.append((at, msg["vid"]))

    def visits(self):
        """Each visit: (vid, count, [(site seconds, event) from its arrival to its departure])."""
        visits, current = [], {}
        for at, msg in self.events:
            vid = msg["vid"]
            if vid not in current and msg["type"] == 0 and msg["state"] == demo_site.ON_SITE:
                current[vid] = (vid, msg["count"], [])
                visits.append(current[vid])
            if vid in current:
                current[vid][2].append((at, msg))
                if msg["type"] == 1 and msg["state"] == demo_site.LEFT:
                    del current[vid]
        return visits

    def test_every_event_carries_the_whole_visitor(self):
        self.assertGreater(len(self.events), 100)

        def whole(msg):
            served = msg["state"] in (1, 3, 4, 6)
            return (isinstance(msg["vid"], int) and re.fullmatch(r"\d{13}", str(msg["vid"]))
                    and re.fullmatch(r"\d\d:\d\d:\d\d", msg["time"])
                    and re.fullmatch(r"\d+\.\d+\.\d+\.\d+", msg["ip"]) and msg["address"] and msg["title"]
                    and msg["url"].startswith("http://") and msg["count"] >= 1
                    and (msg["uId"], bool(msg["uName"])) == (AGENT if served else 0, served))

        partial = [msg for _, msg in self.events if not whole(msg)]
        self.assertEqual(partial[:3], [], "%d events without the whole visitor" % len(partial))
        for vid, _, events in self.visits():  # the entry time stays the visit's own
            self.assertEqual({m["time"] for _, m in events}, {events[0][1]["time"]}, vid)

    def test_visitors_keep_arriving_and_some_return(self):
        arrivals = [events[0][0] for _, _, events in self.visits()]
        self.assertGreaterEqual(len(arrivals), 30)
        gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
        self.assertLessEqual(max(gaps), demo_site.ARRIVAL_GAP[1] + SLACK, "a visitor every 20 to 60 s")
        self.assertGreater(arrivals[-1], 30 * 60 - demo_site.ARRIVAL_GAP[1] - SLACK)
        counts = {}
        returns = 0
        for vid, count, _ in self.visits():
            if vid in counts:
                self.assertEqual(count, counts[vid] + 1, vid)
                returns += 1
            counts[vid] = count
        self.assertGreaterEqual(returns, 1)

    def test_every_present_visitor_is_reported_again_within_minutes(self):
        left = 0
        for vid, _, events in self.visits():
            infos = [at for at, m in events if m["type"] in (0, 1, 6)]
            ends = events[-1][0] if events[-1][1]["state"] == demo_site.LEFT else 30 * 60
            left += events[-1][1]["state"] == demo_site.LEFT
            for a, b in zip(infos, infos[1:] + [ends]):
                self.assertLessEqual(b - a, demo_site.REFRESH_EVERY + SLACK,
                                     "visitor %d unreported from %d s" % (vid, a))
        self.assertGreaterEqual(left, 5)

    def test_conversations_start_write_and_answer_the_agent(self):
        started = [m["vid"] for _, m in self.events if m["type"] == 1 and m["state"] == demo_site.TALKING]
        self.assertGreaterEqual(len(started), 2)
        self.assertEqual(self.lines_to[0][1], 1365000000002, "the opening conversation writes first")
        last = 30 * 60 - ANSWER_BOUND  # lines after it may be answered after the end
        for at, vid in self.lines_to:
            if at > last:
                continue
            answers = [a for a, m in self.events
                       if m["type"] == 8 and m["vid"] == vid and at < a <= at + ANSWER_BOUND]
            self.assertTrue(answers, "no answer from %d to the line at %d s" % (vid, at))
        late = {vid for at, vid in self.lines_to if at > last}
        for vid in {vid for _, vid in self.lines_to} - late:  # one answer to a line sent twice
            lines = sum(1 for _, v in self.lines_to if v == vid)
            answers = {m["sid"] for _, m in self.events if m["vid"] == vid and m.get("text") in demo_site.ANSWERS}
            self.assertEqual(len(answers), lines, vid)

    def test_an_event_is_sent_again_until_acknowledged(self):
        sids = [m["sid"] for _, m in self.events]
        self.assertGreaterEqual(sids.count(self.unacknowledged), 2)
        self.assertEqual(self.sent_after_ack, [], "acknowledged events sent again")

    def test_the_log_has_one_line_per_datagram_received(self):
        self.assertEqual(len(self.log), self.sent)
        self.assertRegex(self.log[0], r'^\d\d:\d\d:\d\d\.\d{3} IMS type=0 info="客服登陆" .*jopnumber="1001"')
        self.assertRegex(self.log[-1], r' WEB type=%d ' % self.last_sent["type"])

if __name__ == "__main__":
    unittest.main()
