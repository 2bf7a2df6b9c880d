#!/usr/bin/env python3
"""Plays sessions against two engines and reports every session whose
answers differ.  The answers the front end sees must not depend on the
build (compiler, options, sanitizers) nor on where memory lies, so two
builds of one source, or one build under two allocator settings, must
answer alike, traces and state texts included.

What is left out of the comparison, as it measures the machine: progress
lines (the line "progress" and the figures after it; their number depends
on how long a check runs) and the three figures after "ok" that answer
getSystemInfo.

    tests/server/fuzz/compare_engines.py [-j 4] [-t 60] \\
        [--env-a NAME=VALUE] [--env-b NAME=VALUE] SERVER_A SERVER_B FILE_OR_DIR...

Sessions are files of random_sessions.py or any protocol_fuzz input (the
first byte is the fuzzer's selector and is skipped).  For example, g++
against clang, then one build with the heap moved about:

    tests/server/fuzz/compare_engines.py build/bin/veskar-server \\
        build-clang/bin/veskar-server /tmp/sessions
    tests/server/fuzz/compare_engines.py --env-b \\
        GLIBC_TUNABLES=glibc.malloc.perturb=85:glibc.malloc.mmap_threshold=65536 \\
        build/bin/veskar-server build/bin/veskar-server /tmp/sessions

No memory limit is set: the engine keeps its own (docs/protocol.md,
getSystemInfo), and a sanitizer build cannot start under one.

Prints one line per differing session (and the first differing line of
each answer); exits with status 1 when any differ, or when an engine ran
past the time limit.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

FIGURES = re.compile(r'^\d+ \d+ \d+$')


def normalised(stdout):
    lines = stdout.split('\n')
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if line == 'progress':
            i += 2
            continue
        if out and out[-1] == 'ok' and FIGURES.match(line):
            out.append('<figures>')
        else:
            out.append(line)
        i += 1
    return out


def play(server, extra_env, data, seconds):
    env = dict(os.environ)
    env.update(extra_env)
    try:
        done = subprocess.run([server], input=data, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=seconds, env=env)
    except subprocess.TimeoutExpired:
        return None
    return normalised(done.stdout.decode('latin-1')) + ['<exit %d>' % done.returncode]


def compare(path, args):
    with open(path, 'rb') as f:
        data = f.read()[1:]
    a = play(args.server_a, args.env_a, data, args.t)
    b = play(args.server_b, args.env_b, data, args.t)
    if a is None or b is None:
        return '%s: ran past %d s (%s)' % (path, args.t, 'A' if a is None else 'B')
    if a == b:
        return None
    at = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
    show = lambda answer: answer[at] if at < len(answer) else '<end>'
    return '%s: answer line %d: A %r, B %r' % (path, at + 1, show(a), show(b))


def pairs(items):
    env = {}
    for item in items:
        name, sep, value = item.partition('=')
        if not sep or not name:
            raise argparse.ArgumentTypeError('expected NAME=VALUE, got %r' % item)
        env[name] = value
    return env


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('-j', type=int, default=4, help='sessions played at once')
    parser.add_argument('-t', type=int, default=60, help='seconds one engine may take')
    parser.add_argument('--env-a', action='append', default=[],
                        help='NAME=VALUE in the environment of engine A (repeatable)')
    parser.add_argument('--env-b', action='append', default=[],
                        help='NAME=VALUE in the environment of engine B (repeatable)')
    parser.add_argument('server_a')
    parser.add_argument('server_b')
    parser.add_argument('paths', nargs='+')
    args = parser.parse_args()
    args.env_a = pairs(args.env_a)
    args.env_b = pairs(args.env_b)
    files = []
    for path in args.paths:
        if os.path.isdir(path):
            files.extend(os.path.join(path, n) for n in sorted(os.listdir(path)))
        else:
            files.append(path)
    flagged = 0
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for found in pool.map(lambda p: compare(p, args), files):
            if found is not None:
                flagged += 1
                print(found)
    print('%d sessions, %d differ' % (len(files), flagged))
    return 1 if flagged else 0


if __name__ == '__main__':
    sys.exit(main())
