#!/usr/bin/env python3
"""Load driver for bench/load.sh: many concurrent clients against a running Kestrova on port 8900.

Each client loops over a weighted mix of requests until the time or the request budget runs out:
polling the download status, saving and loading the library, fetching a channel from the yt-dlp
stand-in and starting downloads from it. Every answer is checked. Afterwards the downloads must all
end, no tool process may be left, the library must be whole, and the program's thread count and
resident memory must come back to their level before the load. Standard library only.
"""

import argparse
import hashlib
import http.client
import json
import os
import random
import sys
import threading
import time

PORT = 8900
HEADERS = {"Host": f"localhost:{PORT}", "Content-Type": "application/json"}
# Weights of the request kinds; polling dominates as it does with the web interface open.
MIX = [("status", 60), ("save", 12), ("load", 12), ("fetch", 4), ("download", 6), ("heartbeat", 6)]


def proc_status(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Threads", "VmRSS"):
                values[key] = int(rest.split()[0])
    return values["Threads"], values["VmRSS"]


def live_children(pid):
    """Processes whose parent is the program, zombies included."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append((int(entry), fields[0]))
    return found


def library_document(client, serial):
    """A library document that carries its own checksum, so a torn or mixed file shows."""
    channels = [{"id": f"UC{client:03d}{i:03d}", "name": f"ערוץ {client}-{i}",
                 "episodes": [{"id": f"v{client}-{i}-{e}", "title": "פרק " * 8} for e in range(20)]}
                for i in range(5)]
    body = {"client": client, "serial": serial, "categories": [{"name": "עומס", "channels": channels}]}
    body["check"] = hashlib.sha256(json.dumps(body["categories"], ensure_ascii=False,
                                              sort_keys=True).encode()).hexdigest()
    return body


def library_whole(doc):
    return (isinstance(doc, dict) and "check" in doc and doc["check"] == hashlib.sha256(
        json.dumps(doc["categories"], ensure_ascii=False, sort_keys=True).encode()).hexdigest())


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.count = {}
        self.latency = {}
        self.failures = []
        self.job_ids = []
        self.total = 0

    def take_ticket(self, limit):
        with self.lock:
            if self.total >= limit:
                return False
            self.total += 1
            return True

    def record(self, kind, seconds, failure=None, job_id=None):
        with self.lock:
            self.count[kind] = self.count.get(kind, 0) + 1
            self.latency.setdefault(kind, []).append(seconds)
            if failure and len(self.failures) < 50:
                self.failures.append(f"{kind}: {failure}")
            elif failure:
                self.failures.append("")
            if job_id:
                self.job_ids.append(job_id)


def request(method, path, body=None, timeout=120):
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)
    try:
        data = None if body is None else json.dumps(body, ensure_ascii=False).encode()
        conn.request(method, path, body=data, headers=HEADERS)
        resp = conn.getresponse()
        return resp.status, resp.read()
    finally:
        conn.close()


def one_request(kind, client, serial):
    """Runs one request; returns (failure text or None, job id or None)."""
    if kind == "status":
        status, body = request("GET", "/api/download/status")
        if status != 200 or not isinstance(json.loads(body), dict):
            return f"status {status}", None
    elif kind == "save":
        status, body = request("POST", "/api/data", library_document(client, serial))
        if status != 200 or json.loads(body) != {"success": True}:
            return f"save {status} {body[:100]!r}", None
    elif kind == "load":
        status, body = request("GET", "/api/data")
        doc = json.loads(body)
        if status != 200 or not (doc == [] or library_whole(doc)):
            return f"load {status}: not a whole library ({len(body)} bytes)", None
    elif kind == "fetch":
        status, body = request("POST", "/api/youtube/fetch-all",
                               {"url": f"https://www.youtube.com/@load{client}", "maxEpisodes": 30})
        info = json.loads(body)
        if status != 200 or len(info.get("episodes", [])) != 30:
            return f"fetch {status} {body[:200]!r}", None
    elif kind == "download":
        status, body = request("POST", "/api/download/start",
                               {"videoId": f"load{client:03d}x{serial:05d}", "category": "עומס",
                                "channel": f"ערוץ {client}"})
        answer = json.loads(body)
        if status != 200 or answer.get("success") is not True or not answer.get("jobId"):
            return f"download {status} {body[:100]!r}", None
        return None, answer["jobId"]
    elif kind == "heartbeat":
        status, body = request("POST", "/api/heartbeat")
        if status != 200:
            return f"heartbeat {status}", None
    return None, None


def client_loop(client, tally, deadline, max_requests):
    rng = random.Random(client)
    kinds = [k for k, w in MIX for _ in range(w)]
    serial = 0
    while time.monotonic() < deadline and tally.take_ticket(max_requests):
        serial += 1
        kind = rng.choice(kinds)
        started = time.monotonic()
        try:
            failure, job_id = one_request(kind, client, serial)
        except Exception as e:  # a closed connection, a time-out, text that is not JSON
            failure, job_id = f"{type(e).__name__}: {e}", None
        tally.record(kind, time.monotonic() - started, failure, job_id)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))] if values else 0.0


def wait_for(predicate, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.5)
    return predicate()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--clients", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--max-requests", type=int, default=40000)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--settle", type=float, default=90,
                        help="how long the threads may take to end after a round")
    args = parser.parse_args()
    pid = args.pid
    problems = []

    # Warm-up: each kind of request once, so that caches and the worker exist before the baseline.
    for kind in ("status", "save", "load", "fetch", "download", "heartbeat"):
        failure, _ = one_request(kind, 999, 0)
        if failure:
            problems.append(f"warm-up {failure}")
    wait_for(lambda: not live_children(pid), 30)
    time.sleep(2)
    threads_before, rss_before = proc_status(pid)

    # The load comes in rounds, each followed by the drain of its downloads and the settling of
    # threads and memory: memory the allocator keeps after the first round is no leak, but
    # memory that keeps growing from round to round is.
    after_rounds = []
    peak = [threads_before, rss_before]
    for round_number in range(1, args.rounds + 1):
        print(f"round {round_number}:")
        ok, after = load_round(args, pid, peak, problems)
        after_rounds.append(after)
        if not ok:
            break
    threads_after, rss_after = after_rounds[-1]
    if threads_after > threads_before + 2:
        problems.append(f"threads {threads_before} -> {threads_after}")
    if rss_after > rss_before + 32 * 1024:
        problems.append(f"VmRSS {rss_before} -> {rss_after} KiB")
    if len(after_rounds) > 1 and after_rounds[-1][1] > after_rounds[0][1] + 4 * 1024:
        problems.append(f"VmRSS grows from round to round: {[r for _, r in after_rounds]} KiB")
    print(f"threads: {threads_before} before, peak {peak[0]}, after each round "
          f"{[t for t, _ in after_rounds]}")
    print(f"VmRSS: {rss_before / 1024:.1f} MiB before, peak {peak[1] / 1024:.1f} MiB, after each "
          f"round {[round(r / 1024, 1) for _, r in after_rounds]} MiB")
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


def load_round(args, pid, peak, problems):
    """One round of load; returns (answers all right, (threads, VmRSS) once settled)."""
    threads_before, rss_before = proc_status(pid)
    tally = Tally()
    sampling = threading.Event()

    def sample():
        while not sampling.wait(0.25):
            try:
                t, r = proc_status(pid)
            except OSError:
                return
            peak[0], peak[1] = max(peak[0], t), max(peak[1], r)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    started = time.monotonic()
    deadline = started + args.seconds / args.rounds
    budget = args.max_requests // args.rounds
    workers = [threading.Thread(target=client_loop, args=(c, tally, deadline, budget))
               for c in range(args.clients)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    elapsed = time.monotonic() - started

    # Every download started must end; the queue drains at the stand-in's pace.
    def all_done():
        _, body = request("GET", "/api/download/status")
        jobs = json.loads(body)
        return all(jobs.get(j, {}).get("status") in ("done",) for j in tally.job_ids)

    drained_at = time.monotonic()
    if not wait_for(all_done, 600):
        _, body = request("GET", "/api/download/status")
        jobs = json.loads(body)
        states = {}
        for j in tally.job_ids:
            s = jobs.get(j, {}).get("status", "missing")
            states[s] = states.get(s, 0) + 1
        problems.append(f"downloads did not all end as done: {states}")
    drain_seconds = time.monotonic() - drained_at
    for j in tally.job_ids:
        request("POST", "/api/download/clear", {"jobId": j})
    sampling.set()

    if not wait_for(lambda: not live_children(pid), 30):
        problems.append(f"processes left under the program: {live_children(pid)}")

    status, body = request("GET", "/api/data")
    try:
        whole = status == 200 and library_whole(json.loads(body))
    except ValueError:
        whole = False
    with open(os.path.join(args.dir, "brindle_data.json"), "rb") as f:
        on_disk = f.read()
    if not whole or on_disk != body:
        problems.append("the library is not whole at the end")
    leftovers = [n for n in os.listdir(args.dir) if n.startswith("brindle_data.json.")]
    if leftovers:
        problems.append(f"temporary files left: {leftovers}")

    # Threads end once their connections are served (idle cached threads after their linger).
    settle_started = time.monotonic()
    wait_for(lambda: proc_status(pid)[0] <= threads_before + 2, args.settle)
    time.sleep(1)
    settle_seconds = time.monotonic() - settle_started
    after = proc_status(pid)

    failures = [f for f in tally.failures if f]
    total = sum(tally.count.values())
    print(f"  {args.clients} clients, {total} requests in {elapsed:.1f} s "
          f"({total / elapsed:.0f}/s), wrong answers: {len(tally.failures)}")
    for kind, _ in MIX:
        lat = tally.latency.get(kind, [])
        print(f"  {kind:9} {tally.count.get(kind, 0):6}  p50 {percentile(lat, 0.5) * 1000:7.1f} ms"
              f"  p99 {percentile(lat, 0.99) * 1000:7.1f} ms  max {max(lat or [0]) * 1000:7.1f} ms")
    print(f"  downloads: {len(tally.job_ids)} started, all ended {drain_seconds:.1f} s after the load")
    print(f"  threads {after[0]} and VmRSS {after[1] / 1024:.1f} MiB, {settle_seconds:.1f} s after")
    print(f"  library: {len(on_disk)} bytes on disk, whole: {whole}")
    for f in failures[:10]:
        print("  wrong:", f)
    if tally.failures:
        problems.append(f"{len(tally.failures)} answers were wrong")
    return not tally.failures, after


if __name__ == "__main__":
    sys.exit(main())
