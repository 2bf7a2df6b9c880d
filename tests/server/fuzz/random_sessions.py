#!/usr/bin/env python3
"""Writes random well-formed sessions for protocol_fuzz to run as they are:
each loads one model of the transcripts or of seeds/, then sends option
blocks, queries of every kind over the model's names, and states for
simulation whose values may lie anywhere in small ranges.  libFuzzer's
mutations rarely keep a session this well formed for long.

    tests/server/fuzz/random_sessions.py SERVER OUTDIR COUNT SEED
    build-fuzz/bin/protocol_fuzz OUTDIR/*

SERVER is a built veskar-server: its load answers give the names of the
variables, clocks and processes.  The same SEED writes the same sessions.
"""
import html
import os
import random
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODELS = os.path.join(HERE, '..', 'transcripts', 'models')
SEEDS = os.path.join(HERE, 'seeds')
COMPARISONS = ['<', '<=', '>', '>=', '==', '!=']
VALUES = [0, 0, 1, 1, 2, 3, -1, 5]
OPTIONS = [('order', [0, 1, 2, 6, 3]), ('trace', [0, 1, 2, 3]), ('reduction', [0, 1, 2]),
           ('representation', [0, 1, 2, 3]), ('extrapolation', [0, 2, 3, 4]),
           ('hashsize', [5, 8, 12, 16]), ('reuse', ['1', '0', 'T', 'F']), ('zoneFormat', [0, 1])]


def model_texts():
    texts = []
    for name in sorted(os.listdir(MODELS)):
        if name.endswith('.xml'):
            with open(os.path.join(MODELS, name), encoding='latin-1') as f:
                texts.append(f.read().strip())
    for name in sorted(os.listdir(SEEDS)):
        with open(os.path.join(SEEDS, name), encoding='latin-1') as f:
            texts += [line[2:] for line in f.read().split('\n') if line.startswith('> <nta>')]
    return texts


class Model:
    """The names of a model that loads, from the engine's load answer and
    the document's templates."""

    def __init__(self, server, text):
        self.text = text
        answer = subprocess.run([server], input=('newXMLSystem3\n' + text + '\n.\nquit\n').encode('latin-1'),
                                capture_output=True, timeout=60).stdout.decode('latin-1').split('\n')
        self.loaded = len(answer) > 3 and answer[2] == 'ok' and '1' in answer[3:]
        if not self.loaded:
            return
        i = answer.index('1', 3)
        self.variables = answer[i + 1].split()
        self.clocks = answer[i + 3].split()
        self.processes = []  # (name, template, edge count)
        j = i + 5
        while answer[j] != '.':
            name, template = answer[j], answer[j + 1]
            j += 2
            while answer[j] != '.':
                j += 1  # the parameter's name, then its value block
                while not answer[j].endswith('.') or answer[j].endswith('..'):
                    j += 1
                j += 1
            self.processes.append((name, template, len(answer[j + 1].split()) - 1))
            j += 2
        self.locations = {}  # template -> location names, in document order
        for m in re.finditer(r'<template>(.*?)</template>', text, re.S):
            body = m.group(1)
            template = re.search(r'<name[^>]*>(.*?)</name>', body, re.S).group(1).strip()
            count = len(re.findall(r'<location[ >]', body))
            names = re.findall(r'<location[^>]*>\s*<name[^>]*>(.*?)</name>', body, re.S)
            self.locations[template] = (count, [html.unescape(n.strip()) for n in names])

    def location_count(self, process):
        return max(1, self.locations.get(process[1], (1, []))[0])

    def atom(self):
        k = random.random()
        if k < 0.35 and self.processes:
            process = random.choice(self.processes)
            names = self.locations.get(process[1], (1, []))[1]
            if names:
                return '%s.%s' % (process[0], random.choice(names))
        clocks = [c for c in self.clocks[1:] if not c.startswith('#')]
        if k < 0.6 and clocks:
            if random.random() < 0.3 and len(clocks) > 1:
                return '%s - %s %s %d' % (random.choice(clocks), random.choice(clocks),
                                          random.choice(COMPARISONS), random.randint(-3, 6))
            return '%s %s %d' % (random.choice(clocks), random.choice(COMPARISONS), random.randint(0, 8))
        if self.variables:
            return '%s %s %d' % (random.choice(self.variables), random.choice(COMPARISONS),
                                 random.randint(-1, 5))
        return random.choice(['true', 'false'])

    def formula(self, depth=0):
        k = random.random()
        if depth < 2 and k < 0.3:
            return '(%s %s %s)' % (self.formula(depth + 1), random.choice(['and', 'or', 'imply', '&&', '||']),
                                   self.formula(depth + 1))
        if depth < 2 and k < 0.4:
            return 'not ' + self.formula(depth + 1)
        return self.atom()

    def query(self):
        f = self.formula()
        kinds = ['E<> ' + f, 'A[] ' + f, 'E[] ' + f, 'A<> ' + f, f + ' --> ' + self.formula(),
                 'E<>* ' + f, 'A[]* ' + f, 'E<> deadlock', 'A[] not deadlock',
                 'E<> %s and deadlock' % f, 'A[] %s or deadlock' % f]
        terms = self.variables + self.clocks[1:2]
        if terms:
            kinds.append('sup: ' + ', '.join(random.choice(terms) for _ in range(random.randint(1, 3))))
        return random.choice(kinds)

    def symbolic_state(self):
        out = ' '.join(str(random.randrange(self.location_count(p))) for p in self.processes) + '\n.\n'
        for _ in range(random.randint(0, 3) if len(self.clocks) > 1 else 0):
            out += '%d\n%d %d\n.\n' % (random.randrange(len(self.clocks)), random.randrange(len(self.clocks)),
                                       random.randint(-12, 12))
        return out + '.\n' + ' '.join(str(random.choice(VALUES)) for _ in self.variables) + '\n.\n'

    def successor_request(self):
        out = '0\n%d %s\n' % (len(self.processes),
                              ' '.join(str(random.randrange(self.location_count(p))) for p in self.processes))
        values = [str(random.choice(VALUES)) for _ in self.variables] + ['0']
        values += [random.choice(['0', '1', '1.5', '2.25', '3', '0.5']) for _ in self.clocks[1:]]
        out += '%d %s\n' % (len(values), ' '.join(values))
        moving = random.sample(range(len(self.processes)), random.randint(0, min(2, len(self.processes))))
        return out + '%d %s\n.\n' % (len(moving), ' '.join(
            '%d %d' % (p, random.randrange(max(1, self.processes[p][2]))) for p in moving))

    def session(self):
        out = 'newXMLSystem3\n' + self.text + '\n.\n'
        for _ in range(random.randint(4, 14)):
            k = random.random()
            if k < 0.3:
                lines = []
                for _ in range(random.randint(1, 4)):
                    name, values = random.choice(OPTIONS)
                    lines.append('%s %s' % (name, random.choice(values)))
                out += 'setOptions\n' + '\n'.join(lines) + '\n.\n'
            elif k < 0.7:
                out += 'modelCheck\n' + self.query() + '\n.\n'
            elif k < 0.8:
                out += 'getTransitions\n' + self.symbolic_state()
            elif k < 0.85:
                out += random.choice(['getInitialState\n', 'concreteGetInitial\n'])
            else:
                out += 'concreteGetSuccessor\n' + self.successor_request()
        return out


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    server, outdir, count, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    models = [m for m in (Model(server, text) for text in model_texts()) if m.loaded]
    random.seed(seed)
    os.makedirs(outdir, exist_ok=True)
    for n in range(count):
        data = random.choice(models).session()
        with open(os.path.join(outdir, 'session-%05d' % n), 'wb') as f:
            f.write(b'\0' + data.encode('latin-1'))


main()
