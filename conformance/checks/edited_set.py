#!/usr/bin/python3
"""The set's own checksums catch an edit: a copy of the set with one byte changed in one vector, with
a changed line of its digest, and with a vector changed together with its digest line, must each be
refused (exit status 2) with a message that names what was edited; the untouched copy must pass.

    edited_set.py RUNNER SET_DIR WORK_DIR [EMULATOR...]
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys

HEADER = 16  # magic, format, count


def vector_spans(data):
    """(index, input offset, input length, output offset, output length) of every vector."""
    count = struct.unpack_from("<I", data, 12)[0]
    at = HEADER
    spans = []
    for _ in range(count):
        index, name_length = struct.unpack_from("<IH", data, at)
        at += 6 + name_length
        input_length = struct.unpack_from("<I", data, at)[0]
        input_at = at + 4
        at = input_at + input_length
        output_length = struct.unpack_from("<I", data, at)[0]
        output_at = at + 4
        at = output_at + output_length
        spans.append((index, input_at, input_length, output_at, output_length))
    return spans


def copy_set(source, work, name):
    target = os.path.join(work, name)
    shutil.rmtree(target, ignore_errors=True)
    shutil.copytree(source, target)
    return target


def flip(path, offset):
    with open(path, "r+b") as f:
        f.seek(offset)
        byte = f.read(1)[0]
        f.seek(offset)
        f.write(bytes([byte ^ 0x01]))


def run(command, folder):
    result = subprocess.run(command + [folder], capture_output=True, text=True)
    return result.returncode, result.stdout


def main():
    runner, source, work = sys.argv[1:4]
    command = sys.argv[4:] + [runner, "--no-service"]
    os.makedirs(work, exist_ok=True)
    failures = []

    def check(name, folder, status, *texts):
        code, out = run(command, folder)
        missing = [t for t in texts if t not in out]
        if code != status or missing:
            failures.append(f"{name}: exit status {code} (expected {status}), missing {missing}\n{out}")
        else:
            print(f"edited_set: {name}: exit status {code}, " + (", ".join(repr(t) for t in texts) or "as expected"))

    check("the set as committed", copy_set(source, work, "intact"), 0, " 0 failed")

    with open(os.path.join(source, "vectors.bin"), "rb") as f:
        spans = vector_spans(f.read())
    index, _, _, output_at, output_length = spans[99]
    folder = copy_set(source, work, "output-edited")
    flip(os.path.join(folder, "vectors.bin"), output_at + output_length // 2)
    check("one byte of an expected output", folder, 2, f"vector {index:04d} ", "expected-output checksum")

    index, input_at, input_length, _, _ = spans[49]
    folder = copy_set(source, work, "input-edited")
    flip(os.path.join(folder, "vectors.bin"), input_at + input_length - 1)
    check("one byte of an input", folder, 2, f"vector {index:04d} ", "input checksum")

    folder = copy_set(source, work, "digest-edited")
    digest = os.path.join(folder, "digest.txt")
    with open(digest) as f:
        lines = f.read().split("\n")
    lines[5] = lines[5] + " (edited)"
    with open(digest, "w") as f:
        f.write("\n".join(lines))
    check("a description in the digest", folder, 2, "was edited")

    # A vector changed and its digest line made to agree: only the checksum of the whole set sees it.
    index, _, _, output_at, output_length = spans[199]
    folder = copy_set(source, work, "both-edited")
    vectors = os.path.join(folder, "vectors.bin")
    flip(vectors, output_at)
    with open(vectors, "rb") as f:
        data = f.read()
    new_md5 = hashlib.md5(data[output_at:output_at + output_length]).hexdigest()
    digest = os.path.join(folder, "digest.txt")
    with open(digest) as f:
        lines = f.read().split("\n")
    for k, line in enumerate(lines):
        fields = line.split(" ")
        if fields[0] == f"{index:04d}":
            fields[3] = new_md5
            lines[k] = " ".join(fields)
    with open(digest, "w") as f:
        f.write("\n".join(lines))
    check("a vector and its digest line together", folder, 2, "was edited")

    if failures:
        print("edited_set FAILED:\n" + "\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
