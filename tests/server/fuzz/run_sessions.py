#!/usr/bin/env python3
"""Plays sessions of random_sessions.py (or any protocol_fuzz input: the
first byte is the fuzzer's selector and is skipped) against a built engine,
each in its own process with a time limit, and reports what the front end
must never see:

- an exit status other than 0, or a session still running at the limit;
- anything on standard error (sanitizer reports, failed preconditions);
- an error answer or an E verdict whose message is not one of the engine's
  own (a $key of the sources, a text of the protocol's error table, an
  evaluation failure), or that reads like an internal fault (Bug texts,
  exception names, "not supported", "Please report", ...);
- two definite verdicts (T and F, or two suprema answered T) of one query
  on one model that disagree, over all the sessions of the run: options
  change how a check searches and whether it is exact, never a verdict it
  calls exact.  Queries over meta variables are left out: a state does
  not keep their values once it is passed, and states that differ only
  in them are one state, so what a check sees of them depends on the
  search.  The sessions are played with an unknown command before
  each modelCheck, whose error answer marks where the check's answer
  starts; the engine ignores it.

    tests/server/fuzz/run_sessions.py [-j 4] [-t 30] SERVER FILE_OR_DIR...

Prints one line per flagged session and a table of the unknown messages;
exits with status 1 when anything was flagged.
"""
import argparse
import html
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = os.path.join(HERE, '..', '..', '..', 'src')

# Texts of the protocol's error table and of failed evaluations, after any
# "[process.location:clock] " prefix.
PLAIN = [r'.{0,99}: Unknown command', r'Protocol violation when receiving (system|options|property|state)',
         r'Protocol violation: T, F, 0 or 1 expected', r'Bad integer value', r'Bad real value',
         r'Invalid reduction', r'Invalid representation', r'Invalid setting for trace option',
         r'Invalid zone format', r'No system received', r'Unknown tag in XML file',
         r'Unexpected end of XML document', r'Missing reference', r'Invalid nesting in XML document',
         r'NUL byte in (XML document|query|options|state|successor request)',
         r'Invalid process number', r'Invalid location number\.',
         r'Error reading "VESKAR_DIST_[A-Z]+" variable', r'Division by zero', r'Index out of range',
         r'Assignment is out of range', r'Assertion failure', r'Left shift count is negative',
         r'Right shift count is negative', r'Stack overflow',
         r'Evaluation did not terminate within 1000000000 instructions\.?',
         r'Clock rate\(-?\d+\) must be to 0 or 1\.', r'Conflicting \S+\'==0']
PLAIN = re.compile('(%s)$' % '|'.join(PLAIN))
PREFIX = re.compile(r'^(\[[^\]]*\] )+')
INTERNAL = re.compile(r'Bug|ssert|failed|[Ee]xception|std::|logic_error|bad_alloc|out_of_range|nternal|'
                      r'ot [Ss]upported|ot [Ii]mplemented|Please report|underflow|Unreachable|Strange|'
                      r'should n|stack|Invalid instruction|Code address|Return without call|cannot be')


def source_keys():
    keys = set()
    for top, _, files in os.walk(SOURCES):
        for name in files:
            if name.endswith(('.cpp', '.h', '.y', '.l', '.yy', '.ll')):
                with open(os.path.join(top, name), encoding='latin-1') as f:
                    keys.update(re.findall(r'\$[A-Za-z][A-Za-z0-9_,.\-]*', f.read()))
    # A key may stand before a full stop or a detail in the sources.
    return {k.rstrip('.,') for k in keys}


KEYS = source_keys()


def undot(block_lines):
    text = '\n'.join(block_lines)
    return text[:-1].replace('..', '.') if text.endswith('.') else text


def read_block(lines, i):
    """The dot-stuffed block that starts at line i; returns (text, next line)."""
    out = []
    while i < len(lines):
        line = lines[i]
        out.append(line)
        i += 1
        stripped = line.replace('..', '')
        if stripped.endswith('.'):
            break
    return undot(out), i


def messages(stdout):
    """The messages of error answers and of E verdicts, in order."""
    lines = stdout.split('\n')
    found = []
    for i, line in enumerate(lines):
        if line == 'error' and i + 1 < len(lines) and not lines[i + 1].startswith('/nta'):
            found.append(lines[i + 1])
        elif line == 'E' and i > 0 and lines[i - 1] == 'ok':
            found.append(read_block(lines, i + 1)[0])
    return found


def unknown(message):
    if INTERNAL.search(message):
        return True
    text = PREFIX.sub('', message.strip())
    keys = re.findall(r'\$[A-Za-z][A-Za-z0-9_,.\-]*', text)
    if keys:
        return any(k.rstrip('.,') not in KEYS for k in keys)
    return not PLAIN.match(text)


# Commands whose request is a block closed by a line ".".
BLOCKS = ('newXMLSystem2', 'newXMLSystem3', 'modelCheck', 'setOptions', 'concreteGetSuccessor')


def marked(lines):
    """The session with a marker command before each modelCheck, and per
    marker the model loaded then and the query."""
    out, checks, model = [], [], None
    i = 0
    while i < len(lines):
        command = lines[i]
        start = i
        i += 1
        if command == 'concreteGetSuccessor':
            # The request ends at the first "." before a newline.
            while i < len(lines) and not lines[i].endswith('.'):
                i += 1
            i += 1
        elif command in BLOCKS:
            while i < len(lines) and lines[i] != '.':
                i += 1
            i += 1
        elif command == 'getTransitions':
            i += 2  # the locations and their "."
            while i < len(lines) and lines[i] != '.':
                i += 3  # a clock, the second clock and the bound, "."
            i += 3  # ".", the values, "."
        if command == 'modelCheck':
            out.append('#check %d' % len(checks))
            checks.append((model, '\n'.join(lines[start + 1:i - 1])))
        elif command.startswith('newXMLSystem'):
            text = '\n'.join(lines[start + 1:i - 1])
            if text.rstrip().endswith('</nta>'):
                model = text  # else it is cut short: the model before stays
        out += lines[start:i]
    return out, checks


def meta_names(model):
    names = set()
    for declaration in re.findall(r'\bmeta\s+([^;]*);', html.unescape(model or '')):
        declaration = re.sub(r'^(const\s+)?\w+\s*(\[[^\]]*\])?', '', declaration.strip())
        for part in declaration.split(','):
            m = re.match(r'\s*(\w+)', part)
            if m:
                names.add(m.group(1))
    return names


def verdicts(stdout, checks):
    """(model, query, letter, message) of each check answered T or F."""
    lines = stdout.split('\n')
    found = []
    for i, line in enumerate(lines):
        m = re.match(r'#check (\d+): Unknown command$', line)
        if not m or i + 2 >= len(lines):
            continue
        j = i + 2
        while j < len(lines) and lines[j] == 'progress':
            j += 2
        if j + 1 < len(lines) and lines[j] == 'ok' and lines[j + 1] in ('T', 'F'):
            model, query = checks[int(m.group(1))]
            if set(re.findall(r'\w+', query)) & meta_names(model):
                continue
            # The message tells the verdict only for a supremum; a robust
            # check may add that its trace could not be rebuilt.
            message = read_block(lines, j + 2)[0]
            found.append((model, query, lines[j + 1], message if message.startswith('sup:') else ''))
    return found


def play(server, path, timeout):
    with open(path, 'rb') as f:
        data, checks = marked(f.read()[1:].decode('latin-1').split('\n'))
    data = '\n'.join(data).encode('latin-1')
    try:
        run = subprocess.run([server], input=data, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return path, ['timeout'], [], []
    reasons = []
    if run.returncode != 0:
        reasons.append('exit %d' % run.returncode)
    if run.stderr:
        first = run.stderr.decode('latin-1').strip().split('\n')
        reasons.append('stderr: ' + next((l for l in first if 'ERROR' in l or 'runtime error' in l), first[0])[:160])
    stdout = run.stdout.decode('latin-1')
    odd = [m for m in messages(stdout) if unknown(m) and not re.match(r'#check \d+: Unknown command$', m)]
    if odd:
        reasons.append('message: ' + odd[0][:160])
    return path, reasons, odd, verdicts(stdout, checks)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('-j', type=int, default=4, help='sessions at once')
    parser.add_argument('-t', type=float, default=30, help='seconds a session may take')
    parser.add_argument('server')
    parser.add_argument('inputs', nargs='+')
    args = parser.parse_args()
    paths = []
    for p in args.inputs:
        paths += sorted(os.path.join(p, n) for n in os.listdir(p)) if os.path.isdir(p) else [p]
    flagged = 0
    table = collections.Counter()
    example = {}
    answers = {}  # (model, query) -> {(letter, message): first session}
    repeated = collections.Counter()
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        for path, reasons, odd, found in pool.map(lambda p: play(args.server, p, args.t), paths):
            if reasons:
                flagged += 1
                print('%s: %s' % (path, '; '.join(reasons)), flush=True)
            for m in odd:
                table[m] += 1
                example.setdefault(m, path)
            for model, query, letter, message in found:
                answers.setdefault((model, query), {}).setdefault((letter, message), path)
                repeated[model, query] += 1
    for m, n in table.most_common():
        print('%6d  %s  (%s)' % (n, m[:200], example[m]))
    for (model, query), seen in sorted(answers.items()):
        if len(seen) > 1:
            flagged += 1
            name = re.search(r'<system>(.*?)</system>', model or '', re.S)
            print('verdicts differ on %r (%s):' % (query, name.group(1) if name else '?'))
            for (letter, message), path in sorted(seen.items()):
                print('    %s %r  (%s)' % (letter, message, path))
    print('%d sessions, %d queries with a definite verdict (%d answered more than once), %d flagged'
          % (len(paths), len(answers), sum(1 for n in repeated.values() if n > 1), flagged))
    sys.exit(1 if flagged else 0)


if __name__ == '__main__':
    main()
