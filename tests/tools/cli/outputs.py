#!/usr/bin/env python3
"""Every output of every subcommand, end to end through the tarnek binary.

    outputs.py TARNEK FIXTURES WORK_DIR

Each output option is aimed at what a user's shell habits give it: a private file (mode 600, and
another owner when the test runs as root), a symbolic link, a named pipe with a reader, a device, the
command's own input under another spelling of its path or a hard link, and a directory; and a run
that fails (here: at the file size limit, as on a full disk) keeps the old file. The service's log
lines stay off the terminal unless --service-log asks for them, so that the one error line is the
last thing on standard error.
"""
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

TOOL, FIXTURES, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
failures = []
ROOT = os.geteuid() == 0


def fail(what):
    failures.append(what)
    print("FAIL: " + what)


def run(args, want=0, stdout=subprocess.PIPE, limit=None, stdin=subprocess.DEVNULL):
    def limited():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.RLIM_INFINITY))

    p = subprocess.run([TOOL] + args, stdout=stdout, stderr=subprocess.PIPE, stdin=stdin,
                       preexec_fn=limited if limit else None, timeout=120)
    if p.returncode != want:
        fail(f"{' '.join(args)}: exit {p.returncode}, want {want}: {p.stderr.decode(errors='replace')}")
    return p


def path(*names):
    return os.path.join(WORK, *names)


def read(name):
    with open(name, "rb") as f:
        return f.read()


shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
os.makedirs(path("sub"))
REQUEST = path("request.json")
shutil.copy(os.path.join(FIXTURES, "process1_two_targets.json"), REQUEST)
DATAGRAM = os.path.join(FIXTURES, "hist_process_request.hex")
run(["demo", "--scenes", "near", "--frames", "2", "--generation", "3", "--record", path("run.jsonl"),
     "--capture", path("run.pcap")])
RECORDING, CAPTURE = path("run.jsonl"), path("run.pcap")

# Every output option: the arguments with OUT where the output goes, the input the command reads (for
# the checks against its own input), and whether the same run writes the same bytes every time (the
# demo's datagrams carry the process id, the service's log lines come from two threads).
OUTPUTS = [
    ("scene -o", ["scene", "--target", "1200:40", "-o", "OUT"], None, True),
    ("scene --as datagram -o", ["scene", "--as", "datagram", "-o", "OUT"], None, True),
    ("decode -o", ["decode", DATAGRAM, "-o", "OUT"], DATAGRAM, True),
    ("decode CAPTURE -o", ["decode", CAPTURE, "-o", "OUT"], CAPTURE, True),
    ("encode -o", ["encode", REQUEST, "-o", "OUT"], REQUEST, True),
    ("plot histogram -o", ["plot", "histogram", REQUEST, "-o", "OUT"], REQUEST, True),
    ("plot sweep -o", ["plot", "sweep", "--from", "500", "--to", "1500", "--step", "500", "-o", "OUT"], None, True),
    ("report -o", ["report", RECORDING, "-o", "OUT"], RECORDING, True),
    ("export -o", ["export", RECORDING, "-o", "OUT"], RECORDING, True),
    ("export --format hdf5 -o", ["export", CAPTURE, "--format", "hdf5", "-o", "OUT"], CAPTURE, True),
    ("plot series -o", ["plot", "series", RECORDING, "-o", "OUT"], RECORDING, True),
    ("compare --page", ["compare", RECORDING, "--page", "OUT"], RECORDING, True),
    ("compare --json", ["compare", RECORDING, "--json", "OUT"], RECORDING, True),
    ("characterise --csv", ["characterise", "--frames", "2", "--distances", "1000", "--reflectances", "50",
                            "--ambients", "1000", "-g", "3", "--csv", "OUT"], None, True),
    ("characterise --frames-csv", ["characterise", "--frames", "2", "--distances", "1000", "--reflectances", "50",
                                   "--ambients", "1000", "-g", "3", "--frames-csv", "OUT"], None, True),
    ("demo --record", ["demo", "--scenes", "near", "--frames", "1", "--generation", "3", "--record", "OUT"], None,
     False),
    ("demo --capture", ["demo", "--scenes", "near", "--frames", "1", "--generation", "3", "--capture", "OUT"], None,
     False),
    ("demo --summary-json", ["demo", "--scenes", "near", "--frames", "1", "--generation", "3", "--summary-json", "OUT"],
     None, False),
    ("demo --service-log=", ["demo", "--scenes", "near", "--frames", "1", "--generation", "3", "--service-log=OUT"],
     None, False),
    ("replay --capture", ["replay", CAPTURE, "--capture", "OUT"], CAPTURE, False),
    ("replay --service-log=", ["replay", CAPTURE, "--service-log=OUT"], CAPTURE, False),
]


def aimed(args, out):
    return [a.replace("OUT", out) for a in args]


def same_content(name, deterministic, got, want):
    if deterministic and got != want:
        fail(f"{name}: {len(got)} bytes written, want the {len(want)} of a plain run")
    if not got:
        fail(f"{name}: nothing written")


def plain_run(name, args):
    out = path("plain")
    if os.path.lexists(out):
        os.unlink(out)
    run(aimed(args, out))
    return read(out)


def private_file(name, args, deterministic, want):
    out = path("private")
    with open(out, "w") as f:
        f.write("old")
    os.chmod(out, 0o600)
    if ROOT:
        os.chown(out, 1234, 2345)
    run(aimed(args, out))
    st = os.lstat(out)
    if stat.S_IMODE(st.st_mode) != 0o600:
        fail(f"{name} onto a file of mode 600: mode {oct(stat.S_IMODE(st.st_mode))}")
    if ROOT and (st.st_uid, st.st_gid) != (1234, 2345):
        fail(f"{name} onto a file of another owner: owner {st.st_uid}:{st.st_gid}")
    same_content(name + " onto a private file", deterministic, read(out), want)
    os.unlink(out)


def through_link(name, args, deterministic, want):
    target, link = path("sub", "target"), path("link")
    for p in (target, link):
        if os.path.lexists(p):
            os.unlink(p)
    with open(target, "w") as f:
        f.write("old")
    os.symlink(os.path.join("sub", "target"), link)
    run(aimed(args, link))
    if not os.path.islink(link):
        fail(f"{name} onto a symbolic link: the link was replaced")
    same_content(name + " through a symbolic link", deterministic, read(target), want)
    left = sorted(set(os.listdir(WORK)) | set(os.listdir(path("sub"))))
    if any(n.startswith(".") for n in left):
        fail(f"{name}: files left beside the output: {left}")


def to_fifo(name, args, deterministic, want):
    fifo = path("pipe")
    if os.path.lexists(fifo):
        os.unlink(fifo)
    os.mkfifo(fifo)
    got = bytearray()

    def reader():
        with open(fifo, "rb") as f:
            got.extend(f.read())

    t = threading.Thread(target=reader, daemon=True)
    t.start()
    run(aimed(args, fifo))
    t.join(10)
    if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
        fail(f"{name} onto a named pipe: the pipe was replaced")
    same_content(name + " into a named pipe", deterministic, bytes(got), want)


def device(full=False):
    """A device of the test's own, made like /dev/null or /dev/full, where the test may make one, else the
    system's: a tool that wrongly replaced it (as root) then destroys nothing of the machine's."""
    node = path("full" if full else "null")
    if os.path.lexists(node):
        os.unlink(node)
    try:
        os.mknod(node, 0o666 | stat.S_IFCHR, os.makedev(1, 7 if full else 3))
        return node
    except PermissionError:
        return "/dev/full" if full else "/dev/null"


def input_error(name):
    """replay answers 1 for a differing reply and compare 1 for a worse side, so their errors are 2."""
    return 2 if name.startswith(("replay", "compare")) else 1


def to_device(name, args):
    node = device()
    before = os.lstat(node)
    run(aimed(args, node))
    after = os.lstat(node)
    if not stat.S_ISCHR(after.st_mode) or after.st_rdev != before.st_rdev or after.st_ino != before.st_ino:
        fail(f"{name} onto the device {node}: replaced")
    full = device(full=True)
    p = run(aimed(args, full), want=input_error(name))
    if p.stderr.decode() != f"tarnek: error: cannot write {full}: No space left on device\n":
        fail(f"{name} onto {full}: {p.stderr!r}")
    if not stat.S_ISCHR(os.lstat(full).st_mode):
        fail(f"{name}: {full} replaced")


def onto_own_input(name, args, source):
    """The command's input under other spellings of its path and as a hard link: refused, untouched."""
    if source is None:
        return
    copy = path("input" + os.path.splitext(source)[1])
    shutil.copy(source, copy)
    hard = path("sub", "hard-link")
    if os.path.lexists(hard):
        os.unlink(hard)
    os.link(copy, hard)
    before = read(copy)
    own = [a.replace(source, copy) for a in args]
    for spelling in (copy, os.path.join(WORK, ".", os.path.basename(copy)), path("sub", "..", os.path.basename(copy)),
                     hard):
        p = run(aimed(own, spelling), want=2)
        if b"is the same file as the input" not in p.stderr or p.stderr.count(b"\n") != 1 or p.stdout:
            fail(f"{name} onto its input as {spelling}: {p.stderr!r}")
    if read(copy) != before:
        fail(f"{name}: its input was changed")


def failed_run_keeps_old(name, args):
    out = path("old")
    with open(out, "w") as f:
        f.write("the old file")
    p = run(aimed(args, out), want=input_error(name), limit=200)
    if not p.stderr.startswith(b"tarnek: error: cannot write") or b"File too large" not in p.stderr:
        fail(f"{name} at a full disk: {p.stderr!r}")
    if read(out) != b"the old file":
        fail(f"{name}: a failed run replaced the old file")
    left = [n for n in os.listdir(WORK) if n.startswith(".")]
    if left:
        fail(f"{name}: a failed run left {left}")


for name, args, source, deterministic in OUTPUTS:
    want = plain_run(name, args)
    private_file(name, args, deterministic, want)
    through_link(name, args, deterministic, want)
    to_fifo(name, args, deterministic, want)
    to_device(name, args)
    onto_own_input(name, args, source)
    if name != "demo --service-log=" and name != "replay --service-log=":
        failed_run_keeps_old(name, args)
    p = run(aimed(args, WORK), want=input_error(name))
    if p.stderr.decode() != f"tarnek: error: {WORK} is a directory, not a file to write\n" or p.stdout:
        fail(f"{name} onto a directory: {p.stderr!r}, {len(p.stdout)} bytes of output")

# Standard output is named so, and compared with the input too (`>>` onto the input itself).
p = run(["report", RECORDING], want=1, stdout=open(device(full=True), "wb"))
if p.stderr != b"tarnek: error: cannot write standard output: No space left on device\n":
    fail(f"report onto a full standard output: {p.stderr!r}")
p = run(["demo", "--scenes", "near", "--frames", "1"], want=1, stdout=open(device(full=True), "wb"))
if p.stderr != b"tarnek: error: cannot write standard output: No space left on device\n":
    fail(f"demo onto a full standard output: {p.stderr!r}")
shutil.copy(RECORDING, path("appended.jsonl"))
before = read(path("appended.jsonl"))
p = run(["report", path("appended.jsonl")], want=2, stdout=open(path("appended.jsonl"), "ab"))
if b"standard output is the same file as the input" not in p.stderr or read(path("appended.jsonl")) != before:
    fail(f"report >> its own input: {p.stderr!r}")
p = run(["decode", "-", "-o", CAPTURE], want=2, stdin=open(CAPTURE, "rb"))
if b"is the same file as the input standard input" not in p.stderr:
    fail(f"decode - < CAPTURE -o CAPTURE: {p.stderr!r}")

# Two outputs of one run naming one file.
for first, second in (("--record", "--capture"), ("--record", "--summary-json"), ("--capture", "--service-log=")):
    out = path("shared.out")
    spelled = path("sub", "..", "shared.out")
    args = ["demo", "--scenes", "near", "--frames", "1", first, out]
    args += [second + spelled] if second.endswith("=") else [second, spelled]
    p = run(args, want=2)
    if b"both would be written into one file" not in p.stderr or p.stdout or os.path.lexists(out):
        fail(f"demo {first} and {second} onto one file: {p.stderr!r}")

# The service's log: off the terminal by default, shown with --service-log, and never after the error.
p = run(["demo", "--scenes", "near", "--frames", "1"])
if p.stderr:
    fail(f"demo writes on standard error by default: {p.stderr[:200]!r}")
p = run(["replay", CAPTURE])
if p.stderr:
    fail(f"replay writes on standard error by default: {p.stderr[:200]!r}")
p = run(["demo", "--scenes", "near", "--frames", "1", "--service-log"])
lines = p.stderr.decode().splitlines()
if len(lines) < 5 or not all(line.startswith("I/") for line in lines):
    fail(f"demo --service-log shows no service lines: {lines[:3]}")
# A demo that fails after the service ran (its recording at a full disk) says so in one line, the last
# one, with or without the service's lines before it.
for extra, service_lines in (([], False), (["--service-log"], True)):
    p = run(["demo", "--scenes", "near", "--frames", "1", "--record", path("full.jsonl")] + extra, want=1, limit=200)
    lines = p.stderr.decode().splitlines()
    if not lines or not lines[-1].startswith("tarnek: error: cannot write"):
        fail(f"demo failing {extra}: the error line is not the last: {lines[-2:]}")
    if any(line.startswith("I/") for line in lines) != service_lines or (not service_lines and len(lines) != 1):
        fail(f"demo failing {extra}: {len(lines)} lines on standard error")

# A run that a signal ends (a kill, standard output's reader gone) removes what it was writing and
# leaves the old file.
old = path("signalled.jsonl")
for how in ("killed", "reader gone"):
    with open(old, "w") as f:
        f.write("old")
    args = [TOOL, "demo", "--frames", "2000", "--record", old]
    if how == "killed":
        p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.time() + 30
        while not any(n.startswith(".signalled.jsonl.") for n in os.listdir(WORK)) and time.time() < deadline:
            time.sleep(0.01)
        p.send_signal(signal.SIGTERM)
        p.wait(60)
        want = -signal.SIGTERM
    else:
        p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.readline()
        p.stdout.close()
        p.wait(60)
        want = -signal.SIGPIPE
    left = [n for n in os.listdir(WORK) if n.startswith(".")]
    if p.returncode != want or read(old) != b"old" or left:
        fail(f"demo --record, {how}: exit {p.returncode} (want {want}), old file {read(old)[:20]!r}, left {left}")

# The summary's directory is refused before the demo runs.
p = run(["demo", "--summary-json", WORK], want=1)
if p.stdout:
    fail("demo --summary-json DIR ran the demo before refusing")

# A file of the wrong kind is named as what it is; binary input never reaches the terminal.
with open(path("random.bin"), "wb") as f:
    f.write(bytes(range(256)) * 8)
for command in (["report"], ["process"], ["encode"], ["plot", "histogram"]):
    p = run(command + [path("random.bin")], want=1)
    text = p.stderr
    if any(b < 0x20 and b != 0x0A for b in text) or any(b >= 0x80 for b in text) or text.count(b"\n") != 1:
        fail(f"{' '.join(command)} of binary data shows raw bytes: {text!r}")

if failures:
    print(f"outputs: {len(failures)} failures")
    sys.exit(1)
print("outputs: every output of every subcommand checked")
