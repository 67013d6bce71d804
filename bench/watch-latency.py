#!/usr/bin/env python3
"""kv615ctl watch by hand: how long from a logger's port appearing to the first request sent to
it, and how much CPU an idle watch takes.

    bench/watch-latency.py [BUILD_BIN] [--plugs N] [--idle SECONDS]

A port appears when kv615-sim makes its --link: its creation time (the link's ctime) is compared
with the time of the first request in the emulator's --log. The idle figure is the watch's user +
system CPU time (/proc/PID/stat) over SECONDS with no logger plugged in.
"""
import argparse, datetime, json, os, signal, subprocess, sys, tempfile, time

p = argparse.ArgumentParser()
p.add_argument("bin", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "bin"))
p.add_argument("--plugs", type=int, default=10)
p.add_argument("--idle", type=float, default=60)
a = p.parse_args()
ctl, sim = os.path.join(a.bin, "kv615ctl"), os.path.join(a.bin, "kv615-sim")
tick = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime, stime


with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as tmp:
    link = os.path.join(tmp, "port")
    env = dict(os.environ, KV615_PORTS=link, KV615_ARCHIVE=os.path.join(tmp, "archive.sqlite"), LANG="C")
    watch = subprocess.Popen([ctl, "watch", "--dir", os.path.join(tmp, "kept"), "--json"], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    time.sleep(1)
    latencies = []
    for i in range(a.plugs):
        log = os.path.join(tmp, f"requests{i}.log")
        s = subprocess.Popen([sim, "--link", link, "--log", log, "--records", "100"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        s.stdout.readline()  # the device path: the link is there
        appeared = os.lstat(link).st_ctime_ns / 1e9
        line = json.loads(watch.stdout.readline())
        first = open(log).readline().split("\t")[0]
        sent = datetime.datetime.strptime(first, "%Y-%m-%d %H:%M:%S.%f").timestamp()
        latencies.append(sent - appeared)
        s.send_signal(signal.SIGTERM)
        s.wait()
        assert line["Result"] == "archived", line
        time.sleep(0.3 + 0.1 * i)  # spread the plug-ins over the poll's phase
    latencies.sort()
    print(f"port appeared -> first request, {len(latencies)} plug-ins: "
          f"min {latencies[0]*1000:.0f} ms, median {latencies[len(latencies)//2]*1000:.0f} ms, "
          f"max {latencies[-1]*1000:.0f} ms")
    time.sleep(1)
    before = cpu_seconds(watch.pid)
    time.sleep(a.idle)
    used = cpu_seconds(watch.pid) - before
    print(f"idle watch: {used:.2f} s CPU in {a.idle:.0f} s ({used / a.idle * 100:.3f} % of a core); "
          f"five minutes at that rate: {used * 300 / a.idle:.2f} s")
    watch.send_signal(signal.SIGTERM)
    print(f"watch exit status after SIGTERM: {watch.wait()}")
