#!/usr/bin/env python3
# Eight loggers plugged in at once against one: kv615ctl watch --json reads emulators started with
# --count N --pace --records 3000 (all ports appear together); prints N, the time from the plug-in
# to the last line, and the longest Seconds of a logger. Usage: bench/watch-eight.py [BIN_DIR]
import subprocess, time, os, sys, json, shutil
B=sys.argv[1] if len(sys.argv) > 1 else 'build/bin'
def run(n):
    d=f'{os.environ.get("TMPDIR", "/tmp")}/watch-eight-{os.getpid()}-n{n}'; shutil.rmtree(d, ignore_errors=True); os.makedirs(d)
    ports=':'.join(f'{d}/p{i}' for i in range(1,n+1))
    env=dict(os.environ, KV615_PORTS=ports, KV615_ARCHIVE=f'{d}/a.sqlite')
    w=subprocess.Popen([B+'/kv615ctl','watch','--dir',d+'/kept','--json'],env=env,stdout=subprocess.PIPE,stderr=subprocess.DEVNULL,text=True)
    time.sleep(1)
    t0=time.monotonic()
    s=subprocess.Popen([B+'/kv615-sim','--count',str(n),'--records','3000','--pace','--link',f'{d}/p'],stdout=subprocess.DEVNULL,stderr=subprocess.DEVNULL)
    secs=[]
    for _ in range(n):
        o=json.loads(w.stdout.readline()); secs.append(o['Seconds']); assert o['Result']=='archived', o
    t=time.monotonic()-t0
    w.terminate(); w.wait(); s.terminate(); s.wait()
    return t, secs
for n in (1,8,1,8,1,8):
    t,secs=run(n); print(n, round(t,2), max(secs), flush=True)
